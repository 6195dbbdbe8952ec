// The simulated board's fill rate: how fast its worker writes test-pattern frames into a
// 16-frame ring with FramePeriodMs 0, beside a plain memcpy of the same bytes into the same
// kind of ring.
#include "BenchRig.h"

#include "device/sim/SimBoard.h"

#include "device/sim/TestPattern.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr qint32 kRing = 16;

// For Mono8, 2048x2048 is 4 MiB a frame, so a run has 64 frames; 640x480 is 307200 bytes, which
// gives 873 after the division rounds down. Frames above 16 MiB still get kRing of them.
qint32 framesPerRun(const FrameFormat& format) {
    // About 256 MiB per run, at least one trip round the ring.
    return qint32(std::max<qint64>(kRing, (qint64(256) << 20) / format.frameBytes()));
}

// Members are destroyed in reverse order, so the folder holding the configuration file outlives
// the board that was opened from it.
struct Rig {
    QTemporaryDir dir;
    SimBoard board;
    ImageMemory memory;
    qint32 handle = 0;
    FrameFormat format;
};

// Returns null only when the configuration file cannot be written. The format is read after
// Open(), since it comes from the board's settings and not from the arguments.
std::unique_ptr<Rig> makeRig(qint32 width, qint32 height) {
    auto rig = std::make_unique<Rig>();
    QString path = bench::writeBoardIni(rig->dir, QStringLiteral("bench.ini"), width, height, 0);
    if (path.isEmpty()) {
        return nullptr;
    }
    rig->board.setConfigFilePath(path);
    rig->board.Open();
    rig->board.BindImageMemory(rig->memory);
    rig->memory.setFrameCount(kRing);
    rig->handle = rig->board.LockImageMemory(rig->memory, nullptr, nullptr, nullptr);
    rig->format = rig->board.settings().format;
    // The first trip round the ring faults the fresh pages in; measure the steady state.
    rig->board.StartGrab(rig->handle, kRing, false);
    return rig;
}

void BM_BoardFill(benchmark::State& state) {
    const auto rig = makeRig(qint32(state.range(0)), qint32(state.range(1)));
    if (!rig) {
        state.SkipWithError("cannot write the configuration file");
        return;
    }
    const qint32 frames = framesPerRun(rig->format);
    // The warm-up grab in makeRig already took numbers 0 to 15, and numbering is expected to run
    // on across grabs: with 64 frames a run, the first ends at 79.
    qint64 expectedLast = kRing - 1;
    for (auto _ : state) {
        rig->board.StartGrab(rig->handle, frames, false);
        qint32 captured = 0;
        qint32 requested = 0;
        qint32 latest = 0;
        rig->board.GetGrabStatus(captured, requested, latest);
        expectedLast += frames;
        // This check is timed too, but it copies one frame per run against the 64 or 873 written.
        FrameImage newest;
        rig->memory.copyFrame(latest, newest);
        // The number drawn in the pixels is compared as 32 bits, so the expected one is cut to
        // quint32 first.
        if (captured != frames || newest.frameNumber != expectedLast ||
            readFrameNumber(newest) != std::optional<qint64>(quint32(expectedLast))) {
            state.SkipWithError("frames were lost");
            break;
        }
    }
    const qint64 bytes = rig->format.frameBytes();
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * frames * bytes);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
}

void BM_MemcpyRing(benchmark::State& state) {
    const FrameFormat format{qint32(state.range(0)), qint32(state.range(1)), PixelFormat::Mono8};
    const size_t bytes = size_t(format.frameBytes());
    const std::vector<std::uint8_t> source(bytes, 0x5A);
    // Filling with 1 touches every page of the ring before the timing starts, as the warm-up grab
    // does for the board.
    std::vector<std::vector<std::uint8_t>> ring(kRing, std::vector<std::uint8_t>(bytes, 1));
    const qint32 frames = framesPerRun(format);
    for (auto _ : state) {
        for (qint32 k = 0; k < frames; ++k) {
            std::memcpy(ring[size_t(k % kRing)].data(), source.data(), bytes);
            // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * frames * qint64(bytes));
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
}

}  // namespace

// Wall time counts here, because the frames are written by the board's worker and not by the
// benchmark thread.
BENCHMARK(BM_BoardFill)
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyRing)
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
