// The recording engine behind the simulated board at 2048x2048 Mono16, beside its yardsticks in
// the same run: `dd` of the same bytes in 8 MiB blocks with direct I/O to the same file system
// (and a plain write loop of 8 MiB blocks, the only yardstick a tmpfs without direct I/O has),
// and a memcpy of one frame for the writer's processor time.
//
//   BM_RecordingBesideDd        the sustained write rate at the board's fastest period
//                               ("x_dd", goal: at least 0.9)
//   BM_WriterCpuPerFrame        the writer's processor time per frame ("x_memcpy", goal: at
//                               most 1.5)
//   BM_NoDropAtEightTenthsOfDd  30 s at a frame rate of 0.8x dd's byte rate ("dropped", goal:
//                               0). Tens of GB: only with HLD_BENCH_LONG=1 in the environment.
//
// Every file is written under a fresh folder of /var/tmp (the disk) or /dev/shm (tmpfs) and
// removed at once.
#include "PassFolder.h"

#include "device/ImageMemory.h"
#include "device/sim/SimBoard.h"
#include "recording/Recorder.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSide = 2048;
constexpr qint64 kFrameBytes = qint64(kSide) * kSide * 2;
constexpr qint64 kBlock = 8 << 20;  // dd's block

const char* const kFolders[] = {"/var/tmp", "/dev/shm"};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A fresh folder under `parent`, removed with its files.
struct PassFolder : bench::PassFolder {
    explicit PassFolder(const char* parent) : bench::PassFolder(parent, "bench_recording") {}
};

std::uint64_t freeBytes(const char* folder) {
    struct statvfs s {};
    return ::statvfs(folder, &s) == 0 ? std::uint64_t(s.f_bavail) * s.f_frsize : 0;
}

// dd of `bytes` (in whole 8 MiB blocks) with direct I/O into `folder`: bytes per second, or
// nullopt where the file system refuses direct I/O.
std::optional<double> ddRate(const char* folder, qint64 bytes) {
    PassFolder pass(folder);
    const qint64 blocks = std::max<qint64>(1, (bytes + kBlock - 1) / kBlock);
    QProcess dd;
    const auto start = Clock::now();
    dd.start(QStringLiteral("dd"),
             {QStringLiteral("if=/dev/zero"),
              QStringLiteral("of=") + QString::fromStdString(pass.file("dd.bin")),
              QStringLiteral("bs=8M"), QStringLiteral("count=%1").arg(blocks),
              QStringLiteral("oflag=direct")});
    if (!dd.waitForFinished(600000) || dd.exitCode() != 0) {
        return std::nullopt;
    }
    return double(blocks * kBlock) / secondsSince(start);
}

// A plain write loop of 8 MiB blocks from one buffer into `folder`: bytes per second.
double plainWriteRate(const char* folder, qint64 bytes) {
    PassFolder pass(folder);
    static std::vector<std::uint8_t> block(size_t(kBlock), 0x5a);
    const qint64 blocks = std::max<qint64>(1, (bytes + kBlock - 1) / kBlock);
    const auto start = Clock::now();
    const int fd = ::open(pass.file("plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (qint64 i = 0; i < blocks && fd >= 0; ++i) {
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) {
            break;
        }
    }
    ::fdatasync(fd);
    ::close(fd);
    return double(blocks * kBlock) / secondsSince(start);
}

struct Recording {
    RecordingFigures figures;
    bool ok = false;
};

// The simulated board at 2048x2048 Mono16 with a frame every `periodMs` (0: its fastest), a
// ring of `ringFrames`, recorded into `folder` for `seconds` of the board's run.
Recording record(const char* folder, double periodMs, qint32 ringFrames, double seconds) {
    QTemporaryDir inis;
    QString ini = inis.filePath(QStringLiteral("board.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(QStringLiteral("[Image]\nWidth=%1\nHeight=%1\nPixelFormat=Mono16\n"
                              "[Timing]\nFramePeriodMs=%2\n[Pattern]\nKind=bars\nSpeed=8\n")
                   .arg(kSide)
                   .arg(periodMs, 0, 'f', 4)
                   .toLatin1());
    file.close();

    PassFolder pass(folder);
    Recording r;
    SimBoard board;
    ImageMemory ring;
    board.setConfigFilePath(ini);
    board.Open();
    board.BindImageMemory(ring);
    ring.setFrameCount(ringFrames);
    qint32 handle = board.LockImageMemory(ring, nullptr, nullptr, nullptr);
    {
        Recorder recorder(ring, RecordingTarget{pass.path + QStringLiteral("/run.tif")});
        board.StartGrab(handle, 0, true);
        recorder.start(board.runStatistics().firstNumber);
        const auto start = Clock::now();
        while (secondsSince(start) < seconds && !recorder.figures().finished) {
            std::this_thread::sleep_for(20ms);
        }
        board.StopGrab(0);
        r.figures = recorder.finish(board.runStatistics().captured);
        r.ok = r.figures.failure.isEmpty();
    }
    board.UnlockImageMemory(handle);
    board.Close();
    return r;
}

// Args: folder (0: the disk, 1: tmpfs), the board's frame period in ms (0: its fastest, a new
// frame as soon as the last is made; 5: 1.7 GB/s, faster than the disk but not flat out). Each
// iteration records 4 s of the board's run (a ring of 100 frames, as hld42-cli's default
// without a cycle time) and writes the same bytes with dd (direct I/O) and with a plain write
// loop, the recording first in one iteration and last in the next. The time reported is the
// recording's; "x_dd" is its byte rate as a share of dd's (where dd has direct I/O) and
// "x_plain" as a share of the plain loop's.
void BM_RecordingBesideDd(benchmark::State& state) {
    const char* folder = kFolders[state.range(0)];
    const double periodMs = double(state.range(1));
    double recordBytes = 0, recordSeconds = 0;
    double ddSum = 0, plainSum = 0;
    int ddPasses = 0, plainPasses = 0;
    qint64 dropped = 0, written = 0;
    bool recordingFirst = true;
    qint64 lastBytes = 0;
    for (auto _ : state) {
        const auto yardsticks = [&](qint64 bytes) {
            if (const auto dd = ddRate(folder, bytes)) {
                ddSum += *dd;
                ++ddPasses;
            }
            plainSum += plainWriteRate(folder, bytes);
            ++plainPasses;
        };
        if (!recordingFirst) {
            yardsticks(lastBytes);  // the bytes of the recording before
        }
        const Recording r = record(folder, periodMs, 100, 4.0);
        if (!r.ok) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the recording failed: ") + r.figures.failure));
            return;
        }
        state.SetIterationTime(r.figures.seconds);
        recordBytes += double(r.figures.bytesWritten);
        recordSeconds += r.figures.seconds;
        written += r.figures.framesWritten;
        dropped += r.figures.framesDropped;
        if (recordingFirst) {
            yardsticks(r.figures.bytesWritten);
        }
        lastBytes = r.figures.bytesWritten;
        recordingFirst = !recordingFirst;
    }
    const double rate = recordBytes / recordSeconds;
    state.counters["MB_per_s"] = rate / 1e6;
    state.counters["frames_per_s"] = double(written) / recordSeconds;
    state.counters["dropped_share"] = double(dropped) / double(dropped + written);
    if (ddPasses > 0) {
        state.counters["dd_MB_per_s"] = ddSum / ddPasses / 1e6;
        state.counters["x_dd"] = rate / (ddSum / ddPasses);
    }
    state.counters["plain_MB_per_s"] = plainSum / plainPasses / 1e6;
    state.counters["x_plain"] = rate / (plainSum / plainPasses);
    state.SetBytesProcessed(qint64(recordBytes));
}

// The processor time of a memcpy of one frame between two buffers already touched.
double memcpySeconds() {
    static std::vector<std::uint8_t> from(size_t(kFrameBytes), 0x33), to(size_t(kFrameBytes), 0);
    constexpr int kCopies = 20;
    const double start = threadCpuSeconds();
    for (int i = 0; i < kCopies; ++i) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return (threadCpuSeconds() - start) / kCopies;
}

// The processor time of a plain write of one frame's bytes (an 8 MiB block) into `folder`, as
// a write loop of 16 such blocks takes it: on a file system in memory the kernel's own copy.
double plainWriteCpuSeconds(const char* folder) {
    PassFolder pass(folder);
    static std::vector<std::uint8_t> block(size_t(kFrameBytes), 0x5a);
    constexpr int kBlocks = 16;
    const int fd = ::open(pass.file("plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double start = threadCpuSeconds();
    for (int i = 0; i < kBlocks && fd >= 0; ++i) {
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) {
            break;
        }
    }
    const double seconds = threadCpuSeconds() - start;
    ::close(fd);
    return seconds / kBlocks;
}

// Args: folder. 3 s of frames every 30 ms (about 280 MB/s, below the disk's speed): the
// processor time of the writer's and the keeper's threads per frame written, beside a memcpy of
// one frame ("x_memcpy", goal: at most 1.5) and beside a plain write() of the same bytes into
// the same folder ("x_plain_write": what the kernel itself takes there).
void BM_WriterCpuPerFrame(benchmark::State& state) {
    const char* folder = kFolders[state.range(0)];
    double cpu = 0, copy = 0, plain = 0;
    qint64 written = 0;
    for (auto _ : state) {
        const Recording r = record(folder, 30, 64, 3.0);
        if (!r.ok || r.figures.framesWritten == 0) {
            state.SkipWithError("the recording failed");
            return;
        }
        state.SetIterationTime(r.figures.seconds);
        cpu += r.figures.cpuSeconds;
        written += r.figures.framesWritten;
        copy += memcpySeconds();
        plain += plainWriteCpuSeconds(folder);
    }
    const double perFrame = cpu / double(written);
    const double perCopy = copy / double(state.iterations());
    state.counters["writer_cpu_ms_per_frame"] = perFrame * 1e3;
    state.counters["memcpy_cpu_ms"] = perCopy * 1e3;
    state.counters["x_memcpy"] = perFrame / perCopy;
    state.counters["plain_write_cpu_ms"] = plain / double(state.iterations()) * 1e3;
    state.counters["x_plain_write"] = perFrame / (plain / double(state.iterations()));
}

// Args: folder. dd's rate first (2 GiB), then 30 s at a frame period whose byte rate is 0.8x
// that, with a ring of about a second of frames; the files are removed at once. Kept within the
// free space: a folder with less room than the run needs records for less time.
void BM_NoDropAtEightTenthsOfDd(benchmark::State& state) {
    const char* folder = kFolders[state.range(0)];
    for (auto _ : state) {
        const std::optional<double> dd = ddRate(folder, qint64(2) << 30);
        const double yardstick = dd ? *dd : plainWriteRate(folder, qint64(2) << 30);
        const double target = 0.8 * yardstick;
        const double periodMs = double(kFrameBytes) / target * 1e3;
        const double room = double(freeBytes(folder)) * 0.8;
        const double seconds = std::min(30.0, room / target);
        const qint32 ring = qint32(std::max(16.0, std::ceil(1000.0 / periodMs)));
        const Recording r = record(folder, periodMs, ring, seconds);
        if (!r.ok) {
            state.SkipWithError("the recording failed");
            return;
        }
        state.SetIterationTime(r.figures.seconds);
        state.counters["yardstick_MB_per_s"] = yardstick / 1e6;
        state.counters["target_MB_per_s"] = target / 1e6;
        state.counters["MB_per_s"] = r.figures.megabytesPerSecond;
        state.counters["seconds"] = seconds;
        state.counters["frames"] = double(r.figures.framesWritten);
        state.counters["dropped"] = double(r.figures.framesDropped);
    }
}

void folders(benchmark::internal::Benchmark* b) {
    b->ArgNames({"tmpfs"})->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_RecordingBesideDd)
    ->ArgNames({"tmpfs", "period_ms"})
    ->ArgsProduct({{0, 1}, {0, 5}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_WriterCpuPerFrame)->Apply(folders)->Iterations(2);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The long one writes tens of GB: only when asked for.
    if (std::getenv("HLD_BENCH_LONG") != nullptr) {
        // The disk only: on tmpfs the frames would fill the machine's memory.
        benchmark::RegisterBenchmark("BM_NoDropAtEightTenthsOfDd", BM_NoDropAtEightTenthsOfDd)
            ->ArgNames({"tmpfs"})
            ->Arg(0)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
