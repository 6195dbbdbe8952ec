/*
 * Drives a capture device through a backend picked by name and keeps the state the operations
 * share: the open device, its settings, the bound memories and at most one worker. Open comes
 * first, then a memory is bound and locked, and StartGrab turns its handle into a plan for the
 * worker. A worker stays after its run ends, so that counts and faults can still be read, until
 * retireWorker moves its numbers into lastRun_ and the totals. Outcomes are recorded in outcome_
 * for GetLastError, and operations wrapped in reaching also fail at once while the device is lost.
 */
#include "device/BoardCore.h"

#include "device/BoardChecks.h"
#include "device/ErrorCodes.h"
#include "device/GrabRun.h"
#include "device/ImageMemory.h"
#include "device/IniFile.h"
#include "device/RingWorker.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"

#include <QStringList>
#include <cmath>
#include <system_error>

void CaptureBackend::bind(ImageMemory& memory, const FrameFormat& format) {
    memory.bind(format);
}

namespace {
// Both ends are allowed: with high 3, the values 0 to 3 pass, and -1 and 4 throw.
void checkRange(const char* operation, qint32 value, qint32 high, const QString& what) {
    if (value < 0 || value > high) {
        throw ZelError(ZelCode::kBadArgument, QStringLiteral("%1: %2 %3 は範囲外です (0 から %4)")
                                                  .arg(QLatin1String(operation), what)
                                                  .arg(value)
                                                  .arg(high));
    }
}
}  // namespace

BoardCore::BoardCore(Backends backends) : backends_(std::move(backends)) {}

BoardCore::~BoardCore() {
    // Stop the worker before anything it reads goes away; the memories belong to the caller.
    worker_.reset();
    // device_ is set only while the board is open, so a closed board has nothing to end here.
    if (device_) {
        device_->endRun();
        device_->close();
    }
}

// Looks among the backends already made first, so a name keeps one instance for the board's
// lifetime. The map holds pointers, so a returned reference stays valid when more backends are
// added.
CaptureBackend& BoardCore::backendNamed(const QString& name) {
    if (auto made = made_.find(name); made != made_.end()) {
        return *made->second;
    }
    for (const BackendInfo& info : backends_) {
        if (info.name == name) {
            return *made_.emplace(name, info.make()).first->second;
        }
    }
    QStringList known;
    for (const BackendInfo& info : backends_) {
        known << info.name;
    }
    throw ZelError(ZelCode::kConfigMalformed,
                   QStringLiteral("Backend %1 is not in this build; known: %2")
                       .arg(Ini::visible(name), known.join(QStringLiteral(", "))));
}

// Also true for a run that has ended but is not retired yet, so callers that mean a run in
// progress test active() as well.
bool BoardCore::runFills(const ImageMemory* memory) const {
    return worker_ && worker_->plan().memory == memory;
}

qint64 BoardCore::missedOfRun() const {
    return worker_ ? worker_->incomplete() + worker_->lost() : lastRun_.statistics.missed();
}

// Does nothing without a worker. The worker is stopped first so that its counts are final, and
// destroyed last because runStatistics and progress still read from it. After runs of 10 and 5
// complete frames, framesBefore_ and nextFrameNumber_ are both 15.
void BoardCore::retireWorker() {
    if (!worker_) {
        return;
    }
    worker_->stop();
    device_->endRun();
    lastRun_.statistics = runStatistics();  // the worker has ended: running reads false
    lastRun_.latest = worker_->progress().latest;
    framesBefore_ += lastRun_.statistics.captured;
    missedBefore_ += lastRun_.statistics.missed();
    nextFrameNumber_ += lastRun_.statistics.captured;
    worker_.reset();
}

// Needs a worker: the code and text live in it and go when it is retired.
void BoardCore::raiseFault() const {
    throw ZelError(worker_->faultCode(), worker_->faultText());
}

RunStatistics BoardCore::runStatistics() const {
    if (!worker_) {
        return lastRun_.statistics;
    }
    RunStatistics statistics;
    // Read before the counts: if it says the run is over, the counts read after it are final.
    statistics.running = worker_->active();
    statistics.firstNumber = worker_->plan().firstNumber;
    statistics.captured = worker_->progress().captured;
    statistics.incomplete = worker_->incomplete();
    statistics.lost = worker_->lost();
    statistics.frameRate = worker_->frameRate();
    statistics.ringFrames = worker_->plan().ringFrames;
    statistics.faulted = worker_->faulted();
    return statistics;
}

RunTotals BoardCore::totals() const {
    RunTotals totals;
    totals.frames = framesBefore_ + (worker_ ? worker_->progress().captured : 0);
    // A retired run is already part of missedBefore_, while missedOfRun falls back to that same
    // run. Without the test for a worker, 3 missed frames would count as 6.
    totals.incomplete = missedBefore_ + (worker_ ? missedOfRun() : 0);
    totals.frameRate = worker_ ? worker_->frameRate() : lastRun_.statistics.frameRate;
    return totals;
}

// Only stores the path; the file is read at Open, so a change on an open board waits for the next
// one.
void BoardCore::setConfigFilePath(QString& path) {
    outcome_.recorded([&] { configPath_ = path; });
}

void BoardCore::Open() {
    outcome_.recorded([&] {
        board::requireClosed(open_);
        const IniDocument document = IniDocument::load(configPath_);
        const BackendChoice choice = backendChoice(document);
        // Makes the backend early just to add the line number to a failure; open finds the same
        // instance again.
        try {
            backendNamed(choice.name);
        } catch (const ZelError& error) {
            throw ZelError(error.code(),
                           QStringLiteral("line %1: %2").arg(choice.line).arg(error.description()));
        }
        const IniDocument rest = document.without(BackendKey::kSection, BackendKey::kKey);
        open(choice.name, [&](CaptureBackend& backend) { return backend.open(rest); });
    });
}

void BoardCore::openDirectly(const QString& name,
                             const std::function<BoardSettings(CaptureBackend&)>& open) {
    outcome_.recorded([&] {
        board::requireClosed(open_);
        this->open(name, open);
    });
}

void BoardCore::open(const QString& name,
                     const std::function<BoardSettings(CaptureBackend&)>& open) {
    CaptureBackend& backend = backendNamed(name);
    backendName_ = name;
    // May throw. device_ and open_ are set only after it, so a device that fails to open leaves
    // the board closed.
    settings_ = open(backend);
    device_ = &backend;
    // Each opening starts afresh: no serial link, no bound memories, and frame numbers and totals
    // from 0.
    serial_.close();
    memories_.reset();
    nextFrameNumber_ = 0;
    lastRun_ = {};
    framesBefore_ = 0;
    missedBefore_ = 0;
    open_ = true;
}

// Closing a closed board succeeds and does nothing. It is recorded without the check for a lost
// device, because closing is what clears that loss.
void BoardCore::Close() {
    outcome_.recorded([&] {
        if (!open_) {
            return;
        }
        // The worker goes before the memories are released, since it fills one of them. Its counts
        // are dropped, not kept as retireWorker would.
        worker_.reset();
        device_->endRun();
        memories_.releaseAll();
        serial_.close();
        lastRun_ = {};
        lost_.reset();
        open_ = false;
        // device_ is cleared before the device is closed, so the board already counts as closed if
        // close throws.
        CaptureBackend* device = std::exchange(device_, nullptr);
        device->close();
    });
}

void BoardCore::BindImageMemory(ZelImageMemory& memory) {
    reaching([&] {
        board::requireOpen(open_);
        ImageMemory& ours = MemoryTable::ours(memory);
        board::requireRebindable(runFills(&ours) && worker_->active());
        // Asked before anything is changed: if the device fails here, the finished run, the
        // binding and the handles stay as they were.
        const FrameFormat format = device_->frameFormat("BindImageMemory");
        if (runFills(&ours)) {
            retireWorker();
        }
        // Handles given out for the old binding end here, so the memory must be locked again
        // before a grab.
        memories_.forgetHandlesOf(&ours);
        device_->bind(ours, format);
        memories_.addBound(&ours);
    });
}

// Not recorded itself, so asking for the code does not replace it.
void BoardCore::GetLastError(qint32& code) {
    code = outcome_.code();
}

void BoardCore::GetBoardType(qint32& type) {
    reaching([&] {
        board::requireOpen(open_);
        type = device_->boardType();
    });
}

void BoardCore::GetImageInfo(ZelImageInfo& info) {
    reaching([&] {
        board::requireOpen(open_);
        // Comes from the device now, not from a bound memory, so it can differ from a memory bound
        // earlier.
        const FrameFormat format = device_->frameFormat("GetImageInfo");
        info.ImageWidth = format.width;
        info.ImageHeight = format.height;
    });
}

void BoardCore::GetExposureTime(qint32& value) {
    reaching([&] {
        board::requireOpen(open_);
        value = device_->exposure();
    });
}

void BoardCore::SetExposureTime(qint32 value) {
    reaching([&] {
        board::requireOpen(open_);
        device_->setExposure(value);
    });
}

// The backend may refuse by throwing, and settings_ then keeps its old values.
void BoardCore::change(const BoardSettings& next) {
    device_->checkSettings(settings_, next);
    settings_ = next;
}

void BoardCore::SetTriggerMode(qint32 mode) {
    reaching([&] {
        board::requireOpen(open_);
        checkRange("SetTriggerMode", mode, BoardLimits::kMaxTriggerMode,
                   QStringLiteral("トリガモード"));
        BoardSettings next = settings_;
        next.triggerMode = mode;
        change(next);
    });
}

// Answers from the kept settings, so it still works after the device is lost.
void BoardCore::GetTriggerMode(qint32& mode) {
    outcome_.recorded([&] {
        board::requireOpen(open_);
        mode = settings_.triggerMode;
    });
}

// The retry count is copied into the plan at StartGrab, so a run in progress keeps the one it
// started with.
void BoardCore::SetRetryMode(qint32 mode) {
    outcome_.recorded([&] {
        board::requireOpen(open_);
        checkRange("SetRetryMode", mode, BoardLimits::kMaxRetryMode,
                   QStringLiteral("リトライモード"));
        BoardSettings next = settings_;
        next.retryMode = mode;
        change(next);
    });
}

qint32 BoardCore::RetryMode() {
    return outcome_.recorded([&] {
        board::requireOpen(open_);
        return settings_.retryMode;
    });
}

void BoardCore::SetCycleTime(qint32 mode, double time) {
    reaching([&] {
        board::requireOpen(open_);
        checkRange("SetCycleTime", mode, BoardLimits::kMaxCycleTimeMode,
                   QStringLiteral("サイクルタイムモード"));
        // NaN compares false with both limits, so only the isfinite test catches it.
        if (!std::isfinite(time) || time < 0 || time > BoardLimits::kMaxPeriodMs) {
            throw ZelError(
                ZelCode::kBadArgument,
                QStringLiteral("SetCycleTime: サイクルタイム %1 は範囲外です (0 から %2 ms)")
                    .arg(time)
                    .arg(BoardLimits::kMaxPeriodMs));
        }
        // Mode and time change together or not at all.
        BoardSettings next = settings_;
        next.cycleTimeMode = mode;
        next.cycleTime = time;
        change(next);
    });
}

void BoardCore::GetCycleTime(qint32& mode, double& time) {
    outcome_.recorded([&] {
        board::requireOpen(open_);
        mode = settings_.cycleTimeMode;
        time = settings_.cycleTime;
    });
}

qint32 BoardCore::LockImageMemory(ZelImageMemory& memory, QObject*, QObject*, QObject*) {
    return reaching([&] {
        board::requireOpen(open_);
        ImageMemory& ours = MemoryTable::ours(memory);
        memories_.requireBound(&ours);
        device_->prepareLock(worker_ && worker_->active(), ours);
        // Skipped for a memory that is already locked, because binding it again would change the
        // frames behind a handle in use.
        if (!ours.isLocked()) {
            // A size or format changed on the device since the bind (the camera's console)
            // takes effect here, so the memory holds what the device now sends.
            const FrameFormat format = device_->frameFormat("LockImageMemory");
            if (!(format == ours.format())) {
                device_->bind(ours, format);
            }
        }
        return memories_.lock(ours);
    });
}

void BoardCore::UnlockImageMemory(qint32& handle) {
    outcome_.recorded([&] {
        board::requireOpen(open_);
        ImageMemory* memory = memories_.locked(handle);
        board::requireUnlockable(runFills(memory) && worker_->active(), handle);
        // A finished run still points at this memory, so it is retired before the lock goes.
        if (runFills(memory)) {
            retireWorker();
        }
        memories_.unlock(handle);
    });
}

void BoardCore::StartGrab(qint32& handle, qint32 frameCount, bool continuous) {
    reaching([&] {
        board::requireOpen(open_);
        board::requireIdle(worker_ && worker_->active());
        ImageMemory* memory = memories_.locked(handle);
        board::checkFrameCount(frameCount, continuous);
        // Comes after the checks, so a refused call leaves the previous run and its fault
        // readable, and before the plan, because it moves nextFrameNumber_ on.
        retireWorker();
        RunStart start = device_->startRun(settings_, *memory);
        RingPlan plan;
        plan.memory = memory;
        plan.ringFrames = memory->lockedFrames();
        plan.requested = frameCount;
        // Numbering runs on across runs: after a first run of 10 frames, numbered 0 to 9, the next
        // starts at 10.
        plan.firstNumber = nextFrameNumber_;
        plan.retries = settings_.retryMode;
        plan.timeoutMs = start.frameTimeoutMs;
        if (!continuous && settings_.triggerMode >= TriggerMode::kExternal1) {
            // A one-shot blocks its caller: without a pulse it must end, and say why.
            plan.timeoutMs = settings_.triggerWaitMs;
            plan.timeoutCode = ZelCode::kNoTrigger;
            plan.timeoutText =
                QStringLiteral(
                    "StartGrab: トリガが来ませんでした (トリガモード %1 で %2 ms 待ちました)")
                    .arg(settings_.triggerMode)
                    .arg(settings_.triggerWaitMs);
        }
        try {
            worker_ = std::make_unique<RingWorker>(plan, std::move(start.source));
        } catch (const std::system_error& error) {
            // The device was already started by startRun, so it has to be ended when no thread can
            // serve it.
            device_->endRun();
            throw ZelError(ZelCode::kGrabFailed,
                           QStringLiteral("StartGrab: 取り込みスレッドを起動できません (%1)")
                               .arg(QString::fromLocal8Bit(error.what())));
        }
        // Cleared only once the new worker exists; after a failed start the previous counts can
        // still be read.
        lastRun_ = {};
        report_.started();
        // A one-shot waits here for its last frame and is retired before returning, so its counts
        // are then read from lastRun_. A continuous run returns at once.
        if (!continuous) {
            worker_->join();
            if (worker_->faulted()) {
                // Copied first, because retiring destroys the worker that holds the code and text.
                const ZelError fault(worker_->faultCode(), worker_->faultText());
                retireWorker();
                throw fault;
            }
            retireWorker();
        }
    });
}

void BoardCore::GetGrabStatus(qint32& capturedCount, qint32& secondValue, qint32& latestFrame) {
    reaching([&] {
        board::requireOpen(open_);
        if (!worker_) {
            capturedCount = board::saturated(lastRun_.statistics.captured);
            latestFrame = lastRun_.latest;
            secondValue = board::saturated(lastRun_.statistics.missed());
            return;
        }
        // Read before the count: once the run is over, the count read after it is final.
        const bool over = !worker_->active();
        // Runs on each poll after the end, and retireWorker calls endRun once more.
        if (over) {
            device_->endRun();
        }
        if (worker_->faulted()) {
            // Notes that the caller has seen the fault, so CompleteGrab does not raise it a second
            // time. The worker stays, so further polls raise it again.
            report_.faultRaised();
            raiseFault();
        }
        const RingWorker::Progress progress = worker_->progress();
        capturedCount = board::saturated(progress.captured);
        latestFrame = progress.latest;
        secondValue = board::saturated(missedOfRun());
        report_.countDelivered(over);
    });
}

qint32 BoardCore::GrabActive() {
    return outcome_.recorded([&] { return report_.active(worker_.get()); });
}

// Works on a lost device too. checkStop comes first so that a backend can refuse while the run is
// untouched; a fault of the run is dropped without being raised.
void BoardCore::StopGrab(qint32) {
    outcome_.recorded([&] {
        board::requireOpen(open_);
        device_->checkStop();
        retireWorker();
    });
}

void BoardCore::CompleteGrab() {
    reaching([&] {
        board::requireOpen(open_);
        board::requireRunOver(worker_ && worker_->active());
        // Raises only a fault that GetGrabStatus has not reported yet; otherwise the run is simply
        // retired. Without a worker the call succeeds.
        if (worker_ && worker_->faulted() && !report_.faultWasRaised()) {
            const ZelError fault(worker_->faultCode(), worker_->faultText());
            retireWorker();
            throw fault;
        }
        retireWorker();
    });
}

void BoardCore::OpenSerial() {
    reaching([&] {
        board::requireOpen(open_);
        serial_.open();
    });
}

// Needs no open board, unlike OpenSerial.
void BoardCore::CloseSerial() {
    outcome_.recorded([&] { serial_.close(); });
}

void BoardCore::SerialTransfer(const QString& send, QString& reply, qint32 option) {
    reaching([&] {
        board::requireOpen(open_);
        serial_.checkTransfer(option);
        const std::optional<QString> answer = device_->answer(send, settings_, totals());
        // When the backend has no answer the reply is emptied, so the caller never reads an old
        // one.
        reply = answer ? SerialLink::terminated(*answer, option) : QString();
    });
}
