// One tick of a continuous acquisition on the real window and the real board: the status, the
// display of the latest frame with its copy, the count label and the activity test; beside a
// bare memcpy of one frame, the reference the tick is held to.
#include "BenchRig.h"

#include <benchmark/benchmark.h>
#include <QCheckBox>
#include <QTimer>

namespace {

// The window on the real board, a memory of 16 frames locked, a run going at 20 ms a frame.
struct Rig : bench::BoardWindow {
    Rig(int width, int height, const char* pixelFormat = "Mono8")
        : BoardWindow(QStringLiteral("tick.ini"), width, height, 20, pixelFormat) {}

    bool start() {
        if (!window) {
            return false;
        }
        lock(16);
        startRun(0);
        // The test calls the tick itself; the window's own timer stays out of the way.
        window->timer1().stop();
        return quiet() && running();
    }
};

// Args: width, height, "Not disp" (0 or 1), 16 for Mono16 frames (else Mono8).
void BM_Tick(benchmark::State& state) {
    const bool deep = state.range(3) == 16;
    Rig rig(int(state.range(0)), int(state.range(1)), deep ? "Mono16" : "Mono8");
    if (!rig.start()) {
        state.SkipWithError("the run did not start");
        return;
    }
    rig.window->findChild<QCheckBox*>(QStringLiteral("chkNotDisp"))
        ->setChecked(state.range(2) != 0);
    for (auto _ : state) {
        rig.window->onTimer1Timer();
    }
    if (!rig.quiet() || !rig.running()) {
        state.SkipWithError("the run ended during the measurement");
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0) * state.range(1) *
                            (deep ? 2 : 1));
}
BENCHMARK(BM_Tick)
    ->Args({640, 480, 0, 8})
    ->Args({2048, 2048, 0, 8})
    ->Args({4096, 4096, 0, 8})
    ->Args({2048, 2048, 1, 8})
    ->Args({2048, 2048, 0, 16})
    ->Unit(benchmark::kMicrosecond);

// Args: width, height.
void BM_MemcpyOneFrame(benchmark::State& state) {
    bench::copyOneFrame(state);
}
BENCHMARK(BM_MemcpyOneFrame)->Apply(bench::frameSizes)->Unit(benchmark::kMicrosecond);

// The reference of a Mono16 tick: one memcpy of a frame of 16-bit samples.
void BM_MemcpyOneFrame16(benchmark::State& state) {
    bench::copyOneFrame(state, 2);
}
BENCHMARK(BM_MemcpyOneFrame16)->Args({2048, 2048})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithWidgets(argc, argv);
}
