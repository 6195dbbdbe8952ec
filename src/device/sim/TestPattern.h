#pragma once

#include "device/FrameImage.h"
#include "device/sim/SimSettings.h"

#include <cstdint>
#include <optional>
#include <vector>

// Where the frame number sits in a test-pattern frame.
namespace StampLayout {
// 32 blocks of 8x8 pixels in rows 0-7 hold the low 32 bits of the frame number, most significant
// bit first, white (the format's largest sample: 255, 1023, 4095 or 65535) for a 1 and 0 for a 0;
// rows 8-15 hold the complement, so that a frame that was never written (all zero) carries no
// number, and neither does a deep frame cut to 8 bits.
inline constexpr int kBits = 32;
inline constexpr int kBlock = 8;
inline constexpr int kWidth = kBits * kBlock;
inline constexpr int kRows = 2 * kBlock;
// The decimal digits start below the blocks, at the left edge.
inline constexpr int kDigitsTop = kRows;
}  // namespace StampLayout

// The moving test pattern of the simulated board. prepare() renders the base rows once per
// format, kind and exposure; render() then builds a frame with one memcpy per row from them,
// shifted by Speed pixels per frame, and stamps the frame number. render() only reads, so the
// worker may call it while nothing calls prepare().
class TestPattern {
  public:
    void prepare(const FrameFormat& format, PatternKind kind, qint32 speed, qint32 exposure);
    bool isPreparedFor(const FrameFormat& format, PatternKind kind, qint32 speed,
                       qint32 exposure) const;
    const FrameFormat& format() const { return format_; }

    // Writes the frame with the board's running number `frameNumber` into `out`, which holds
    // format().frameBytes() bytes.
    void render(qint64 frameNumber, std::uint8_t* out) const;

  private:
    qint32 phase(qint64 frameNumber) const;
    void stamp(quint32 number, std::uint8_t* out) const;
    void drawDigits(qint64 number, std::uint8_t* out) const;

    FrameFormat format_;
    PatternKind kind_ = PatternKind::Gradient;
    qint32 speed_ = 0;
    qint32 exposure_ = -1;
    qint32 square_ = 1;
    int digitScale_ = 2;
    size_t cellBytes_ = 0;
    // Each row of each digit's cell at the digit scale: 10 digits x 7 rows.
    std::vector<std::uint8_t> glyphRows_;
    // One row of 2 * width pixels whose second half repeats the first, so that any shift of
    // the pattern is a contiguous run of `width` pixels.
    std::vector<std::uint8_t> base_;
};

// The frame number a test-pattern frame carries in its blocks (the low 32 bits of the board's
// running number), or nullopt when the frame has no valid stamp (never written, torn, smaller
// than 256x16).
std::optional<qint64> readFrameNumber(const FrameImage& frame);
