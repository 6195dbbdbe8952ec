/*
 * Draws numbered test frames and reads the number back. prepare() does the expensive work once: it
 * renders one pattern row, stored twice side by side, and the ten digits in the pixel format.
 * render() then fills each frame by copying a shifting window of that row, and lays the binary
 * stamp and the decimal digits over it. It changes no member, but needs a prepare() beforehand.
 * readFrameNumber() is the counterpart of stamp(), so the two must agree on bit order and layout.
 */
#include "device/sim/TestPattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// 5x7 digits, one byte per row, bit 4 the leftmost column.
constexpr std::uint8_t kGlyphs[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// One blank column separates neighbouring digits.
constexpr int kCell = kGlyphWidth + 1;
constexpr int kMaxDigits = 20;
constexpr int kMaxScale = 16;
// Room for the widest line drawDigits can build: 20 cells of 6 columns plus a margin of one, at
// scale 16 and 3 bytes per pixel, which makes 5808 bytes. A larger scale or pixel size has to be
// reflected here.
constexpr size_t kMaxLineBytes = size_t(kMaxDigits * kCell + 1) * kMaxScale * 3;

struct Rgb {
    int r, g, b;
};

// Colour bars, and their luma for mono boards.
constexpr Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
// Entry i belongs to kBars[i], so the tables change together: bar 5, pure red, has luma 76.
constexpr int kBarLuma[8] = {255, 226, 179, 150, 105, 76, 29, 0};

// Rises from 0 to 1 at half the period and falls back, so the row joins up without a jump where it
// wraps. For a period of 640, x = 320 gives 1 and x = 480 gives 0.5. x must not be negative.
double triangle(qint64 x, qint32 period) {
    const double t = double(x % period) / period;
    return 1.0 - std::fabs(2.0 * t - 1.0);
}

// The % operator keeps the sign of the dividend: -3 % 10 is -3, which becomes 7 here.
qint64 positiveMod(qint64 value, qint64 modulus) {
    const qint64 r = value % modulus;
    return r < 0 ? r + modulus : r;
}

int digitScale(const FrameFormat& format) {
    // One step per 120 pixels of the shorter side: 640x480 gives 4, and 100x100 gives 0, which is
    // raised to 2. The upper bound keeps a line within kMaxLineBytes.
    return std::clamp(std::min(format.width, format.height) / 120, 2, kMaxScale);
}

// Samples of a pixel: three for colour, one for mono.
size_t samplesPerPixel(const FrameFormat& format) {
    return format.pixelFormat == PixelFormat::Rgb24 ? 3 : 1;
}

// Writes `count` samples of `value` from `p`: bytes, or 16-bit samples for a deep mono format.
void fillSamples(const FrameFormat& format, std::uint8_t* p, size_t count, int value) {
    // count is in samples, not bytes, so a deep format writes twice as many bytes.
    if (isDeepMono(format.pixelFormat)) {
        for (size_t i = 0; i < count; ++i) {
            putSample16(p + 2 * i, std::uint16_t(value));
        }
    } else {
        std::fill_n(p, count, std::uint8_t(value));
    }
}

// An 8-bit level of the pattern's palette on the format's range: unchanged for 8-bit samples,
// so that Mono8 and Rgb24 frames stay as they are.
int scaled(int level, int maxSample) {
    // Level 220 on a range up to 1023 becomes 883.
    return int(std::lround(double(level) * maxSample / 255.0));
}

}  // namespace

bool TestPattern::isPreparedFor(const FrameFormat& format, PatternKind kind, qint32 speed,
                                qint32 exposure) const {
    // An empty base_ means that nothing has been prepared yet, whatever the other members hold.
    return !base_.empty() && format_ == format && kind_ == kind && speed_ == speed &&
           exposure_ == exposure;
}

void TestPattern::prepare(const FrameFormat& format, PatternKind kind, qint32 speed,
                          qint32 exposure) {
    format_ = format;
    kind_ = kind;
    speed_ = speed;
    exposure_ = exposure;
    const qint32 w = format.width;
    const int bpp = format.bytesPerPixel();
    const int white = format.maxSample();
    const bool rgb = format.pixelFormat == PixelFormat::Rgb24;
    // At least 1, because the checker divides by it and a width below 16 would give 0. A width of
    // 640 gives squares of 40.
    square_ = std::max(1, w / 16);
    digitScale_ = digitScale(format);
    // Bytes of one digit cell in one row: 6 columns at scale 4 make 24 bytes in Mono8.
    cellBytes_ = size_t(kCell) * size_t(digitScale_) * size_t(bpp);
    // Seventy strips, seven for each digit, start out black, so just the lit columns are painted
    // and the gap column stays dark.
    glyphRows_.assign(size_t(10 * kGlyphHeight) * cellBytes_, 0);
    for (int digit = 0; digit < 10; ++digit) {
        for (int gy = 0; gy < kGlyphHeight; ++gy) {
            std::uint8_t* strip =
                glyphRows_.data() + size_t(digit * kGlyphHeight + gy) * cellBytes_;
            for (int gx = 0; gx < kGlyphWidth; ++gx) {
                if (kGlyphs[digit][gy] & (0x10 >> gx)) {
                    fillSamples(format, strip + size_t(gx * digitScale_ * bpp),
                                size_t(digitScale_) * samplesPerPixel(format), white);
                }
            }
        }
    }
    // Two copies of the row let a window of full width start at any offset from 0 to w - 1 and
    // still be contiguous, so render() needs a single memcpy per row.
    base_.assign(size_t(2) * size_t(w) * size_t(bpp), 0);
    const double gain = double(exposure) / SimLimits::kUnitExposure;
    // An exposure of 1000 leaves levels as they are, 500 halves them, and high values saturate at
    // white: level 100 at exposure 10000 would be 1000 and is cut to 255 in an 8-bit format. The
    // long bounds match the type lround returns.
    const auto level = [gain, white](int value) {
        return int(std::clamp(std::lround(value * gain), 0L, long(white)));
    };
    const auto ramp = [white](double t) { return int(std::lround(white * t)); };
    for (qint32 x = 0; x < w; ++x) {
        Rgb c{0, 0, 0};
        switch (kind) {
            case PatternKind::Gradient:
                if (!rgb) {
                    const int v = ramp(triangle(x, w));
                    c = {v, v, v};
                } else {
                    // The three channels run the same ramp a third of the width apart; at 640 the
                    // offsets are 0, 213 and 426.
                    c = {ramp(triangle(x, w)), ramp(triangle(x + w / 3, w)),
                         ramp(triangle(x + 2 * (w / 3), w))};
                }
                break;
            case PatternKind::Bars: {
                // Splits the width into eight parts: at 640, x = 79 is still bar 0, x = 80 is bar
                // 1 and x = 639 is bar 7.
                const int bar = int(qint64(x) * 8 / w);
                const int luma = scaled(kBarLuma[bar], white);
                // Colour entries are used unscaled because Rgb24 samples are 8 bits wide.
                c = rgb ? kBars[bar] : Rgb{luma, luma, luma};
                break;
            }
            case PatternKind::Checker: {
                const bool light = (x / square_) % 2 == 0;
                if (!rgb) {
                    const int v = scaled(light ? 220 : 40, white);
                    c = {v, v, v};
                } else {
                    c = light ? Rgb{230, 200, 40} : Rgb{30, 60, 160};
                }
                break;
            }
        }
        // Writes the same pixel into both copies of the row.
        for (const size_t at : {size_t(x), size_t(x) + size_t(w)}) {
            std::uint8_t* p = base_.data() + at * size_t(bpp);
            if (rgb) {
                p[0] = std::uint8_t(level(c.r));
                p[1] = std::uint8_t(level(c.g));
                p[2] = std::uint8_t(level(c.b));
            } else {
                // The mono cases set all three channels alike, so the red one carries the value.
                fillSamples(format, p, 1, level(c.r));
            }
        }
    }
}

qint32 TestPattern::phase(qint64 frameNumber) const {
    // Also the divisor below, so the pattern must have been prepared with a width above zero.
    const qint32 w = format_.width;
    // Content moves right by speed pixels per frame: pixel x shows pattern(x - n * speed).
    return qint32(positiveMod(-positiveMod(frameNumber, w) * positiveMod(speed_, w), w));
}

// The caller provides stride times height bytes at out.
void TestPattern::render(qint64 frameNumber, std::uint8_t* out) const {
    const qint32 w = format_.width;
    const size_t stride = size_t(format_.stride());
    const size_t bpp = size_t(format_.bytesPerPixel());
    const std::uint8_t* base = base_.data();
    const qint32 start = phase(frameNumber);
    // Row offsets are stepped, not divided out, to keep the per-row cost at one memcpy.
    switch (kind_) {
        case PatternKind::Gradient: {
            qint32 offset = start;  // diagonal bands: one pixel further per row
            for (qint32 y = 0; y < format_.height; ++y) {
                // The last possible window starts at w - 1 and still ends inside the doubled row,
                // provided that stride is the width in bytes. The same holds for the copies below.
                std::memcpy(out + stride * size_t(y), base + size_t(offset) * bpp, stride);
                if (++offset == w) {
                    offset = 0;
                }
            }
            break;
        }
        case PatternKind::Bars:
            for (qint32 y = 0; y < format_.height; ++y) {
                std::memcpy(out + stride * size_t(y), base + size_t(start) * bpp, stride);
            }
            break;
        case PatternKind::Checker: {
            // Moving the window by one square swaps light and dark, which gives the alternate rows
            // of squares without a second base row.
            const qint32 shifted = qint32((qint64(start) + square_) % w);
            qint32 rowInSquare = 0;
            bool odd = false;
            for (qint32 y = 0; y < format_.height; ++y) {
                std::memcpy(out + stride * size_t(y), base + size_t(odd ? shifted : start) * bpp,
                            stride);
                if (++rowInSquare == square_) {
                    rowInSquare = 0;
                    odd = !odd;
                }
            }
            break;
        }
    }
    // Drawn after the pattern so that it covers it. The stamp keeps the low 32 bits of the number,
    // while the digits get all of it.
    stamp(quint32(frameNumber), out);
    drawDigits(frameNumber, out);
}

void TestPattern::stamp(quint32 number, std::uint8_t* out) const {
    const size_t stride = size_t(format_.stride());
    const size_t bpp = size_t(format_.bytesPerPixel());
    // A frame narrower than the stamp receives its left part; readFrameNumber() rejects such a
    // frame.
    const size_t width = size_t(std::min(StampLayout::kWidth, format_.width)) * bpp;
    // The stamp uses full white and ignores the exposure gain, so it stays readable at exposure 0.
    const int white = format_.maxSample();
    // Both bands are built once as a row, then copied down their eight rows.
    std::array<std::uint8_t, StampLayout::kWidth * 3> bands[2];
    const size_t block = StampLayout::kBlock * bpp;
    const size_t blockSamples = StampLayout::kBlock * samplesPerPixel(format_);
    for (int bit = 0; bit < StampLayout::kBits; ++bit) {
        // The highest bit comes first, at the left.
        const bool set = (number >> (StampLayout::kBits - 1 - bit)) & 1u;
        // The second band holds the complement, which lets the reader tell a stamp from a plain
        // area: a 1 is white above black, a 0 is black above white.
        fillSamples(format_, bands[0].data() + size_t(bit) * block, blockSamples, set ? white : 0);
        fillSamples(format_, bands[1].data() + size_t(bit) * block, blockSamples, set ? 0 : white);
    }
    const qint32 rows = std::min(StampLayout::kRows, format_.height);
    for (qint32 y = 0; y < rows; ++y) {
        std::memcpy(out + stride * size_t(y), bands[y / StampLayout::kBlock].data(), width);
    }
}

void TestPattern::drawDigits(qint64 number, std::uint8_t* out) const {
    std::array<char, kMaxDigits> text{};
    int count = 0;
    // A negative number is drawn as 0, since its remainders would not map to digits.
    qint64 rest = number < 0 ? 0 : number;
    // Collects digits from the lowest up, so 407 arrives as 7, 0, 4 and is reversed below. The
    // loop body runs at least once, which makes 0 appear as one digit.
    do {
        text[size_t(count++)] = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && count < kMaxDigits);
    std::reverse(text.begin(), text.begin() + count);

    const size_t bpp = size_t(format_.bytesPerPixel());
    const size_t stride = size_t(format_.stride());
    const size_t margin = size_t(digitScale_) * bpp;
    const size_t lineBytes = margin + size_t(count) * cellBytes_;
    // A line longer than the frame is wide is cut at the right edge instead of running into the
    // next row.
    const size_t visible = std::min(lineBytes, stride);
    // One line per glyph row (and a blank one above and below), copied s rows down the frame.
    std::array<std::uint8_t, kMaxLineBytes> line{};
    // Rows -1 and 7 lie outside the glyph and give the blank lines. The buffer is reused, so it is
    // cleared for them; the left margin is never written and stays black.
    for (int gy = -1; gy <= kGlyphHeight; ++gy) {
        if (gy >= 0 && gy < kGlyphHeight) {
            for (int d = 0; d < count; ++d) {
                std::memcpy(
                    line.data() + margin + size_t(d) * cellBytes_,
                    glyphRows_.data() +
                        (size_t(text[size_t(d)] - '0') * kGlyphHeight + size_t(gy)) * cellBytes_,
                    cellBytes_);
            }
        } else {
            std::memset(line.data(), 0, lineBytes);
        }
        // At scale 4, glyph row 0 starts 4 rows below kDigitsTop, after the blank line.
        const qint32 y0 = StampLayout::kDigitsTop + (gy + 1) * digitScale_;
        // If the frame ends above y0, y1 is smaller than y0 and the loop below draws nothing.
        const qint32 y1 = std::min(y0 + digitScale_, format_.height);
        for (qint32 y = y0; y < y1; ++y) {
            std::memcpy(out + stride * size_t(y), line.data(), visible);
        }
    }
}

std::optional<qint64> readFrameNumber(const FrameImage& frame) {
    const FrameFormat& f = frame.format;
    // A frame that cannot hold the whole stamp, or whose buffer is shorter than its format
    // demands, gives no number; the check also keeps the reads below inside the buffer.
    if (f.width < StampLayout::kWidth || f.height < StampLayout::kRows ||
        frame.pixels.size() < size_t(f.frameBytes())) {
        return std::nullopt;
    }
    const int bpp = f.bytesPerPixel();
    const bool deep = isDeepMono(f.pixelFormat);
    const int samples = StampLayout::kBlock * int(samplesPerPixel(f));
    const int white = f.maxSample();
    // The value of one block: 1 when all white, 0 when all black, -1 otherwise.
    const auto block = [&](int bit, int top) {
        int value = -1;
        for (int y = top; y < top + StampLayout::kBlock; ++y) {
            const std::uint8_t* p = frame.row(y) + size_t(bit) * StampLayout::kBlock * bpp;
            for (int i = 0; i < samples; ++i) {
                const int sample = deep ? sample16(p + 2 * i) : p[i];
                // Only exact black and exact white count, so a single altered sample in a block
                // makes the whole read fail rather than return a wrong number.
                const int v = sample == white ? 1 : sample == 0 ? 0 : -1;
                if (v < 0 || (value >= 0 && v != value)) {
                    return -1;
                }
                value = v;
            }
        }
        return value;
    };
    quint32 number = 0;
    for (int bit = 0; bit < StampLayout::kBits; ++bit) {
        const int value = block(bit, 0);
        const int complement = block(bit, StampLayout::kBlock);
        // A valid bit has opposite values in the two bands. An all-black area reads 0 and 0 and is
        // rejected here.
        if (value < 0 || complement < 0 || value == complement) {
            return std::nullopt;
        }
        // Shifts in from the left end, matching the order in stamp(): the blocks 1, 0, 1 at the
        // end make 5.
        number = (number << 1) | quint32(value);
    }
    // The stamp holds 32 bits, so frame 4294967301 reads back as 5; callers that compare long runs
    // have to allow for the wrap.
    return qint64(number);
}
