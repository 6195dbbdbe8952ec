#pragma once

#include <cstddef>
#include <cstdint>

// Unpacking of the packed deep mono pixel formats into the image memory's layout: one 16-bit
// little-endian sample per pixel, the value in the low bits. A frame's pixels are packed one
// after the other across row ends (a row of odd width ends inside a byte group), so each
// function takes the frame's pixel count, not its rows.
namespace genicam {

// The bytes `pixels` packed pixels of the format take: the last group may be partial.
inline constexpr std::size_t mono10pBytes(std::size_t pixels) {
    return (pixels * 10 + 7) / 8;
}
inline constexpr std::size_t mono12pBytes(std::size_t pixels) {
    return (pixels * 12 + 7) / 8;
}
inline constexpr std::size_t mono10PackedBytes(std::size_t pixels) {
    return mono12pBytes(pixels);
}
inline constexpr std::size_t mono12PackedBytes(std::size_t pixels) {
    return mono12pBytes(pixels);
}

// Mono10p: a stream of 10-bit values, least significant bit first (4 pixels in 5 bytes).
void unpackMono10p(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out);
// Mono12p: a stream of 12-bit values, least significant bit first (2 pixels in 3 bytes).
void unpackMono12p(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out);
// Mono10Packed: 2 pixels in 3 bytes: the high 8 bits of the first, then a byte holding the low
// 2 bits of the first in bits 0-1 and of the second in bits 4-5, then the high 8 of the second.
void unpackMono10Packed(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out);
// Mono12Packed: as Mono10Packed with the low 4 bits of each pixel in the middle byte's nibbles.
void unpackMono12Packed(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out);

}  // namespace genicam
