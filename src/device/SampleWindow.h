#pragma once

#include "device/FrameImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How the display shows a deep mono frame on the screen's 8 bits: the samples from `low` to
// `high` are cut into 256 equal runs of grey levels, level = (v - low) * 256 / (high - low + 1);
// samples below the window are black, above it white. The format's full range (0 to 4095 for
// Mono12) is the default, and then a level is simply the sample's top 8 bits.
//
// A window whose width is a power of two maps with a subtraction and a shift, vectorised: about
// one memcpy of the frame. Any other width goes through a 64 KiB table, several times slower.
class SampleWindow {
  public:
    // At least 256 values wide, so that every grey level stands for a sample value.
    static constexpr qint32 kMinWidth = 256;

    // The full range of `format` (a deep mono format).
    static SampleWindow fullRange(const FrameFormat& format);
    // Raises ZelError(kBadArgument) unless 0 <= low, high <= 65535 and the window is at least
    // kMinWidth values wide.
    SampleWindow(qint32 low, qint32 high);

    qint32 low() const { return low_; }
    qint32 high() const { return high_; }
    bool operator==(const SampleWindow& other) const {
        return low_ == other.low_ && high_ == other.high_;
    }

    // The grey level of one sample.
    std::uint8_t level(std::uint16_t sample) const;
    // Writes the levels of `count` samples (16-bit little-endian, from `samples`) to `levels`.
    void map(const std::uint8_t* samples, size_t count, std::uint8_t* levels) const;

    // On by default where the processor has AVX2; off, the shift mapping takes its SSE2 path,
    // so that the tests run both.
    static void allowAvx2(bool allowed);

  private:
    qint32 low_ = 0;
    qint32 high_ = 0;
    int shift_ = -1;                   // levels by shift when the width is a power of two
    std::vector<std::uint8_t> table_;  // levels by table otherwise
};
