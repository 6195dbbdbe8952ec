// A long continuous run on the real window and the real board: 100 000 frames of 640x480 at a
// frame period of 1 ms, polled by the window's own 10 ms timer in the Qt event loop, with the
// latest frame shown on every tick. It reports what the operator would notice over a long run:
// frames lost by the count, ticks that came late, and memory that grows.
#include "BenchRig.h"

#include "device/sim/TestPattern.h"

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

constexpr qint32 kFrames = 100000;
constexpr qint32 kRing = 16;
constexpr qint64 kLateGapMs = 20;  // a 10 ms tick that comes more than 10 ms after its due time

// Resident memory of the process in KiB, from /proc/self/status.
qint64 residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// What the ticks of one run did, seen right after each of the window's own ticks.
struct TickWatch {
    qint64 ticks = 0;
    qint64 late = 0;
    qint64 maxGapMs = 0;
    qint64 framesShown = 0;  // distinct frame numbers the display showed
    qint64 backwards = 0;    // a shown frame older than the one before: never expected
    std::optional<qint64> lastShown;
    QElapsedTimer sinceLastTick;
};

// The window on the real board at 640x480 and 1 ms a frame.
struct Rig : bench::BoardWindow {
    Rig() : BoardWindow(QStringLiteral("soak.ini"), 640, 480, 1) {}

    // Locks the ring; false when the board did not open or the memory did not lock.
    bool open() {
        if (!window) {
            return false;
        }
        lock(kRing);
        return quiet() && window->state().bVideoOpen != kFalse;
    }

    // Starts a run with the start button and runs the event loop until the run ends by itself
    // (or the deadline passes). False when the run did not start or did not end.
    bool run(qint32 frames, int deadlineMs, TickWatch* watch) {
        startRun(frames);
        if (!running()) {
            return false;
        }
        QEventLoop loop;
        bool ended = false;
        if (watch) {
            watch->sinceLastTick.start();
        }
        // Connected after the window's own handler, so it sees what the tick just did.
        const QMetaObject::Connection after =
            QObject::connect(&window->timer1(), &QTimer::timeout, &loop, [&] {
                if (watch) {
                    const qint64 gap = watch->sinceLastTick.restart();
                    ++watch->ticks;
                    watch->late += gap > kLateGapMs;
                    watch->maxGapMs = std::max(watch->maxGapMs, gap);
                    if (const std::optional<qint64> shown = readFrameNumber(display->shownFrame());
                        shown && shown != watch->lastShown) {
                        ++watch->framesShown;
                        watch->backwards += watch->lastShown && *shown < *watch->lastShown;
                        watch->lastShown = shown;
                    }
                }
                if (!running()) {
                    ended = true;
                    loop.quit();
                }
            });
        QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(after);
        return ended;
    }
};

void BM_SoakContinuousRun(benchmark::State& state) {
    Rig rig;
    if (!rig.open()) {
        state.SkipWithError("the board did not open or the memory did not lock");
        return;
    }
    // A short run first: the ring's pages and the display's buffer are in use before the
    // memory is measured, so only growth during the long run counts.
    if (!rig.run(2 * kRing, 10000, nullptr)) {
        state.SkipWithError("the warm-up run did not end");
        return;
    }
    TickWatch watch;
    qint64 rssBefore = 0;
    qint64 rssAfter = 0;
    bool ended = false;
    for (auto _ : state) {
        rssBefore = residentKib();
        ended = rig.run(kFrames, 600000, &watch);
        rssAfter = residentKib();
    }
    qint32 captured = 0;
    qint32 requested = 0;
    qint32 latest = 0;
    rig.board->GetGrabStatus(captured, requested, latest);

    state.counters["frames_captured"] = captured;
    state.counters["frames_counted"] =
        rig.window->findChild<QLabel*>(QStringLiteral("lbTotalCount"))->text().toDouble();
    state.counters["frames_shown"] = double(watch.framesShown);
    state.counters["shown_backwards"] = double(watch.backwards);
    state.counters["ticks"] = double(watch.ticks);
    state.counters["ticks_late"] = double(watch.late);
    state.counters["max_tick_gap_ms"] = double(watch.maxGapMs);
    state.counters["rss_before_kib"] = double(rssBefore);
    state.counters["rss_after_kib"] = double(rssAfter);
    state.counters["rss_growth_kib"] = double(rssAfter - rssBefore);
    if (!ended) {
        state.SkipWithError("the run did not end by itself before the deadline");
    } else if (captured != kFrames || !rig.quiet()) {
        state.SkipWithError("the run lost frames or reported an error");
    }
}
BENCHMARK(BM_SoakContinuousRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithWidgets(argc, argv);
}
