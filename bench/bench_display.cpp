// The display's two costs on the 10 ms tick of a continuous acquisition: taking the copy of a
// frame (Display) and painting the visible part of it.
#include "BenchRig.h"

#include <benchmark/benchmark.h>
#include <QPainter>
#include <vector>

namespace {
constexpr QSize kViewport(800, 700);

// A memory of one frame with a pattern in it, shown by a display of the viewport's size.
struct Rig {
    ImageMemory memory;
    DisplayWidget display;

    Rig(int width, int height, PixelFormat format = PixelFormat::Mono8) {
        memory.bind(FrameFormat{width, height, format});
        memory.setFrameCount(1);
        memory.lock();
        memory.writeFrame(0, 1, [width, height, format](std::uint8_t* p) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (format == PixelFormat::Mono16) {
                        putSample16(p, std::uint16_t(x * 31 + y * 17));
                        p += 2;
                    } else {
                        *p++ = std::uint8_t(x ^ y);
                    }
                }
            }
        });
        display.resize(kViewport);
        display.show();
        display.Initialize();
        display.Display(memory);
        QCoreApplication::processEvents();
    }
};

// Args: width, height.
void BM_MemcpyFrame(benchmark::State& state) {
    bench::copyOneFrame(state);
}
BENCHMARK(BM_MemcpyFrame)->Apply(bench::frameSizes)->Unit(benchmark::kMicrosecond);

// Copy into the shown buffer and ask for a repaint; the repaint itself is BM_Paint.
void BM_Display(benchmark::State& state) {
    Rig rig(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        rig.display.Display(rig.memory);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0) * state.range(1));
}
BENCHMARK(BM_Display)->Apply(bench::frameSizes)->Unit(benchmark::kMicrosecond);

// Args: width, height.
void BM_MemcpyFrame16(benchmark::State& state) {
    bench::copyOneFrame(state, 2);
}
BENCHMARK(BM_MemcpyFrame16)->Apply(bench::frameSizes)->Unit(benchmark::kMicrosecond);

// A Mono16 frame: the copy and its mapping to the shown 8 bits. Args: width, height, window
// (0: the full range, mapped by shift; 1: a window of 1000 values, mapped by table).
void BM_DisplayMono16(benchmark::State& state) {
    Rig rig(int(state.range(0)), int(state.range(1)), PixelFormat::Mono16);
    if (state.range(2) != 0) {
        rig.display.setWindow(SampleWindow(20000, 20999));
    }
    for (auto _ : state) {
        rig.display.Display(rig.memory);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0) * state.range(1) * 2);
}
BENCHMARK(BM_DisplayMono16)
    ->Args({640, 480, 0})
    ->Args({2048, 2048, 0})
    ->Args({4096, 4096, 0})
    ->Args({2048, 2048, 1})
    ->Unit(benchmark::kMicrosecond);

// Args: frame side, zoom in percent, A-scope on.
void BM_Paint(benchmark::State& state) {
    Rig rig(int(state.range(0)), int(state.range(0)));
    rig.display.setZoom(double(state.range(1)) / 100.0);
    rig.display.setAScope(qint32(state.range(2)));
    QImage target(kViewport, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        rig.display.paintFrame(painter, target.rect());
    }
    benchmark::DoNotOptimize(target.constBits());
}
BENCHMARK(BM_Paint)
    ->Args({2048, 25, 0})
    ->Args({2048, 100, 0})
    ->Args({2048, 400, 0})
    ->Args({4096, 25, 0})
    ->Args({4096, 100, 0})
    ->Args({2048, 25, 1})
    ->Args({2048, 100, 1})
    ->Args({2048, 400, 1})
    ->Args({4096, 25, 1})
    ->Unit(benchmark::kMicrosecond);

// For comparison only: what smoothing a reduced frame would cost.
void BM_PaintSmoothReference(benchmark::State& state) {
    const int side = int(state.range(0));
    std::vector<std::uint8_t> pixels(size_t(side) * size_t(side), 90);
    const QImage image(pixels.data(), side, side, side, QImage::Format_Grayscale8);
    const double zoom = double(state.range(1)) / 100.0;
    QImage target(kViewport, QImage::Format_RGB32);
    const QRectF source(0, 0, kViewport.width() / zoom, kViewport.height() / zoom);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(target.rect()), image, source & QRectF(image.rect()));
    }
    benchmark::DoNotOptimize(target.constBits());
}
BENCHMARK(BM_PaintSmoothReference)->Args({4096, 25})->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) {
    return bench::runWithWidgets(argc, argv);
}
