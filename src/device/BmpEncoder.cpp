#include "device/BmpEncoder.h"

#include <cstring>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

void swapRedAndBlueBytewise(const std::uint8_t* src, std::uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels * 3; i += 3) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Five pixels per shuffle. Each step stores 16 bytes of which the last is garbage, overwritten by
// the next step or by the bytewise tail, so the loop stops while a whole pixel is left after it.
__attribute__((target("ssse3"))) void swapRedAndBlueSsse3(const std::uint8_t* src,
                                                          std::uint8_t* dst, size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t i = 0;
    for (; i + 6 <= pixels; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, order));
    }
    swapRedAndBlueBytewise(src + 3 * i, dst + 3 * i, pixels - i);
}
#endif

}  // namespace

// The Rgb24 save is bound by this pass, which a plain write of bytes already in file order does
// not have: a byte loop runs at a fifth of the speed of memory, the shuffle at about its speed.
void swapRedAndBlue(const std::uint8_t* src, std::uint8_t* dst, size_t pixels) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        swapRedAndBlueSsse3(src, dst, pixels);
        return;
    }
#endif
    swapRedAndBlueBytewise(src, dst, pixels);
}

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
            swapRedAndBlue(src, dst, size_t(format.width));
        }
        // The buffer is reused across files: padding must be cleared every time.
        std::memset(dst + stride, 0, padding);
        dst += layout.rowBytes;
    }
}

}  // namespace BmpEncoder
