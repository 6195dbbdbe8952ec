#include <benchmark/benchmark.h>

#include <QLocale>
#include <QString>

#include "toolkit/Conversions.h"

namespace {

// The texts handlers convert: a handle from the image list, an operator's number with blanks,
// a rounding case at the range's edge, and a long fraction that rounding must read to its end.
void BM_ToInt32(benchmark::State& state, const QString& text) {
    const QLocale locale = QLocale::c();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Conv::toInt32(text, locale));
    }
}
BENCHMARK_CAPTURE(BM_ToInt32, handle, QStringLiteral("3"));
BENCHMARK_CAPTURE(BM_ToInt32, blanks_fraction, QStringLiteral("  33.5 "));
BENCHMARK_CAPTURE(BM_ToInt32, range_edge, QStringLiteral("-2147483648.5"));
BENCHMARK_CAPTURE(BM_ToInt32, long_fraction,
                  QStringLiteral("2.50000000000000000000000000000000000000001"));

void BM_ParseInt32(benchmark::State& state) {
    const QString text = QStringLiteral("  33.5 ");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Conv::parseInt32(text, u"."));
    }
}
BENCHMARK(BM_ParseInt32);

void BM_DoubleToText(benchmark::State& state, double value) {
    const QLocale locale = QLocale::c();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Conv::doubleToText(value, locale));
    }
}
BENCHMARK_CAPTURE(BM_DoubleToText, whole, 100.0);
BENCHMARK_CAPTURE(BM_DoubleToText, third, 1.0 / 3);
BENCHMARK_CAPTURE(BM_DoubleToText, exponent, -2.5e-7);

// Runs on every 10 ms tick of a continuous acquisition.
void BM_FormatMilliseconds(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Conv::formatMilliseconds(1234.5678));
    }
}
BENCHMARK(BM_FormatMilliseconds);

void BM_FileNameParts(benchmark::State& state) {
    qint32 frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Conv::formatUnderscore00(3) + Conv::formatUnderscore0000(frame++));
    }
}
BENCHMARK(BM_FileNameParts);

}  // namespace

BENCHMARK_MAIN();
