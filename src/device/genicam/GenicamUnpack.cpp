#include "device/genicam/GenicamUnpack.h"

#include "device/FrameImage.h"

#include <bit>
#include <cstring>

// Each format's main loop takes 4 pixels a step through one 8-byte load and one 8-byte store
// of four 16-bit samples (shifts and masks on a 64-bit word: about 3x faster than a byte at a
// time). The load reads a few bytes past the step's own, so the main loop stops while those
// bytes are still part of the frame and a plain loop does the last pixels.
namespace genicam {
namespace {
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

void put(std::uint8_t* out, std::size_t i, unsigned value) {
    putSample16(out + 2 * i, std::uint16_t(value));
}

std::uint64_t load64(const std::uint8_t* in) {
    std::uint64_t word = 0;
    std::memcpy(&word, in, sizeof word);
    return word;
}

// Four samples, the first in the low 16 bits, as little-endian bytes.
void store4(std::uint8_t* out, std::uint64_t samples) {
    std::memcpy(out, &samples, sizeof samples);
}

// Two GigE Vision groups (6 bytes, 4 pixels) with the low `kLowBits` of each pixel in the
// middle byte of its group: the high bytes (0, 2, 3, 5) move up into their lanes, the low bits
// (byte 1's and byte 4's nibbles) down to the bottom of theirs.
template <unsigned kLowBits>
std::uint64_t gigeQuad(std::uint64_t w) {
    constexpr std::uint64_t m = (1u << kLowBits) - 1;
    const std::uint64_t high = (w & 0x0000000000FF00FFull) << kLowBits | (w & 0x0000FF00FF000000ull)
                                                                             << (8 + kLowBits);
    const std::uint64_t low =
        (w >> 8 & m) | (w & m << 12) << 4 | (w & m << 32) | (w & m << 36) << 12;
    return high | low;
}

template <unsigned kLowBits>
void unpackGige(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    constexpr unsigned lowMask = (1u << kLowBits) - 1;
    std::size_t i = 0;
    if constexpr (kLittleEndian) {
        // 6 bytes a step, 8 read: at least 2 more pixels (3 bytes) must follow.
        for (; i + 6 <= pixels; i += 4, in += 6) {
            store4(out + 2 * i, gigeQuad<kLowBits>(load64(in)));
        }
    }
    for (; i + 2 <= pixels; i += 2, in += 3) {
        put(out, i, unsigned(in[0]) << kLowBits | (in[1] & lowMask));
        put(out, i + 1, unsigned(in[2]) << kLowBits | (in[1] >> 4 & lowMask));
    }
    if (i < pixels) {
        put(out, i, unsigned(in[0]) << kLowBits | (in[1] & lowMask));
    }
}
}  // namespace

void unpackMono10p(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    std::size_t i = 0;
    if constexpr (kLittleEndian) {
        // 5 bytes a step, 8 read: at least 3 more pixels (4 bytes) must follow.
        for (; i + 7 <= pixels; i += 4, in += 5) {
            const std::uint64_t w = load64(in);
            store4(out + 2 * i, (w & 0x3FF) | (w & 0x3FFull << 10) << 6 |
                                    (w & 0x3FFull << 20) << 12 | (w & 0x3FFull << 30) << 18);
        }
    }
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
        put(out, i, (unsigned(in[byte]) >> shift | unsigned(in[byte + 1]) << (8 - shift)) & 0x3FFu);
    }
}

void unpackMono12p(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    std::size_t i = 0;
    if constexpr (kLittleEndian) {
        // 6 bytes a step, 8 read: at least 2 more pixels (3 bytes) must follow.
        for (; i + 6 <= pixels; i += 4, in += 6) {
            const std::uint64_t w = load64(in);
            store4(out + 2 * i, (w & 0xFFF) | (w & 0xFFFull << 12) << 4 |
                                    (w & 0xFFFull << 24) << 8 | (w & 0xFFFull << 36) << 12);
        }
    }
    for (; i + 2 <= pixels; i += 2, in += 3) {
        put(out, i, in[0] | (in[1] & 0x0Fu) << 8);
        put(out, i + 1, in[1] >> 4 | unsigned(in[2]) << 4);
    }
    if (i < pixels) {
        put(out, i, in[0] | (in[1] & 0x0Fu) << 8);
    }
}

void unpackMono10Packed(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    unpackGige<2>(in, pixels, out);
}

void unpackMono12Packed(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
    unpackGige<4>(in, pixels, out);
}

}  // namespace genicam
