/*
 * Turns four packed 10- and 12-bit pixel layouts into one 16-bit sample per pixel, written through
 * put(). Each function walks the whole groups first, 5 bytes for 4 pixels or 3 bytes for 2, then
 * the pixels left over, and reads no byte beyond the last one that holds a pixel's bits. The two p
 * layouts run on from byte to byte, low bits first; the two Packed ones give each pixel's high
 * bits a byte of their own and share the middle byte.
 */
#include "device/arv/ArvUnpack.h"

#include "device/FrameImage.h"

namespace arv {
namespace {
void put(std::uint8_t* out, std::size_t i, unsigned value) {
    putSample16(out + 2 * i, std::uint16_t(value));
}
}  // namespace

void unpackMono10p(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4, in += 5) {
        put(out, i, in[0] | (in[1] & 0x03u) << 8);
        put(out, i + 1, in[1] >> 2 | (in[2] & 0x0Fu) << 6);
        put(out, i + 2, in[2] >> 4 | (in[3] & 0x3Fu) << 4);
        put(out, i + 3, in[3] >> 6 | unsigned(in[4]) << 2);
    }
    // The last 1 to 3 pixels: pixel k of a group starts at bit 10k and ends in the next byte.
    for (std::size_t k = 0; i < pixels; ++i, ++k) {
        const std::size_t byte = k * 10 / 8;
        const unsigned shift = unsigned(k * 10 % 8);
        // For k = 2 the pixel starts at bit 20: byte 2, shift 4. Byte 2 gives its low 4 bits, byte
        // 3 the upper 6, and the mask drops what byte 3 holds of the next pixel.
        put(out, i, (unsigned(in[byte]) >> shift | unsigned(in[byte + 1]) << (8 - shift)) & 0x3FFu);
    }
}

void unpackMono12p(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2, in += 3) {
        put(out, i, in[0] | (in[1] & 0x0Fu) << 8);
        put(out, i + 1, in[1] >> 4 | unsigned(in[2]) << 4);
    }
    if (i < pixels) {
        put(out, i, in[0] | (in[1] & 0x0Fu) << 8);
    }
}

void unpackMono10Packed(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2, in += 3) {
        put(out, i, unsigned(in[0]) << 2 | (in[1] & 0x03u));
        // Bytes FF 21 80 (hex) give 255 * 4 + 1 = 1021 for the first pixel and 128 * 4 + 2 = 514
        // for the second.
        put(out, i + 1, unsigned(in[2]) << 2 | (in[1] >> 4 & 0x03u));
    }
    if (i < pixels) {
        put(out, i, unsigned(in[0]) << 2 | (in[1] & 0x03u));
    }
}

void unpackMono12Packed(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2, in += 3) {
        put(out, i, unsigned(in[0]) << 4 | (in[1] & 0x0Fu));
        put(out, i + 1, unsigned(in[2]) << 4 | in[1] >> 4);
    }
    if (i < pixels) {
        put(out, i, unsigned(in[0]) << 4 | (in[1] & 0x0Fu));
    }
}

}  // namespace arv
