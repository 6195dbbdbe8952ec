// The save button's whole path (the real window, its BMP writer and the board's memory) beside a
// plain open/write/close loop of the same file bytes and beside QImage::save of the same frames,
// in the same run, on tmpfs and on a disk folder.
#include "BenchRig.h"
#include "PassFolder.h"

#include "device/BmpEncoder.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The folders the files go to: tmpfs, and a folder on the disk.
const char* const kFolders[] = {"/dev/shm", "/var/tmp"};

// An empty folder under `parent` for one pass, removed with its files.
struct PassFolder : bench::PassFolder {
    explicit PassFolder(const char* parent) : bench::PassFolder(parent, "bench_export") {}
};

// The frames of the memory of slot 0 as the writer would store them: each one's whole file.
std::vector<std::vector<std::uint8_t>> fileImages(ZelImageMemory& memory, qint32 frames) {
    std::vector<std::vector<std::uint8_t>> files;
    FrameImage frame;
    for (qint32 i = 0; i < frames; ++i) {
        memory.setCurrentFrame(i);
        memory.copyCurrentFrame(frame);
        const auto layout = BmpEncoder::layoutFor(frame.format);
        std::vector<std::uint8_t> bytes(layout->fileBytes);
        BmpEncoder::writeHeader(frame.format, *layout, bytes.data());
        BmpEncoder::writePixels(frame, *layout, bytes.data() + layout->pixelOffset);
        files.push_back(std::move(bytes));
    }
    memory.setCurrentFrame(0);
    return files;
}

std::vector<QImage> qimages(ZelImageMemory& memory, qint32 frames) {
    std::vector<QImage> images;
    FrameImage frame;
    for (qint32 i = 0; i < frames; ++i) {
        memory.setCurrentFrame(i);
        memory.copyCurrentFrame(frame);
        const bool rgb = frame.format.pixelFormat == PixelFormat::Rgb24;
        images.push_back(QImage(frame.pixels.data(), frame.format.width, frame.format.height,
                                frame.format.stride(),
                                rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8)
                             .copy());
    }
    memory.setCurrentFrame(0);
    return images;
}

// Args: frames, width, height, Rgb24 (1) or Mono8 (0), folder (0: /dev/shm, 1: /var/tmp).
// Each iteration runs the three writers one after the other, each into a fresh folder; the time
// reported is the export's. "x_plain" is the export's speed as a share of the plain loop's
// (goal: at least 0.9), "x_qimage" how many times faster than QImage::save it is (goal: above 1).
void BM_ExportBesidePlainWrite(benchmark::State& state) {
    const qint32 frames = qint32(state.range(0));
    const int width = int(state.range(1));
    const int height = int(state.range(2));
    const bool rgb = state.range(3) != 0;
    const char* folder = kFolders[state.range(4)];
    bench::BoardWindow rig(QStringLiteral("export.ini"), width, height, 0,
                           rgb ? QStringLiteral("Rgb24") : QStringLiteral("Mono8"));
    if (!rig.window) {
        state.SkipWithError("no configuration file");
        return;
    }
    rig.lock(frames);
    rig.startRun(frames);
    QElapsedTimer waited;
    waited.start();
    while (rig.running() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (rig.running() || !rig.quiet()) {
        state.SkipWithError("the run did not end cleanly");
        return;
    }
    ZelImageMemory& memory = rig.window->objImageMemory()(0);
    const auto files = fileImages(memory, frames);
    const auto images = qimages(memory, frames);

    double exportSeconds = 0;
    double plainSeconds = 0;
    double qimageSeconds = 0;
    // The three passes take turns at going first, so that none always meets the file system
    // just after the removal of another's files.
    auto exportPass = [&] {
        PassFolder pass(folder);
        rig.saveDialog->path = pass.path + QStringLiteral("/run.bmp");
        const auto start = Clock::now();
        rig.click("cmdSaveImage");
        const double seconds = secondsSince(start);
        exportSeconds += seconds;
        state.SetIterationTime(seconds);
        return pass.files() == frames && rig.quiet();
    };
    auto plainPass = [&] {
        PassFolder pass(folder);
        const std::string base = pass.path.toStdString() + "/plain_";
        const auto start = Clock::now();
        for (qint32 i = 0; i < frames; ++i) {
            const std::string name = base + std::to_string(i) + ".bmp";
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            const auto& bytes = files[size_t(i)];
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
                return false;
            }
            ::close(fd);
        }
        plainSeconds += secondsSince(start);
        return true;
    };
    auto qimagePass = [&] {
        PassFolder pass(folder);
        const QString base = pass.path + QStringLiteral("/qimage_");
        const auto start = Clock::now();
        for (qint32 i = 0; i < frames; ++i) {
            if (!images[size_t(i)].save(base + QString::number(i) + QStringLiteral(".bmp"),
                                        "BMP")) {
                return false;
            }
        }
        qimageSeconds += secondsSince(start);
        return true;
    };
    const std::function<bool()> passes[] = {exportPass, plainPass, qimagePass};
    int first = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            if (!passes[(first + k) % 3]()) {
                state.SkipWithError("a pass did not write every frame");
                return;
            }
        }
        first = (first + 1) % 3;
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = plainSeconds * 1e3 / n;
    state.counters["qimage_ms"] = qimageSeconds * 1e3 / n;
    state.counters["x_plain"] = plainSeconds / exportSeconds;
    state.counters["x_qimage"] = qimageSeconds / exportSeconds;
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(files.size()) *
                            qint64(files.front().size()));
}

void exportArguments(benchmark::internal::Benchmark* b) {
    for (int folder : {0, 1}) {
        b->Args({200, 1024, 1024, 0, folder});
        b->Args({50, 2048, 2048, 0, folder});
        b->Args({50, 640, 480, 1, folder});
    }
    b->ArgNames({"frames", "width", "height", "rgb", "disk"})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
}

}  // namespace

BENCHMARK(BM_ExportBesidePlainWrite)->Apply(exportArguments);

int main(int argc, char** argv) {
    return bench::runWithWidgets(argc, argv);
}
