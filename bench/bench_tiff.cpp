// The export of a deep memory: 50 frames of 2048x2048 Mono16, one TIFF file each, beside a
// plain open/write/close loop writing the same number of bytes into as many new files, in the
// same run. Each iteration writes a whole series into an empty folder (the files of the last
// one are removed outside the timing). File writes block in the kernel, so wall time counts.
#include "device/ImageMemory.h"
#include "device/TiffFileAccess.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr int kFrames = 50;

struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char name[] = "/tmp/bench_tiff.XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            std::abort();
        }
        path = name;
    }
    ~ScratchFolder() {
        removeFiles();
        ::rmdir(path.c_str());
    }
    std::string file(int i) const { return path + "/run_01_" + std::to_string(10000 + i) + ".tif"; }
    void removeFiles() const {
        for (int i = 0; i < kFrames; ++i) {
            ::unlink(file(i).c_str());
        }
    }
};

ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

void removeOutsideTiming(benchmark::State& state) {
    state.PauseTiming();
    scratch().removeFiles();
    state.ResumeTiming();
}

// The memory of the series: 50 frames, each of other samples.
ImageMemory& seriesMemory() {
    static ImageMemory memory;
    if (!memory.isLocked()) {
        memory.bind(FrameFormat{kSide, kSide, PixelFormat::Mono16});
        memory.setFrameCount(kFrames);
        memory.lock();
        for (int f = 0; f < kFrames; ++f) {
            memory.writeFrame(f, f, [f](std::uint8_t* p) {
                for (std::int64_t i = 0; i < std::int64_t(kSide) * kSide; ++i) {
                    putSample16(p + 2 * i, std::uint16_t(i * 7 + f));
                }
            });
        }
    }
    return memory;
}

// The size of one file of the series, for the plain loop to write as many bytes.
std::int64_t tiffFileBytes() {
    static const std::int64_t bytes = [] {
        TiffFileAccess writer;
        writer.setFileName(QString::fromStdString(scratch().file(0)));
        seriesMemory().setCurrentFrame(0);
        writer.SaveImage(seriesMemory());
        struct stat info {};
        ::stat(scratch().file(0).c_str(), &info);
        scratch().removeFiles();
        return std::int64_t(info.st_size);
    }();
    return bytes;
}

void BM_SaveTiffSeries(benchmark::State& state) {
    ImageMemory& memory = seriesMemory();
    const std::int64_t fileBytes = tiffFileBytes();
    TiffFileAccess writer;
    for (auto _ : state) {
        removeOutsideTiming(state);
        for (int i = 0; i < kFrames; ++i) {
            writer.setFileName(QString::fromStdString(scratch().file(i)));
            memory.setCurrentFrame(i);
            writer.SaveImage(memory);
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * fileBytes);
}

void BM_RawWriteSeries(benchmark::State& state) {
    const std::int64_t fileBytes = tiffFileBytes();
    const std::vector<std::uint8_t> bytes(size_t(fileBytes), 0x5a);
    for (auto _ : state) {
        removeOutsideTiming(state);
        for (int i = 0; i < kFrames; ++i) {
            const int fd =
                ::open(scratch().file(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
                state.SkipWithError("write failed");
                break;
            }
            ::close(fd);
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * fileBytes);
}

// The plain loop with each frame first copied out of the memory: the least a writer of the
// memory's frames pays, since the plain loop writes from one buffer that the cache holds while
// the 400 MiB of frames are read from memory. The part of the save that is not the format's.
void BM_CopyAndRawWriteSeries(benchmark::State& state) {
    ImageMemory& memory = seriesMemory();
    const std::int64_t fileBytes = tiffFileBytes();
    FrameImage frame;
    const std::vector<std::uint8_t> header(size_t(fileBytes) - size_t(kSide) * kSide * 2, 0);
    for (auto _ : state) {
        removeOutsideTiming(state);
        for (int i = 0; i < kFrames; ++i) {
            memory.setCurrentFrame(i);
            memory.copyCurrentFrame(frame);
            const int fd =
                ::open(scratch().file(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 ||
                ::write(fd, frame.pixels.data(), frame.pixels.size()) !=
                    ssize_t(frame.pixels.size()) ||
                ::write(fd, header.data(), header.size()) != ssize_t(header.size())) {
                state.SkipWithError("write failed");
                break;
            }
            ::close(fd);
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * fileBytes);
}

}  // namespace

// Interleaved, so that both see the same state of the machine's disk and page cache.
BENCHMARK(BM_RawWriteSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SaveTiffSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawWriteSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SaveTiffSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyAndRawWriteSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
