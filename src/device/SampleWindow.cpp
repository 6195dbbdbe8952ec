/*
 * Turns 16-bit samples into 8-bit display levels through a window chosen at construction. The
 * constructor settles the method: a power-of-two width sets shift_, any other builds table_ and
 * leaves shift_ at -1, which level() and map() test. For a shift, map() gives whole blocks to a
 * vector routine and the rest to level(), so the scalar and vector forms must agree on every
 * sample. The AVX2 switch is shared by all windows.
 */
#include "device/SampleWindow.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <algorithm>
#include <atomic>
#include <bit>

#if defined(__x86_64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define HLD_WINDOW_X86 1
#include <immintrin.h>
#endif

namespace {
constexpr qint32 kMaxSample = 65535;

#if HLD_WINDOW_X86
// The shift mapping, 32 samples a step; returns the samples done. AVX2 is chosen at run time
// (the build targets plain x86-64): the mapping is bound by instructions more than by memory,
// and AVX2 halves them against SSE2, which matters on the tick of a 2048x2048 Mono16 run.
__attribute__((target("avx2"))) size_t mapByShiftAvx2(const std::uint8_t* samples, size_t count,
                                                      std::uint8_t* levels, std::uint16_t low,
                                                      std::uint16_t top, int shift) {
    // The cast to short only passes the bits on; the subtraction and minimum below treat them as
    // unsigned.
    const __m256i lowV = _mm256_set1_epi16(short(low));
    const __m256i topV = _mm256_set1_epi16(short(top));
    const __m128i shiftV = _mm_cvtsi32_si128(shift);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 2 * i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 2 * i + 32));
        // Saturation takes samples below the window to 0 and the minimum caps those above it, so
        // the shifted value fits 8 bits before the pack. For 256 to 1279 (shift 2), sample 1000
        // gives 744 >> 2 = 186, and 2000 is capped at 1023 and gives 255.
        a = _mm256_srl_epi16(_mm256_min_epu16(_mm256_subs_epu16(a, lowV), topV), shiftV);
        b = _mm256_srl_epi16(_mm256_min_epu16(_mm256_subs_epu16(b, lowV), topV), shiftV);
        // The pack works per 128-bit lane: put the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + i), packed);
    }
    return i;
}

// The same with SSE2, which every x86-64 has, 16 samples a step. SSE2 has no unsigned 16-bit
// minimum: min(a, b) = a - (a -sat b).
size_t mapByShiftSse2(const std::uint8_t* samples, size_t count, std::uint8_t* levels,
                      std::uint16_t low, std::uint16_t top, int shift) {
    const __m128i lowV = _mm_set1_epi16(short(low));
    const __m128i topV = _mm_set1_epi16(short(top));
    const __m128i shiftV = _mm_cvtsi32_si128(shift);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * i + 16));
        a = _mm_subs_epu16(a, lowV);
        b = _mm_subs_epu16(b, lowV);
        // With top 1023, 1744 loses its excess of 721 and becomes 1023, while 744 has no excess
        // and stays.
        a = _mm_srl_epi16(_mm_sub_epi16(a, _mm_subs_epu16(a, topV)), shiftV);
        b = _mm_srl_epi16(_mm_sub_epi16(b, _mm_subs_epu16(b, topV)), shiftV);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm_packus_epi16(a, b));
    }
    return i;
}

#endif

// Relaxed reads suffice: the flag only picks between two routines with equal results and guards no
// other data.
std::atomic<bool> avx2Allowed{true};

bool useAvx2() {
#if HLD_WINDOW_X86
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && avx2Allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}
}  // namespace

void SampleWindow::allowAvx2(bool allowed) {
    avx2Allowed = allowed;
}

SampleWindow SampleWindow::fullRange(const FrameFormat& format) {
    return SampleWindow(0, format.maxSample());
}

SampleWindow::SampleWindow(qint32 low, qint32 high) : low_(low), high_(high) {
    // The width is taken in 64 bits because a very negative high with a positive low would
    // overflow 32.
    if (low < 0 || high > kMaxSample || qint64(high) - low + 1 < kMinWidth) {
        throw ZelError(ZelCode::kBadArgument,
                       QStringLiteral("表示の範囲 %1 から %2 は使えません (0 から 65535 の間で"
                                      " %3 値以上の幅)")
                           .arg(low)
                           .arg(high)
                           .arg(kMinWidth));
    }
    const std::uint32_t width = std::uint32_t(high - low + 1);
    if (std::has_single_bit(width)) {
        // Width 256 gives shift 0, 4096 gives 4 and 65536 gives 8; the minimum width keeps it from
        // going negative, which would mean the table.
        shift_ = std::countr_zero(width) - 8;
        return;
    }
    // One entry for every 16-bit value, so a lookup needs no range check.
    table_.resize(size_t(kMaxSample) + 1);
    for (qint32 v = 0; v <= kMaxSample; ++v) {
        const std::uint32_t t = std::uint32_t(std::clamp(v, low, high) - low);
        // For 100 to 399 (width 300), sample 250 gives 150 * 256 / 300 = 128 and 399 gives 255.
        // The product stays below 2^24, well within 32 bits.
        table_[size_t(v)] = std::uint8_t(t * 256 / width);
    }
}

std::uint8_t SampleWindow::level(std::uint16_t sample) const {
    if (shift_ < 0) {
        return table_[sample];
    }
    const std::uint32_t t = std::uint32_t(std::clamp<qint32>(sample, low_, high_) - low_);
    return std::uint8_t(t >> shift_);
}

void SampleWindow::map(const std::uint8_t* samples, size_t count, std::uint8_t* levels) const {
    size_t i = 0;
    if (shift_ < 0) {
        const std::uint8_t* table = table_.data();
        for (; i < count; ++i) {
            levels[i] = table[sample16(samples + 2 * i)];
        }
        return;
    }
#if HLD_WINDOW_X86
    const auto low = std::uint16_t(low_);
    const auto top = std::uint16_t(high_ - low_);
    i = useAvx2() ? mapByShiftAvx2(samples, count, levels, low, top, shift_)
                  : mapByShiftSse2(samples, count, levels, low, top, shift_);
#endif
    // Takes the samples left after the last whole block, or all of them where no vector routine is
    // built.
    for (; i < count; ++i) {
        levels[i] = level(sample16(samples + 2 * i));
    }
}
