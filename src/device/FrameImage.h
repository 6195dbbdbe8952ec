#pragma once

#include "device/FrameRecord.h"

#include <QtGlobal>
#include <cstdint>
#include <vector>

// Mono10, Mono12 and Mono16 store one 16-bit little-endian sample per pixel, the value in the
// low bits (0 to 1023, 4095 or 65535).
enum class PixelFormat { Mono8, Rgb24, Mono10, Mono12, Mono16 };

// The names the configuration file and the camera use, in the order of PixelFormat.
inline constexpr const char* kPixelFormatNames[] = {"Mono8", "Rgb24", "Mono10", "Mono12", "Mono16"};

inline constexpr bool isDeepMono(PixelFormat format) {
    return format == PixelFormat::Mono10 || format == PixelFormat::Mono12 ||
           format == PixelFormat::Mono16;
}

// The bits per pixel of a format (8, 24, 10, 12 or 16) tell whether it is a deep mono one.
inline constexpr bool isDeepMonoBits(qint32 bitsPerPixel) {
    return bitsPerPixel == 10 || bitsPerPixel == 12 || bitsPerPixel == 16;
}

// The sample of a deep mono pixel at `p`.
inline std::uint16_t sample16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline void putSample16(std::uint8_t* p, std::uint16_t value) {
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

// The image format of a device: every frame of a memory bound to it has this size and layout.
// Rows are packed (no padding), top row first; Rgb24 stores R, G, B per pixel.
struct FrameFormat {
    qint32 width = 0;
    qint32 height = 0;
    PixelFormat pixelFormat = PixelFormat::Mono8;

    int bytesPerPixel() const {
        return pixelFormat == PixelFormat::Rgb24 ? 3 : isDeepMono(pixelFormat) ? 2 : 1;
    }
    int bitsPerPixel() const {
        switch (pixelFormat) {
            case PixelFormat::Mono10:
                return 10;
            case PixelFormat::Mono12:
                return 12;
            case PixelFormat::Mono16:
                return 16;
            default:
                return bytesPerPixel() * 8;
        }
    }
    // The bits of one sample (a colour has three samples of 8 bits per pixel).
    int sampleBits() const { return pixelFormat == PixelFormat::Rgb24 ? 8 : bitsPerPixel(); }
    // The brightest value of a sample: white.
    int maxSample() const { return (1 << sampleBits()) - 1; }
    qint64 stride() const { return qint64(width) * bytesPerPixel(); }
    qint64 frameBytes() const { return stride() * height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const FrameFormat&) const = default;
};

// A private copy of one frame, taken whole: later writes by the board never reach it.
// frameNumber is the board's running number of the frame (-1 for a frame never written);
// record says where the device took it.
struct FrameImage {
    FrameFormat format;
    std::vector<std::uint8_t> pixels;
    qint64 frameNumber = -1;
    FrameRecord record;

    const std::uint8_t* row(qint32 y) const { return pixels.data() + format.stride() * y; }
};

// One frame where it lies, for a reader that must not copy it: valid only while the memory
// lends it (see ZelImageMemory::readCurrentFrame).
struct FrameView {
    FrameFormat format;
    const std::uint8_t* pixels = nullptr;  // format.frameBytes() bytes
    qint64 frameNumber = -1;
    FrameRecord record;

    FrameView(const FrameFormat& f, const std::uint8_t* p, qint64 number, const FrameRecord& r = {})
        : format(f), pixels(p), frameNumber(number), record(r) {}
    // Implicit: a copy of a frame is read like the frame itself.
    FrameView(const FrameImage& frame)
        : format(frame.format),
          pixels(frame.pixels.data()),
          frameNumber(frame.frameNumber),
          record(frame.record) {}

    const std::uint8_t* row(qint32 y) const { return pixels + format.stride() * y; }
};
