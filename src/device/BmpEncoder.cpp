#include "device/BmpEncoder.h"

#include <cstring>
#include <limits>

namespace BmpEncoder {
namespace {

std::uint8_t* put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    return p + 2;
}

std::uint8_t* put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = std::uint8_t(v >> (8 * i));
    }
    return p + 4;
}

}  // namespace

std::optional<Layout> layoutFor(const FrameFormat& format) {
    if (format.isEmpty()) {
        return std::nullopt;
    }
    Layout layout;
    layout.bitsPerPixel = std::uint16_t(format.bitsPerPixel());
    layout.paletteEntries = format.pixelFormat == PixelFormat::Mono8 ? 256 : 0;
    layout.pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * layout.paletteEntries;
    const std::uint64_t rowBytes = (std::uint64_t(format.stride()) + 3) & ~std::uint64_t(3);
    const std::uint64_t imageBytes = rowBytes * std::uint64_t(format.height);
    const std::uint64_t fileBytes = imageBytes + layout.pixelOffset;
    if (fileBytes > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    layout.rowBytes = std::uint32_t(rowBytes);
    layout.imageBytes = std::uint32_t(imageBytes);
    layout.fileBytes = std::uint32_t(fileBytes);
    return layout;
}

void writeHeader(const FrameFormat& format, const Layout& layout, std::uint8_t* out) {
    std::uint8_t* p = out;
    *p++ = 'B';
    *p++ = 'M';
    p = put32(p, layout.fileBytes);
    p = put32(p, 0);  // two reserved words
    p = put32(p, layout.pixelOffset);

    p = put32(p, kInfoHeaderBytes);
    p = put32(p, std::uint32_t(format.width));
    p = put32(p, std::uint32_t(format.height));  // positive: bottom-up rows
    p = put16(p, 1);                             // planes
    p = put16(p, layout.bitsPerPixel);
    p = put32(p, 0);  // BI_RGB
    p = put32(p, layout.imageBytes);
    p = put32(p, std::uint32_t(kPixelsPerMetre));
    p = put32(p, std::uint32_t(kPixelsPerMetre));
    p = put32(p, layout.paletteEntries);
    p = put32(p, 0);  // all colours important

    for (std::uint32_t i = 0; i < layout.paletteEntries; ++i) {
        *p++ = std::uint8_t(i);
        *p++ = std::uint8_t(i);
        *p++ = std::uint8_t(i);
        *p++ = 0;
    }
}

void writePixels(const FrameView& frame, const Layout& layout, std::uint8_t* out) {
    const FrameFormat& format = frame.format;
    const size_t stride = size_t(format.stride());
    const size_t padding = layout.rowBytes - stride;
    std::uint8_t* dst = out;
    for (qint32 y = format.height - 1; y >= 0; --y) {
        const std::uint8_t* src = frame.row(y);
        if (format.pixelFormat == PixelFormat::Mono8) {
            std::memcpy(dst, src, stride);
        } else {
            for (size_t i = 0; i < stride; i += 3) {
                dst[i] = src[i + 2];
                dst[i + 1] = src[i + 1];
                dst[i + 2] = src[i];
            }
        }
        // The buffer is reused across files: padding must be cleared every time.
        std::memset(dst + stride, 0, padding);
        dst += layout.rowBytes;
    }
}

}  // namespace BmpEncoder
