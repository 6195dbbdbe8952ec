#pragma once

#include "device/FrameImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The BMP layout the file writer uses: BITMAPFILEHEADER, BITMAPINFOHEADER, a 256-entry grey
// palette for Mono8 (so pixel values stay unchanged) and none for Rgb24, rows bottom-up (a
// positive height, the order every reader expects), each row padded with zeros to a multiple of
// 4 bytes, 24-bit pixels stored as B, G, R.
namespace BmpEncoder {

inline constexpr std::uint32_t kFileHeaderBytes = 14;
inline constexpr std::uint32_t kInfoHeaderBytes = 40;
inline constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dpi

struct Layout {
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t paletteEntries = 0;
    std::uint32_t pixelOffset = 0;  // both headers and the palette
    std::uint32_t rowBytes = 0;     // one stored row with its padding
    std::uint32_t imageBytes = 0;
    std::uint32_t fileBytes = 0;
};

// nullopt for an empty format or one whose file would not fit the 32-bit size fields.
std::optional<Layout> layoutFor(const FrameFormat& format);

// Writes layout.pixelOffset bytes: the two headers and the palette.
void writeHeader(const FrameFormat& format, const Layout& layout, std::uint8_t* out);

// `pixels` pixels of R, G, B at `src` as B, G, R at `dst`; the two do not overlap.
void swapRedAndBlue(const std::uint8_t* src, std::uint8_t* dst, size_t pixels);

// Writes layout.imageBytes bytes: the frame's rows in file order, padding included.
// `frame.pixels` holds format.frameBytes() bytes.
void writePixels(const FrameView& frame, const Layout& layout, std::uint8_t* out);

}  // namespace BmpEncoder
