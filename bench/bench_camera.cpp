// The camera backend on Aravis's in-process fake camera, each figure beside its yardstick in
// the same run: the frame rate through the backend beside a plain Aravis loop that only pops
// and pushes buffers; the backend worker's CPU per frame beside a memcpy of one frame just
// written by another thread (and, to show the cache's share, of a cache-hot one); a
// one-shot beside one frame period; the worker's copy of a deep frame (Mono16 copied, the packed
// formats unpacked) beside a memcpy of the unpacked frame. No network: only the fake interface
// is enabled.
#include <arv.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "device/ImageMemory.h"
#include "device/genicam/GenicamBoard.h"
#include "device/genicam/GenicamFormat.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qint32 kRing = 16;
constexpr qint32 kBuffers = 16;  // the stream's buffers
constexpr qint32 kFramesPerRun = 1000;
constexpr double kFastest = 1000;  // the fake's highest frame rate

void fakeOnly() {
    arv_disable_interface("GigEVision");
    arv_disable_interface("USB3Vision");
    arv_enable_interface("Fake");
}

struct Rig {
    GenicamBoard board;
    ImageMemory memory;
    qint32 handle = 0;
};

const genicam::CameraFormat* cameraFormatNamed(const char* name) {
    for (const genicam::CameraFormat& format : genicam::cameraFormats()) {
        if (qstrcmp(format.name, name) == 0) {
            return &format;
        }
    }
    return nullptr;
}

std::unique_ptr<Rig> openBackend(qint32 width, qint32 height, double fps,
                                 const char* pixelFormat = "Mono8") {
    fakeOnly();
    auto rig = std::make_unique<Rig>();
    GenicamSettings settings;
    settings.camera = QStringLiteral("Fake_1");
    settings.width = width;
    settings.height = height;
    settings.pixelFormat = cameraFormatNamed(pixelFormat);
    settings.buffers = kBuffers;
    rig->board.openWith(settings);
    arv_camera_set_frame_rate(rig->board.camera(), fps, nullptr);
    rig->board.BindImageMemory(rig->memory);
    rig->memory.setFrameCount(kRing);
    rig->handle = rig->board.LockImageMemory(rig->memory, nullptr, nullptr, nullptr);
    rig->board.StartGrab(rig->handle, kRing, false);  // faults the ring's pages in
    return rig;
}

void BM_BackendFrameRate(benchmark::State& state) {
    const auto rig = openBackend(qint32(state.range(0)), qint32(state.range(1)), kFastest);
    for (auto _ : state) {
        rig->board.StartGrab(rig->handle, kFramesPerRun, false);
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kFramesPerRun, benchmark::Counter::kIsRate);
}

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Aravis alone: the same fake, stream and buffers, each buffer popped and pushed straight back.
void BM_PlainAravisLoop(benchmark::State& state) {
    fakeOnly();
    ArvCamera* camera = arv_camera_new("Fake_1", nullptr);
    arv_camera_set_integer(camera, "Width", state.range(0), nullptr);
    arv_camera_set_integer(camera, "Height", state.range(1), nullptr);
    arv_camera_set_frame_rate(camera, kFastest, nullptr);
    ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, nullptr);
    const guint payload = arv_camera_get_payload(camera, nullptr);
    for (int i = 0; i < kBuffers; ++i) {
        arv_stream_push_buffer(stream, arv_buffer_new_allocate(payload));
    }
    arv_camera_start_acquisition(camera, nullptr);
    const qint64 cpuBefore = threadCpuNs();
    for (auto _ : state) {
        for (int k = 0; k < kFramesPerRun;) {
            ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 1000000);
            if (!buffer) {
                state.SkipWithError("the fake sent nothing for a second");
                break;
            }
            k += arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS;
            arv_stream_push_buffer(stream, buffer);
        }
    }
    // What popping and pushing alone cost this thread a frame (the wakeup on Aravis's queue
    // included): the part of the worker's CPU that any consumer of the stream pays.
    state.counters["cpu_us/frame"] =
        double(threadCpuNs() - cpuBefore) / 1e3 / (double(state.iterations()) * kFramesPerRun);
    arv_camera_stop_acquisition(camera, nullptr);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kFramesPerRun, benchmark::Counter::kIsRate);
    g_object_unref(stream);
    g_object_unref(camera);
}

// Nanoseconds on a CPU of the backend's worker thread, from the kernel's schedstat.
std::optional<qint64> workerCpuNs() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "hld42-grab") {
            QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
            if (stat.open(QIODevice::ReadOnly)) {
                return stat.readAll().split(' ').value(0).toLongLong();
            }
        }
    }
    return std::nullopt;
}

// The worker's own CPU for each frame it pops, copies into the ring and pushes back, read
// over a running acquisition.
void BM_BackendCpuPerFrame(benchmark::State& state) {
    const auto rig = openBackend(qint32(state.range(0)), qint32(state.range(1)), kFastest,
                                 state.range(2) == 16 ? "Mono16" : "Mono8");
    rig->board.StartGrab(rig->handle, 0, true);
    // The worker names itself once it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    qint32 captured = 0, second = 0, latest = 0;
    for (auto _ : state) {
        rig->board.GetGrabStatus(captured, second, latest);
        const qint32 before = captured;
        const std::optional<qint64> cpuBefore = workerCpuNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::optional<qint64> cpuAfter = workerCpuNs();
        rig->board.GetGrabStatus(captured, second, latest);
        if (!cpuBefore || !cpuAfter || captured == before) {
            state.SkipWithError("no worker thread or no frames");
            break;
        }
        state.SetIterationTime(double(*cpuAfter - *cpuBefore) / 1e9 / (captured - before));
    }
    rig->board.StopGrab(0);
}

// The yardstick with a cache-hot source: the same frame copied again and again, as no camera
// delivers it. Kept beside the honest one below to show what the cache is worth.
void BM_MemcpyFrame(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0) * state.range(1));
    const std::vector<std::uint8_t> source(bytes, 0x5A);
    std::vector<std::vector<std::uint8_t>> ring(kRing, std::vector<std::uint8_t>(bytes, 1));
    qint64 k = 0;
    for (auto _ : state) {
        std::memcpy(ring[size_t(k++ % kRing)].data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
}

// The yardstick the worker is held to: a memcpy of one frame that another thread has just
// written, as the worker copies each buffer right after Aravis's stream thread filled it on
// another core. A writer fills the next of the stream's buffers while this thread waits for
// it; only the copy into the ring is timed.
void BM_MemcpyFrameJustWritten(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0) * state.range(1));
    std::vector<std::vector<std::uint8_t>> sources(kBuffers, std::vector<std::uint8_t>(bytes, 0));
    std::vector<std::vector<std::uint8_t>> ring(kRing, std::vector<std::uint8_t>(bytes, 1));
    std::atomic<qint64> written{-1};
    std::atomic<qint64> copied{-1};
    std::atomic<bool> done{false};
    // Two different CPUs, so that every copy reads what the other core's cache holds; the
    // benchmark thread gets its own affinity back at the end.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpus.push_back(cpu);
        }
    }
    if (cpus.size() < 2) {
        state.SkipWithError("needs two CPUs");
        return;
    }
    const auto pin = [](int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    };
    pin(cpus[0]);
    // The writer fills frame k once frame k - 1 is copied, so that no write of its own competes
    // with the timed copy.
    std::thread writer([&] {
        pin(cpus[1]);
        for (qint64 k = 0; !done.load(std::memory_order_acquire); ++k) {
            while (copied.load(std::memory_order_acquire) < k - 1) {
                if (done.load(std::memory_order_acquire)) {
                    return;
                }
                std::this_thread::yield();
            }
            std::memset(sources[size_t(k % kBuffers)].data(), int(k & 0xFF), bytes);
            written.store(k, std::memory_order_release);
        }
    });
    qint64 k = 0;
    for (auto _ : state) {
        while (written.load(std::memory_order_acquire) < k) {
            std::this_thread::yield();
        }
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(ring[size_t(k % kRing)].data(), sources[size_t(k % kBuffers)].data(), bytes);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        copied.store(k++, std::memory_order_release);
    }
    done.store(true, std::memory_order_release);
    writer.join();
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
}

// The names of the deep formats the benchmarks below take by index.
constexpr const char* kDeepFormats[] = {"Mono16", "Mono12p", "Mono12Packed", "Mono10p",
                                        "Mono10Packed"};

// The worker's step for one deep frame, as it runs for every buffer: the camera's bytes into
// ring slot k % N under the frame's lock, unpacked where the format is packed. The fake sends
// no packed format, so the camera's frame is a buffer of made-up bytes; each frame of the ring
// is written in turn, as a run writes them.
void BM_WorkerDeepCopy(benchmark::State& state) {
    const genicam::CameraFormat* camera = cameraFormatNamed(kDeepFormats[state.range(0)]);
    const FrameFormat format{qint32(state.range(1)), qint32(state.range(2)), camera->memory};
    const size_t pixels = size_t(format.width) * size_t(format.height);
    std::vector<std::uint8_t> sent(genicam::cameraFrameBytes(*camera, pixels));
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = std::uint8_t(i * 2654435761u >> 13);
    }
    ImageMemory memory;
    memory.bind(format);
    memory.setFrameCount(kRing);
    memory.lock();
    qint64 k = 0;
    for (auto _ : state) {
        memory.writeFrame(qint32(k % kRing), k, [&](std::uint8_t* out) {
            genicam::toMemory(*camera, sent.data(), pixels, out);
        });
        ++k;
        benchmark::ClobberMemory();
    }
    memory.unlock();
    state.SetLabel(camera->name);
    state.counters["MB/s in"] = benchmark::Counter(double(sent.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// One 1Shot at the fake's default pace; the frame period is reported beside it.
void BM_OneShot(benchmark::State& state) {
    const double fps = double(state.range(0));
    const auto rig = openBackend(640, 480, fps);
    for (auto _ : state) {
        rig->board.StartGrab(rig->handle, 1, false);
    }
    state.counters["frame_period_ms"] = 1000.0 / fps;
}

}  // namespace

BENCHMARK(BM_PlainAravisLoop)
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BackendFrameRate)
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BackendCpuPerFrame)
    ->Args({640, 480, 8})
    ->Args({2048, 2048, 8})
    ->Args({2048, 2048, 16})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(4);
// For the deep frames: 2048 x 4096 bytes is one 2048x2048 frame of 16-bit samples.
BENCHMARK(BM_MemcpyFrame)
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Args({2048, 4096})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerDeepCopy)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {2048}, {2048}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrameJustWritten)
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Args({2048, 4096})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_OneShot)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
