/*
 * Builds the fixed-size directory once, in the constructor, then stamps copies of it for each
 * page. A page's directory differs from the template in two fields alone, the strip offset and the
 * link to the next directory, so their positions are noted while the template is filled. After
 * construction nothing here changes, so the writer and the keeper can call in at once, each with
 * its own block.
 */
#include "recording/BigTiffLayout.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the recording writes the frames' samples as they lie, little-endian");

namespace {
enum Type : std::uint16_t { kShort = 3, kLong = 4, kLong8 = 16 };

// Copied by memcpy because the fields are packed: an entry's 8-byte count starts 4 bytes in, which
// is not aligned.
void put16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, 2);
}
void put64(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, 8);
}
}  // namespace

BigTiffLayout::BigTiffLayout(const FrameFormat& format)
    : frameBytes_(std::uint64_t(format.frameBytes())), stripBytes_(roundUp(frameBytes_)) {
    const bool rgb = format.pixelFormat == PixelFormat::Rgb24;
    const std::uint16_t samples = rgb ? 3 : 1;
    // Mono10 and Mono12 are written as 16-bit grey with their samples unchanged.
    const std::uint16_t bits = format.bytesPerPixel() / samples * 8;

    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint64_t count;
        std::uint64_t value;  // inline: every value of these tags fits in 8 bytes
    };
    // Three 16-bit values side by side: 8 bits gives 0x000800080008, read from the low end as 8,
    // 8, 8.
    const std::uint64_t threeBits =
        std::uint64_t(bits) | std::uint64_t(bits) << 16 | std::uint64_t(bits) << 32;
    // In ascending tag order, as TIFF requires.
    const Entry entries[] = {
        {254, kLong, 1, 0},                              // NewSubfileType
        {256, kLong, 1, std::uint32_t(format.width)},    // ImageWidth
        {257, kLong, 1, std::uint32_t(format.height)},   // ImageLength
        {258, kShort, samples, rgb ? threeBits : bits},  // BitsPerSample
        {259, kShort, 1, 1},                             // Compression: none
        {262, kShort, 1, rgb ? 2u : 1u},                 // Photometric: RGB, BlackIsZero
        {273, kLong8, 1, 0},                             // StripOffsets (per page)
        {277, kShort, 1, samples},                       // SamplesPerPixel
        {278, kLong, 1, std::uint32_t(format.height)},   // RowsPerStrip: one strip
        {279, kLong8, 1, frameBytes_},                   // StripByteCounts
        {284, kShort, 1, 1},                             // PlanarConfiguration: chunky
    };
    std::uint8_t* p = template_.data();
    put64(p, std::size(entries));
    p += 8;
    for (const Entry& e : entries) {
        put16(p, e.tag);
        put16(p + 2, e.type);
        put64(p + 4, e.count);
        if (e.tag == 273) {
            stripOffsetAt_ = std::size_t(p + 12 - template_.data());
        }
        // A short or long value also goes out as 8 bytes: little-endian puts it in the first bytes
        // of the field, where TIFF expects it, with zeros after.
        put64(p + 12, e.value);
        p += 20;
    }
    // With 11 entries this is 8 + 11 * 20 = 228, so the template takes 236 of its 512 bytes.
    nextAt_ = std::size_t(p - template_.data());
    put64(p, 0);
    templateBytes_ = nextAt_ + 8;
}

void BigTiffLayout::header(std::uint8_t* block, std::uint64_t firstDirectory) const {
    // The whole block is cleared, so `block` must hold kHeaderBytes.
    std::memset(block, 0, kHeaderBytes);
    block[0] = 'I';
    block[1] = 'I';
    put16(block + 2, 43);  // BigTIFF
    put16(block + 4, 8);   // offsets of 8 bytes
    put16(block + 6, 0);
    put64(block + 8, firstDirectory);
}

void BigTiffLayout::directory(std::uint8_t* block, std::int64_t page,
                              std::uint64_t nextDirectory) const {
    // The copy comes first, as it would overwrite both patched offsets.
    std::memcpy(block, template_.data(), templateBytes_);
    put64(block + stripOffsetAt_, stripOffset(page));
    put64(block + nextAt_, nextDirectory);
}
