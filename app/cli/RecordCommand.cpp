/*
 * Runs one recording, from opening the device to the exit code. runRecord locks a ring of frames
 * for the board, builds the Recorder on it, starts the board and then the Recorder, and polls both
 * every 20 ms until the frames are done, something fails or a signal comes. It then stops the
 * board before it finishes the Recorder, because the final captured count is what finish() needs.
 * The JSON summary is printed for every run that got as far as this loop, failed or not.
 */
#include "RecordCommand.h"

#include "device/BoardCore.h"
#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/ZelError.h"
#include "recording/OutputFile.h"
#include "recording/Recorder.h"

#include <unistd.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Number of the last stop signal, 0 while none has come. The handler does nothing but this store,
// since very little else is allowed inside a signal handler; the loop in runRecord acts on it.
std::atomic<int> stopSignal{0};

extern "C" void onStopSignal(int signal) {
    stopSignal.store(signal);
}

// SIGINT and SIGTERM end the recording cleanly instead of the process.
void catchStopSignals() {
    // The zeroed flags leave the handler installed after its first use, so a second Ctrl+C stores
    // the number again and does not kill the process during the finish.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void say(const QString& text) {
    std::fputs(qPrintable(QStringLiteral("hld42-cli: ") + text + u'\n'), stderr);
}

void sayDeviceError(const ZelError& error) {
    say(QStringLiteral("error %1: %2").arg(error.code()).arg(error.description()));
}

// The one progress line, rewritten in place.
class Progress {
  public:
    explicit Progress(bool shown) : shown_(shown) {}
    void show(const RecordingFigures& f) {
        // The loop calls this about every 20 ms, so roughly one call in thirteen gets through.
        if (!shown_ || Clock::now() - last_ < 250ms) {
            return;
        }
        last_ = Clock::now();
        // "\r" goes back to the start of the line, and the trailing blanks cover leftovers of a
        // longer one.
        std::fprintf(stderr, "\r%lld frames  %.1f MB/s  %lld dropped   ",
                     static_cast<long long>(f.framesWritten), f.megabytesPerSecond,
                     static_cast<long long>(f.framesDropped));
        std::fflush(stderr);
        written_ = true;
    }
    void end() {
        if (written_) {
            std::fputs("\n", stderr);
        }
    }

  private:
    bool shown_;
    bool written_ = false;
    Clock::time_point last_{};
};

// The board, its ring and the run, closed in that order whatever way the recording ends.
class Device {
  public:
    // Each step has its own try block: an exception leaving a destructor would end the program,
    // and a failed stop must not keep the ring from being unlocked or the board from being closed.
    ~Device() {
        if (running_) {
            try {
                board_.StopGrab(0);
            } catch (const ZelError&) {
            }
        }
        if (handle_) {
            try {
                board_.UnlockImageMemory(*handle_);
            } catch (const ZelError&) {
            }
        }
        try {
            board_.Close();
        } catch (const ZelError&) {
        }
    }

    // As the window opens a board: the file's backend, its strict reader, the board type.
    void open(QString config) {
        board_.setConfigFilePath(config);
        board_.Open();
        qint32 type = 0;
        board_.GetBoardType(type);
        if (type != kBoardTypeHld42) {
            throw ZelError(ZelCode::kBadArgument,
                           QStringLiteral("the board of %1 is not an HLD42 (board type %2)")
                               .arg(config)
                               .arg(type));
        }
        board_.BindImageMemory(ring_);
    }

    // Locks the ring: `frames`, or the default ring of the board's frame rate and the budget.
    qint32 lock(std::optional<qint32> frames) {
        // At least 1, so that a format without a frame size cannot cause a division by zero below.
        const qint64 frameBytes = std::max<qint64>(ring_.format().frameBytes(), 1);
        const qint32 count =
            frames ? *frames
                   : defaultRingFrames(board_.settings().cycleFrameRate(),
                                       qint64(budget_->free() / std::uint64_t(frameBytes)));
        ring_.setFrameCount(count);
        handle_ = board_.LockImageMemory(ring_, nullptr, nullptr, nullptr);
        return count;
    }

    void start(qint64 frames) {
        qint32 handle = *handle_;
        // The parser caps --frames at the qint32 maximum, so the cast loses nothing.
        board_.StartGrab(handle, qint32(frames), true);
        running_ = true;
    }
    // Raises the run's fault, if it has one.
    void checkRun() {
        // Called for its exception alone; the three counts are dropped.
        qint32 captured = 0, missed = 0, latest = 0;
        board_.GetGrabStatus(captured, missed, latest);
    }
    void stop() {
        // Cleared before the call, so that the destructor does not stop the board a second time
        // when StopGrab throws.
        running_ = false;
        board_.StopGrab(0);
    }

    BoardCore& board() { return board_; }
    const ImageMemory& ring() const { return ring_; }

  private:
    // The ring locks from a budget as the window's memories do, and outlives the board's runs.
    std::shared_ptr<MemoryBudget> budget_ = std::make_shared<MemoryBudget>();
    // The member order matters: budget_ must exist before the ring is built from it, and board_ is
    // destroyed before the ring.
    ImageMemory ring_{budget_};
    BoardCore board_;
    // Empty until the lock succeeds, which tells the destructor whether there is anything to
    // unlock; start() needs it set.
    std::optional<qint32> handle_;
    bool running_ = false;
};

QJsonObject summary(const RecordingFigures& f, const RunStatistics& run, const RecordingTarget& t,
                    qint32 ringFrames, bool direct, int signal) {
    QJsonObject o;
    o[QLatin1StringView("frames_written")] = f.framesWritten;
    o[QLatin1StringView("frames_dropped")] = f.framesDropped;
    o[QLatin1StringView("frames_incomplete")] = run.incomplete;
    o[QLatin1StringView("frames_lost")] = run.lost;
    o[QLatin1StringView("bytes_written")] = f.bytesWritten;
    o[QLatin1StringView("seconds")] = std::round(f.seconds * 1000) / 1000;
    o[QLatin1StringView("megabytes_per_second")] = std::round(f.megabytesPerSecond * 10) / 10;
    o[QLatin1StringView("output")] = t.tiffPath;
    o[QLatin1StringView("metadata")] = t.tablePath();
    o[QLatin1StringView("ring_frames")] = ringFrames;
    o[QLatin1StringView("direct_io")] = direct;
    o[QLatin1StringView("stopped_by_signal")] = signal != 0;
    if (!f.failure.isEmpty()) {
        o[QLatin1StringView("failure")] = f.failure;
    }
    return o;
}
}  // namespace

qint32 defaultRingFrames(double frameRate, qint64 fitting) {
    const double rate = frameRate > 0 ? frameRate : kAssumedFrameRate;
    qint64 frames = std::max<qint64>(kMinRingFrames, qint64(std::ceil(rate)));
    // At 29.97 frames a second the ring wants 30 frames, at 5 it wants 16. If it wants 100 and 50
    // fit, it gets 50; if only 10 fit it stays at 100, and the lock call has to deal with the
    // shortage.
    if (frames > fitting && fitting >= kMinRingFrames) {
        frames = fitting;
    }
    return qint32(std::min<qint64>(frames, std::numeric_limits<qint32>::max()));
}

int runRecord(const CliCommand& command) {
    const RecordingTarget target{command.output, command.overwrite};
    // Done before the device is touched, and for both files, so a refused command leaves nothing
    // behind.
    if (!command.overwrite) {
        for (const QString& path : {target.tiffPath, target.tablePath()}) {
            if (pathExists(path)) {
                say(QStringLiteral("%1 exists; --overwrite replaces it").arg(path));
                std::fputs(qPrintable(usageSummary()), stderr);
                return CliExit::kUsage;
            }
        }
    }
    catchStopSignals();

    Device device;
    qint32 ringFrames = 0;
    try {
        device.open(command.config);
        ringFrames = device.lock(command.memory);
    } catch (const ZelError& error) {
        sayDeviceError(error);
        return CliExit::kDevice;
    }

    // Built before the board starts, so a failure here costs no frames. Declared after device, so
    // it is destroyed while the ring still exists.
    std::optional<Recorder> recorder;
    try {
        recorder.emplace(device.ring(), target);
    } catch (const RecordingFailure& failure) {
        say(failure.reason());
        return CliExit::kWrite;
    }

    std::optional<ZelError> deviceError;
    try {
        device.start(command.frames);
    } catch (const ZelError& error) {
        sayDeviceError(error);
        recorder->abort();
        return CliExit::kDevice;
    }
    BoardCore& board = device.board();
    // Follows device.start() because the number of the run's first frame is read from the started
    // run.
    recorder->start(board.runStatistics().firstNumber, command.frames);

    Progress progress(!command.quiet && ::isatty(STDERR_FILENO));
    for (;;) {
        std::this_thread::sleep_for(20ms);
        if (stopSignal.load() != 0) {
            break;
        }
        const RecordingFigures figures = recorder->figures();
        progress.show(figures);
        if (figures.finished) {
            break;  // all frames taken, or the disk failed
        }
        // Read before checkRun(): a run seen as over is then still checked once after its end. The
        // other way round, a fault arising between the two calls would end the loop unnoticed.
        const bool over = !board.runStatistics().running;
        try {
            device.checkRun();
        } catch (const ZelError& error) {
            deviceError = error;
            break;
        }
        if (over) {
            break;
        }
    }
    try {
        device.stop();
    } catch (const ZelError& error) {
        // The error that ended the loop is kept, as a failing stop may only be its consequence.
        if (!deviceError) {
            deviceError = error;
        }
    }
    const RunStatistics run = board.runStatistics();
    const RecordingFigures figures = recorder->finish(run.captured);
    progress.end();

    // Read again here, so a signal that arrives while the recorder finishes is reported as well.
    const int signal = stopSignal.load();
    std::fputs(
        QJsonDocument(summary(figures, run, target, ringFrames, recorder->isDirect(), signal))
            .toJson(QJsonDocument::Compact)
            .append('\n')
            .constData(),
        stdout);
    std::fflush(stdout);

    // The first match decides the exit code: a write failure outranks a device error, and both
    // outrank missing frames.
    if (!figures.failure.isEmpty()) {
        say(figures.failure);
        return CliExit::kWrite;
    }
    if (deviceError) {
        sayDeviceError(*deviceError);
        return CliExit::kDevice;
    }
    // With 100 frames asked for and 60 written before a signal, this gives kFramesMissing even if
    // none was dropped; a request of 0 has no target to fall short of.
    const bool short_ = command.frames > 0 && figures.framesWritten < command.frames;
    if (figures.framesDropped > 0 || run.incomplete > 0 || run.lost > 0 || short_) {
        return CliExit::kFramesMissing;
    }
    return CliExit::kDone;
}
