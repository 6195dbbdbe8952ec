// What a lock and an unlock of a large memory cost, and what they leave behind.
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/SystemMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Args: frames, side of a square mono frame. Each iteration locks the memory (timed), memsets a
// resident buffer of the same bytes (timed apart), and unlocks (untimed). The time reported is
// the lock's; "x_memset" is lock / memset over the whole run, beside its goal.
void BM_LockBesideMemset(benchmark::State& state) {
    const qint32 frames = qint32(state.range(0));
    const int side = int(state.range(1));
    const size_t bytes = size_t(frames) * size_t(side) * size_t(side);
    std::vector<std::uint8_t> resident(bytes, 1);
    ImageMemory memory(std::make_shared<MemoryBudget>());
    memory.bind(FrameFormat{side, side, PixelFormat::Mono8});
    memory.setFrameCount(frames);
    double lockSeconds = 0;
    double memsetSeconds = 0;
    int value = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::memset(resident.data(), ++value, bytes);
        benchmark::ClobberMemory();
        memsetSeconds += secondsSince(start);

        start = Clock::now();
        memory.lock();
        const double lock = secondsSince(start);
        lockSeconds += lock;
        state.SetIterationTime(lock);
        memory.unlock();
    }
    state.counters["memset_ms"] = memsetSeconds * 1e3 / double(state.iterations());
    state.counters["x_memset"] = lockSeconds / memsetSeconds;
    state.counters["goal_x"] = 1.5;
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
}

// Args: frames, side. One iteration: 20 cycles of lock, a write of every frame, unlock. The
// resident size before the first cycle and after the last, and the growth beside its goal.
void BM_ResidentAfterCycles(benchmark::State& state) {
    const qint32 frames = qint32(state.range(0));
    const int side = int(state.range(1));
    constexpr int kCycles = 20;
    ImageMemory memory(std::make_shared<MemoryBudget>());
    memory.bind(FrameFormat{side, side, PixelFormat::Mono8});
    memory.setFrameCount(frames);
    const size_t frameBytes = size_t(side) * size_t(side);
    const std::uint64_t before = SystemMemory::residentBytes();
    std::uint64_t locked = 0;
    for (auto _ : state) {
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            memory.lock();
            for (qint32 i = 0; i < frames; ++i) {
                memory.writeFrame(i, i, [&](std::uint8_t* p) { std::memset(p, i, frameBytes); });
            }
            locked = std::max(locked, SystemMemory::residentBytes());
            memory.unlock();
        }
    }
    const std::uint64_t after = SystemMemory::residentBytes();
    state.counters["rss_before_MiB"] = double(before) / (1 << 20);
    state.counters["rss_locked_MiB"] = double(locked) / (1 << 20);
    state.counters["rss_after_MiB"] = double(after) / (1 << 20);
    state.counters["growth_pct"] = 100.0 * (double(after) - double(before)) / double(before);
    state.counters["goal_pct"] = 5;
}

}  // namespace

BENCHMARK(BM_LockBesideMemset)
    ->Args({100, 2048})
    ->ArgNames({"frames", "side"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentAfterCycles)
    ->Args({100, 1024})
    ->Args({100, 2048})
    ->ArgNames({"frames", "side"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
