#pragma once

#include <QtGlobal>
#include <cstdint>
#include <vector>

enum class PixelFormat { Mono8, Rgb24 };

// The image format of a device: every frame of a memory bound to it has this size and layout.
// Rows are packed (no padding), top row first; Rgb24 stores R, G, B per pixel.
struct FrameFormat {
    qint32 width = 0;
    qint32 height = 0;
    PixelFormat pixelFormat = PixelFormat::Mono8;

    int bytesPerPixel() const { return pixelFormat == PixelFormat::Rgb24 ? 3 : 1; }
    int bitsPerPixel() const { return bytesPerPixel() * 8; }
    qint64 stride() const { return qint64(width) * bytesPerPixel(); }
    qint64 frameBytes() const { return stride() * height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const FrameFormat&) const = default;
};

// A private copy of one frame, taken whole: later writes by the board never reach it.
// frameNumber is the board's running number of the frame (-1 for a frame never written).
struct FrameImage {
    FrameFormat format;
    std::vector<std::uint8_t> pixels;
    qint64 frameNumber = -1;

    const std::uint8_t* row(qint32 y) const { return pixels.data() + format.stride() * y; }
};

// One frame where it lies, for a reader that must not copy it: valid only while the memory
// lends it (see ZelImageMemory::readCurrentFrame).
struct FrameView {
    FrameFormat format;
    const std::uint8_t* pixels = nullptr;  // format.frameBytes() bytes
    qint64 frameNumber = -1;

    FrameView(const FrameFormat& f, const std::uint8_t* p, qint64 number)
        : format(f), pixels(p), frameNumber(number) {}
    // Implicit: a copy of a frame is read like the frame itself.
    FrameView(const FrameImage& frame)
        : format(frame.format), pixels(frame.pixels.data()), frameNumber(frame.frameNumber) {}

    const std::uint8_t* row(qint32 y) const { return pixels + format.stride() * y; }
};
