#include "device/BmpFileAccess.h"
#include "device/ImageMemory.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// Arguments: the side of a square mono frame, and whether each file is new (1: the previous
// one is removed outside the timing, as in a frame series) or replaces the previous one (0).
// File writes block in the kernel (page-cache allocation, freeing the replaced file, writeback
// started by ext4 on a replacing rename), so wall time is the figure that counts.

namespace {

// A scratch folder on /tmp, removed with its files at exit.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char name[] = "/tmp/bench_bmp.XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            std::abort();
        }
        path = name;
    }
    ~ScratchFolder() {
        for (const char* file : {"/saved.bmp", "/raw.bin", "/.raw.bin.tmp"}) {
            ::unlink((path + file).c_str());
        }
        ::rmdir(path.c_str());
    }
};

ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

std::int64_t monoFileBytes(int side) {
    return 54 + 1024 + std::int64_t(side) * side;
}

void removeOutsideTiming(benchmark::State& state, const std::string& file) {
    state.PauseTiming();
    ::unlink(file.c_str());
    state.ResumeTiming();
}

void fillMemory(ImageMemory& memory, int side) {
    memory.bind(FrameFormat{side, side, PixelFormat::Mono8});
    memory.setFrameCount(1);
    memory.lock();
    memory.writeFrame(0, 0, [&](std::uint8_t* p) {
        for (std::int64_t i = 0; i < std::int64_t(side) * side; ++i) {
            p[i] = std::uint8_t(i * 7);
        }
    });
}

void BM_SaveImageMono(benchmark::State& state) {
    const int side = int(state.range(0));
    const bool fresh = state.range(1) != 0;
    ImageMemory memory;
    fillMemory(memory, side);
    const std::string file = scratch().path + "/saved.bmp";
    BmpFileAccess writer;
    writer.setFileName(QString::fromStdString(file));
    for (auto _ : state) {
        if (fresh) {
            removeOutsideTiming(state, file);
        }
        writer.SaveImage(memory);
    }
    state.SetBytesProcessed(state.iterations() * monoFileBytes(side));
}

// The reference: the same number of bytes with one write() into a truncated or new file.
void BM_RawWrite(benchmark::State& state) {
    const int side = int(state.range(0));
    const bool fresh = state.range(1) != 0;
    const std::vector<std::uint8_t> bytes(size_t(monoFileBytes(side)), 0x5a);
    const std::string file = scratch().path + "/raw.bin";
    for (auto _ : state) {
        if (fresh) {
            removeOutsideTiming(state, file);
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
            state.SkipWithError("write failed");
            break;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * monoFileBytes(side));
}

// The raw write into a temporary file renamed to the target: the price of the atomic
// replacement alone.
void BM_RawWriteAndRename(benchmark::State& state) {
    const int side = int(state.range(0));
    const bool fresh = state.range(1) != 0;
    const std::vector<std::uint8_t> bytes(size_t(monoFileBytes(side)), 0x5a);
    const std::string file = scratch().path + "/raw.bin";
    const std::string temporary = scratch().path + "/.raw.bin.tmp";
    for (auto _ : state) {
        if (fresh) {
            removeOutsideTiming(state, file);
        }
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
            ::close(fd) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * monoFileBytes(side));
}

// The part of a save that no writer can avoid: taking the frame out of the memory.
void BM_CopyCurrentFrame(benchmark::State& state) {
    const int side = int(state.range(0));
    ImageMemory memory;
    fillMemory(memory, side);
    FrameImage frame;
    for (auto _ : state) {
        memory.copyCurrentFrame(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(side) * side);
}

// Args: side, folder (0: /dev/shm, 1: /var/tmp). A new file per save, beside a raw write() of the
// same bytes into a new file, alternately in the same run; the time reported is the save's, and
// "x_raw" is save / raw write beside its goal.
void BM_SaveBesideRawWrite(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int side = int(state.range(0));
    const std::string folder = state.range(1) == 0 ? "/dev/shm" : "/var/tmp";
    ImageMemory memory;
    fillMemory(memory, side);
    const std::string saved = folder + "/bench_bmp_saved.bmp";
    const std::string raw = folder + "/bench_bmp_raw.bin";
    const std::vector<std::uint8_t> bytes(size_t(monoFileBytes(side)), 0x5a);
    BmpFileAccess writer;
    writer.setFileName(QString::fromStdString(saved));
    double saveSeconds = 0;
    double rawSeconds = 0;
    auto savePass = [&] {
        const auto start = Clock::now();
        writer.SaveImage(memory);
        const double save = std::chrono::duration<double>(Clock::now() - start).count();
        saveSeconds += save;
        state.SetIterationTime(save);
        return true;
    };
    auto rawPass = [&] {
        const auto start = Clock::now();
        const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
            return false;
        }
        ::close(fd);
        rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return true;
    };
    // The two take turns at going first, so that neither always meets the file system just
    // after the removal of both files.
    bool saveFirst = true;
    for (auto _ : state) {
        ::unlink(saved.c_str());
        ::unlink(raw.c_str());
        if (!(saveFirst ? savePass() && rawPass() : rawPass() && savePass())) {
            state.SkipWithError("write failed");
            break;
        }
        saveFirst = !saveFirst;
    }
    ::unlink(saved.c_str());
    ::unlink(raw.c_str());
    state.counters["raw_us"] = rawSeconds * 1e6 / double(state.iterations());
    state.counters["x_raw"] = saveSeconds / rawSeconds;
    state.counters["goal_x"] = 1.2;
}

void fileArguments(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{1024, 2048}, {0, 1}})
        ->ArgNames({"side", "fresh"})
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SaveImageMono)->Apply(fileArguments);
BENCHMARK(BM_RawWrite)->Apply(fileArguments);
BENCHMARK(BM_RawWriteAndRename)->Apply(fileArguments);
BENCHMARK(BM_SaveBesideRawWrite)
    ->ArgsProduct({{2048}, {0, 1}})
    ->ArgNames({"side", "disk"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyCurrentFrame)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
