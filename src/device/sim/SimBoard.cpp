/*
 * Runs the capture control on top of simulated settings. Open loads them, BindImageMemory and
 * LockImageMemory turn a caller's memory into a handle, and StartGrab starts a GrabWorker that
 * fills the memory behind that handle. While worker_ exists it is the source of the progress
 * counts; retireWorker moves them to lastRun_ and nextFrameNumber_ before destroying it. Calls do
 * their work inside outcome_.recorded, whose code GetLastError hands out. Anything that changes
 * memory or the pattern has to deal with the worker first, because its plan holds plain pointers
 * to both.
 */
#include "device/sim/SimBoard.h"

#include "device/BoardChecks.h"
#include "device/GrabRun.h"
#include "device/ImageMemory.h"
#include "device/TriggerModes.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"
#include "device/sim/GrabWorker.h"
#include "device/sim/SimIni.h"

#include <cmath>
#include <system_error>

namespace {
// Both ends are allowed. Callers check before they store, so a rejected value leaves the setting
// unchanged.
void checkRange(qint32 value, qint32 low, qint32 high, const QString& what) {
    if (value < low || value > high) {
        throw ZelError(ZelCode::kBadArgument, QStringLiteral("%1 %2 は範囲外です (%3 から %4)")
                                                  .arg(what)
                                                  .arg(value)
                                                  .arg(low)
                                                  .arg(high));
    }
}

// A run of `requested` frames into `memory`, paced by the trigger mode and failing where the
// configuration's faults say.
GrabPlan grabPlan(const SimSettings& settings, ImageMemory& memory, const TestPattern& pattern,
                  qint32 requested, qint64 firstNumber) {
    // Settings are copied into the plan by value, so setters called during a run affect the next
    // one. Memory and pattern are borrowed and must outlive the worker.
    GrabPlan plan;
    plan.memory = &memory;
    plan.pattern = &pattern;
    // The ring size comes from the lock, so the memory has to be locked before a plan is made.
    plan.ringFrames = memory.lockedFrames();
    plan.requested = requested;
    plan.firstNumber = firstNumber;
    switch (settings.triggerMode) {
        // With cycle-time mode 1 and a time of 100 the period is 100 ms; with mode 0, or a time of
        // 0, it is the frame period, 33.3 ms by default.
        case TriggerMode::kInternal:
            plan.periodMs = settings.cycleTimeMode == 1 && settings.cycleTime > 0
                                ? settings.cycleTime
                                : settings.framePeriodMs;
            break;
        case TriggerMode::kExternal1:
            plan.periodMs = settings.externalPeriodMs;
            break;
        // With the default settings this yields a period of 33.3 ms, a burst of 5 and a pause of
        // 200 ms.
        case TriggerMode::kExternal2:
            plan.periodMs = settings.framePeriodMs;
            plan.burst = settings.externalBurst;
            plan.pauseMs = settings.externalPeriodMs;
            break;
        default:
            plan.periodMs = settings.framePeriodMs;
            break;
    }
    plan.failAt = settings.faults.grabFailAfter;
    plan.failAttempts = settings.faults.grabFailAttempts;
    plan.retries = settings.retryMode;
    return plan;
}
}  // namespace

SimBoard::SimBoard() = default;

SimBoard::~SimBoard() {
    // Stop the worker before anything it reads goes away; the memories belong to the caller.
    worker_.reset();
}

// Ends the present run, if there is one, and keeps its results. The requested count in lastRun_ is
// left alone, so GetGrabStatus can still report it afterwards.
void SimBoard::retireWorker() {
    if (!worker_) {
        return;
    }
    worker_->stop();
    // The counts live in the worker, so they are read after stop() and before reset().
    lastRun_.captured = board::saturated(worker_->completed());
    lastRun_.latest = worker_->latest();
    // Uses the full 64-bit count, not the saturated one. A run that started at number 0 and
    // completed 10 frames makes the next one start at 10.
    nextFrameNumber_ += worker_->completed();
    worker_.reset();
}

// Takes the frame count as an argument because callers may already have retired the worker that
// held it.
void SimBoard::raiseGrabFault(qint64 done) const {
    throw ZelError(
        settings_.faults.grabFailCode,
        QStringLiteral("画像取り込みに失敗しました。%1 枚取り込んだ後、カメラからの画像が"
                       "途絶えました (GrabFailAfter)")
            .arg(done));
}

// Stores the path and nothing more; the file is read at the next Open.
void SimBoard::setConfigFilePath(QString& path) {
    outcome_.recorded([&] { configPath_ = path; });
}

void SimBoard::Open() {
    outcome_.recorded([&] {
        // The steps that can refuse, namely the state check, the file and the openError fault,
        // come before the first assignment, so a failed Open leaves the board closed with its old
        // settings.
        board::requireClosed(isOpen());
        SimSettings settings = loadSimIni(configPath_);
        if (settings.faults.openError) {
            throw ZelError(*settings.faults.openError,
                           QStringLiteral("ビデオデバイスをオープンできませんでした (OpenError=%1)")
                               .arg(*settings.faults.openError));
        }
        settings_ = std::move(settings);
        camera_ = SerialCamera(settings_.serial);
        serial_.close();
        memories_.reset();
        // Frame numbers continue from run to run but start again at 0 with each successful Open.
        nextFrameNumber_ = 0;
        lastRun_ = {};
        open_ = true;
    });
}

void SimBoard::Close() {
    outcome_.recorded([&] {
        // Closing a closed board is not an error.
        if (!open_) {
            return;
        }
        // The worker goes before the memories are released, since its plan points into one of
        // them. Its counts are not kept: lastRun_ is cleared as well.
        worker_.reset();
        memories_.releaseAll();
        serial_.close();
        lastRun_ = {};
        open_ = false;
    });
}

void SimBoard::BindImageMemory(ZelImageMemory& memory) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        ImageMemory& ours = MemoryTable::ours(memory);
        // Refuses while the worker is still filling this memory, before anything has been changed.
        board::requireRebindable(fills(worker_.get(), &ours));
        // A worker that has passed the check may still name this memory in its plan, so its thread
        // is waited for before the buffer is bound anew.
        if (worker_ && worker_->plan().memory == &ours) {
            worker_->join();
        }
        // Handles from an earlier lock refer to the old binding, so they are dropped before the
        // memory changes. A bind() that throws never reaches addBound().
        memories_.forgetHandlesOf(&ours);
        ours.bind(settings_.format, settings_.faults.frameCountRefused);
        memories_.addBound(&ours);
    });
}

// Not recorded itself, so asking for the code does not replace it.
void SimBoard::GetLastError(qint32& code) {
    code = outcome_.code();
}

void SimBoard::GetBoardType(qint32& type) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        type = settings_.boardType;
    });
}

void SimBoard::GetImageInfo(ZelImageInfo& info) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        info.ImageWidth = settings_.format.width;
        info.ImageHeight = settings_.format.height;
    });
}

void SimBoard::GetExposureTime(qint32& value) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        value = settings_.exposure;
    });
}

void SimBoard::SetExposureTime(qint32 value) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        checkRange(value, 0, SimLimits::kMaxExposure, QStringLiteral("露光値"));
        // The pattern is prepared in StartGrab, so a run in progress keeps its brightness and the
        // new exposure shows from the next run.
        settings_.exposure = value;
    });
}

void SimBoard::SetTriggerMode(qint32 mode) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        checkRange(mode, 0, SimLimits::kMaxTriggerMode, QStringLiteral("トリガモード"));
        settings_.triggerMode = mode;
    });
}

void SimBoard::GetTriggerMode(qint32& mode) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        mode = settings_.triggerMode;
    });
}

void SimBoard::SetRetryMode(qint32 mode) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        checkRange(mode, 0, SimLimits::kMaxRetryMode, QStringLiteral("リトライモード"));
        settings_.retryMode = mode;
    });
}

qint32 SimBoard::RetryMode() {
    return outcome_.recorded([&] {
        board::requireOpen(isOpen());
        return settings_.retryMode;
    });
}

void SimBoard::SetCycleTime(qint32 mode, double time) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        checkRange(mode, 0, SimLimits::kMaxCycleTimeMode, QStringLiteral("サイクルタイムモード"));
        // NaN would pass both comparisons, hence the isfinite test. Zero is accepted and makes the
        // internal trigger follow the frame period.
        if (!std::isfinite(time) || time < 0 || time > SimLimits::kMaxPeriodMs) {
            throw ZelError(ZelCode::kBadArgument,
                           QStringLiteral("サイクルタイム %1 は範囲外です (0 から %2 ms)")
                               .arg(time)
                               .arg(SimLimits::kMaxPeriodMs));
        }
        // Stored after both arguments have been checked, so mode and time change together or not
        // at all.
        settings_.cycleTimeMode = mode;
        settings_.cycleTime = time;
    });
}

void SimBoard::GetCycleTime(qint32& mode, double& time) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        mode = settings_.cycleTimeMode;
        time = settings_.cycleTime;
    });
}

// The three QObject arguments are ignored. A memory must have been bound before it can be locked.
qint32 SimBoard::LockImageMemory(ZelImageMemory& memory, QObject*, QObject*, QObject*) {
    return outcome_.recorded([&] {
        board::requireOpen(isOpen());
        ImageMemory& ours = MemoryTable::ours(memory);
        memories_.requireBound(&ours);
        // Raised before the table is touched, so a refused lock creates no handle.
        if (settings_.faults.lockRefused) {
            throw ZelError(*settings_.faults.lockRefused,
                           QStringLiteral("イメージメモリのロックが拒否されました (LockRefused=%1)")
                               .arg(*settings_.faults.lockRefused));
        }
        return memories_.lock(ours);
    });
}

void SimBoard::UnlockImageMemory(qint32& handle) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // Looks the handle up first, because both the check and the join below need the memory it
        // stands for.
        ImageMemory* memory = memories_.locked(handle);
        board::requireUnlockable(fills(worker_.get(), memory), handle);
        // Waits for a worker that has finished with this memory but whose plan still points at it,
        // so that the lock is not released under a live thread.
        if (worker_ && worker_->plan().memory == memory) {
            worker_->join();
        }
        memories_.unlock(handle);
    });
}

void SimBoard::StartGrab(qint32& handle, qint32 frameCount, bool continuous) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // A finished worker may still be held in worker_; only an active one blocks a new run.
        board::requireIdle(worker_ && worker_->active());
        ImageMemory* memory = memories_.locked(handle);
        board::checkFrameCount(frameCount, continuous);
        // Comes after the argument checks, so a rejected call keeps the last run's status. It must
        // precede the pattern update, which overwrites bytes the old worker points to, and the
        // plan, which needs the advanced nextFrameNumber_.
        retireWorker();
        if (!pattern_.isPreparedFor(settings_.format, settings_.patternKind, settings_.patternSpeed,
                                    settings_.exposure)) {
            pattern_.prepare(settings_.format, settings_.patternKind, settings_.patternSpeed,
                             settings_.exposure);
        }
        const GrabPlan plan = grabPlan(settings_, *memory, pattern_, frameCount, nextFrameNumber_);
        // A thread that cannot be started is reported as a ZelError. worker_ is then still empty,
        // so the board stays idle.
        try {
            worker_ = std::make_unique<GrabWorker>(plan);
        } catch (const std::system_error& error) {
            throw ZelError(ZelCode::kGrabFailed,
                           QStringLiteral("取り込みスレッドを起動できません (%1)")
                               .arg(QString::fromLocal8Bit(error.what())));
        }
        lastRun_ = {0, frameCount, 0};
        report_.started();
        // A run that is not continuous blocks the caller until the worker has ended.
        if (!continuous) {
            worker_->join();
            // Both values are read before retireWorker() destroys the worker. Retiring before the
            // throw leaves the board idle, with the counts kept in lastRun_, even when the run
            // failed.
            const qint64 done = worker_->completed();
            const bool faulted = worker_->faulted();
            retireWorker();
            if (faulted) {
                raiseGrabFault(done);
            }
        }
    });
}

void SimBoard::GetGrabStatus(qint32& capturedCount, qint32& secondValue, qint32& latestFrame) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        if (worker_) {
            // Read before the count: once the run is over, the count read after it is final.
            const bool over = !worker_->active();
            // The worker is not retired here, so the fault is raised again at each call until
            // StopGrab, CompleteGrab, a new StartGrab or Close removes it. The output arguments
            // stay untouched.
            if (worker_->faulted()) {
                report_.faultRaised();
                raiseGrabFault(worker_->completed());
            }
            capturedCount = board::saturated(worker_->completed());
            report_.countDelivered(over);
            latestFrame = worker_->latest();
        } else {
            capturedCount = lastRun_.captured;
            latestFrame = lastRun_.latest;
        }
        // The requested count comes from lastRun_ in both cases, since StartGrab stores it there
        // at the start of the run.
        secondValue = lastRun_.requested;
    });
}

qint32 SimBoard::GrabActive() {
    // Has no open check, so it can also be asked of a closed board; the worker passed on may be
    // null.
    return outcome_.recorded([&] { return report_.active(worker_.get()); });
}

void SimBoard::StopGrab(qint32) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // Raised before the worker is touched, so a run goes on after a refused stop.
        if (settings_.faults.stopGrabFails) {
            throw ZelError(*settings_.faults.stopGrabFails,
                           QStringLiteral("取り込みを終了できませんでした (StopGrabFails=%1)")
                               .arg(*settings_.faults.stopGrabFails));
        }
        retireWorker();
    });
}

void SimBoard::CompleteGrab() {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // Does not wait: an active run is refused here, and the worker is retired once it is over.
        board::requireRunOver(worker_ && worker_->active());
        // Taken before the worker is destroyed. A fault that GetGrabStatus has already raised is
        // not raised a second time, so a caller sees it from one call or the other.
        const bool unreported = worker_ && worker_->faulted() && !report_.faultWasRaised();
        const qint64 done = worker_ ? worker_->completed() : 0;
        retireWorker();
        if (unreported) {
            raiseGrabFault(done);
        }
    });
}

void SimBoard::OpenSerial() {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        serial_.open();
    });
}

void SimBoard::CloseSerial() {
    // Needs no open board, unlike OpenSerial.
    outcome_.recorded([&] { serial_.close(); });
}

void SimBoard::SerialTransfer(const QString& send, QString& reply, qint32 option) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // The state of the link and the option are checked before the configured fault, so misuse
        // is reported as such even when serialError is set.
        serial_.checkTransfer(option);
        if (settings_.faults.serialError) {
            throw ZelError(*settings_.faults.serialError,
                           QStringLiteral("カメラとのシリアル通信に失敗しました (SerialError=%1)")
                               .arg(*settings_.faults.serialError));
        }
        // The camera works on this copy. A command that sets the exposure takes effect through the
        // assignment below, as if SetExposureTime had been called, but without its range check.
        CameraState state{settings_.boardType, settings_.format, settings_.triggerMode,
                          settings_.exposure};
        const std::optional<QString> answer = camera_.answer(send, state);
        settings_.exposure = state.exposure;
        // A camera that gives no answer yields an empty reply and no error.
        reply = answer ? SerialLink::terminated(*answer, option) : QString();
    });
}
