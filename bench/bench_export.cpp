// The save button's whole path (the real window, its file writer with its pool of writers, and
// the board's memory) beside the same export with one writer, a plain single-threaded
// open/write/close loop of each frame's own file bytes and QImage::save of the same frames, in
// the same run, on tmpfs and on a disk folder.
#include "BenchRig.h"
#include "PassFolder.h"

#include "device/BmpEncoder.h"
#include "device/ImageFileAccess.h"
#include "device/TiffFileAccess.h"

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
    QTemporaryDir scratch;
    for (qint32 i = 0; i < frames; ++i) {
        memory.setCurrentFrame(i);
        memory.copyCurrentFrame(frame);
        if (isDeepMono(frame.format.pixelFormat)) {
            // The TIFF file as the writer makes it, read back.
            TiffFileAccess tiff;
            const QString name = scratch.filePath(QStringLiteral("frame.tif"));
            tiff.setFileName(name);
            tiff.SaveImage(memory);
            QFile file(name);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            files.emplace_back(bytes.begin(), bytes.end());
            continue;
        }
        const auto layout = BmpEncoder::layoutFor(frame.format);
        std::vector<std::uint8_t> bytes(layout->fileBytes);
        BmpEncoder::writeHeader(frame.format, *layout, bytes.data());
        BmpEncoder::writePixels(frame, *layout, bytes.data() + layout->pixelOffset);
        files.push_back(std::move(bytes));
    }
    memory.setCurrentFrame(0);
    return files;
}

// The window's file writer: the real one with its pool of writers, or with one writer.
class EitherWriter : public ZelFileAccess {
  public:
    void setFileName(const QString& fileName) override { current->setFileName(fileName); }
    void SaveImage(ZelImageMemory& memory) override { current->SaveImage(memory); }
    void beginSeries() override { current->beginSeries(); }
    void endSeries() override { current->endSeries(); }

    ImageFileAccess pool;
    ImageFileAccess one{1};
    ImageFileAccess* current = &pool;
};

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

const char* const kPixelFormats[] = {"Mono8", "Rgb24", "Mono16"};

// Args: frames, width, height, pixel format (0: Mono8, 1: Rgb24, 2: Mono16, a TIFF series),
// folder (0: /dev/shm, 1: /var/tmp). Each iteration runs the four writers one after the other,
// each into a fresh folder; the time reported is the export's with its pool. "x_plain" is its
// speed as a multiple of the plain loop's (goal: at least 1.5), "x_qimage" of QImage::save's
// (goal: above 1; none for TIFF), "x_plain_one" the export's with one writer beside the plain
// loop, "writers" the pool's size.
void BM_ExportBesidePlainWrite(benchmark::State& state) {
    const qint32 frames = qint32(state.range(0));
    const int width = int(state.range(1));
    const int height = int(state.range(2));
    const char* pixelFormat = kPixelFormats[state.range(3)];
    const bool tiff = state.range(3) == 2;
    const char* folder = kFolders[state.range(4)];
    auto writers = std::make_unique<EitherWriter>();
    EitherWriter& writer = *writers;
    bench::BoardWindow rig(QStringLiteral("export.ini"), width, height, 0,
                           QString::fromLatin1(pixelFormat), std::move(writers));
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
    const auto images = tiff ? std::vector<QImage>{} : qimages(memory, frames);
    const QString extension = tiff ? QStringLiteral("tif") : QStringLiteral("bmp");

    double exportSeconds = 0;
    double oneSeconds = 0;
    double plainSeconds = 0;
    double qimageSeconds = 0;
    const auto exportWith = [&](ImageFileAccess& access, double& total, bool reported) {
        PassFolder pass(folder);
        writer.current = &access;
        rig.saveDialog->path = pass.path + QStringLiteral("/run.") + extension;
        const auto start = Clock::now();
        rig.click("cmdSaveImage");
        const double seconds = secondsSince(start);
        total += seconds;
        if (reported) {
            state.SetIterationTime(seconds);
        }
        return pass.files() == frames && rig.quiet();
    };
    auto exportPass = [&] { return exportWith(writer.pool, exportSeconds, true); };
    auto onePass = [&] { return exportWith(writer.one, oneSeconds, false); };
    auto plainPass = [&] {
        PassFolder pass(folder);
        const std::string base = pass.path.toStdString() + "/plain_";
        const auto start = Clock::now();
        for (qint32 i = 0; i < frames; ++i) {
            const std::string name = base + std::to_string(i) + "." + extension.toStdString();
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
        if (tiff) {
            return true;
        }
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
    // The passes take turns at going first, so that none always meets the file system just
    // after the removal of another's files.
    const std::function<bool()> passes[] = {exportPass, onePass, plainPass, qimagePass};
    constexpr int kPasses = 4;
    int first = 0;
    for (auto _ : state) {
        for (int k = 0; k < kPasses; ++k) {
            if (!passes[(first + k) % kPasses]()) {
                state.SkipWithError("a pass did not write every frame");
                return;
            }
        }
        first = (first + 1) % kPasses;
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = plainSeconds * 1e3 / n;
    state.counters["one_ms"] = oneSeconds * 1e3 / n;
    state.counters["x_plain"] = plainSeconds / exportSeconds;
    state.counters["x_plain_one"] = plainSeconds / oneSeconds;
    if (!tiff) {
        state.counters["qimage_ms"] = qimageSeconds * 1e3 / n;
        state.counters["x_qimage"] = qimageSeconds / exportSeconds;
    }
    state.counters["writers"] = writer.pool.writers();
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(files.size()) *
                            qint64(files.front().size()));
}

void exportArguments(benchmark::internal::Benchmark* b) {
    for (int folder : {0, 1}) {
        b->Args({200, 1024, 1024, 0, folder});
        b->Args({50, 2048, 2048, 0, folder});
        b->Args({50, 640, 480, 1, folder});
        b->Args({50, 2048, 2048, 2, folder});
    }
    b->ArgNames({"frames", "width", "height", "format", "disk"})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
}

}  // namespace

BENCHMARK(BM_ExportBesidePlainWrite)->Apply(exportArguments);

int main(int argc, char** argv) {
    return bench::runWithWidgets(argc, argv);
}
