/*
 * Presents an Aravis camera as a capture board: the trigger settings are checked when set but
 * written to the camera at StartGrab, and a worker then moves frames from the stream into a locked
 * memory. The calls run from opening through BindImageMemory, LockImageMemory and StartGrab to
 * StopGrab or CompleteGrab. A finished run keeps its worker until retireWorker folds the counts
 * into lastRun_ and the running totals. The worker reads the stream, so it must be gone before the
 * stream is replaced or released. Operations run inside outcome_.recorded, and GetLastError reads
 * the code from outcome_.
 */
#include <arv.h>

#include "device/arv/ArvBoard.h"

#include "device/BoardChecks.h"
#include "device/GrabRun.h"
#include "device/ImageMemory.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"
#include "device/arv/ArvErrors.h"
#include "device/arv/ArvFormat.h"
#include "device/arv/ArvGrabWorker.h"
#include "device/arv/ArvIni.h"
#include "device/arv/ArvSystem.h"
#include "device/arv/ArvTrigger.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace {
// Both ends are allowed: with 0 to 3, the value 3 passes and 4 raises kBadArgument.
void checkRange(const char* operation, qint32 value, qint32 low, qint32 high, const QString& what) {
    if (value < low || value > high) {
        throw ZelError(ZelCode::kBadArgument, QStringLiteral("%1: %2 %3 is outside %4 to %5")
                                                  .arg(QLatin1String(operation), what)
                                                  .arg(value)
                                                  .arg(low)
                                                  .arg(high));
    }
}

// The frame rate of trigger mode 1, or nullopt for the camera's own.
std::optional<double> cycleFrameRate(const ArvSettings& settings) {
    // The period is in milliseconds, so a cycle time of 20 gives 1000 / 20 = 50 frames a second. A
    // cycle time of 0 is a legal setting; the last test keeps it from being divided by and leaves
    // the rate to the camera.
    if (settings.triggerMode == 1 && settings.cycleTimeMode == 1 && settings.cycleTime > 0) {
        return 1000.0 / settings.cycleTime;
    }
    return std::nullopt;
}

// Takes the exposure in units of unitUs: 100 with a unit of 10 is 1000 µs. The value is held
// against the bounds the camera reports now, and one outside them raises before anything is
// written, so the camera keeps its old exposure.
void writeExposure(ArvCamera* camera, const char* operation, qint32 value, qint32 unitUs) {
    if (!arv_camera_is_exposure_time_available(camera, nullptr)) {
        throw ZelError(ZelCode::kFeatureMissing,
                       QStringLiteral("%1: the camera has no exposure time").arg(operation));
    }
    GError* error = nullptr;
    double low = 0;
    double high = 0;
    arv_camera_get_exposure_time_bounds(camera, &low, &high, &error);
    arv::raiseIfFailed(operation, error);
    // The product is formed in double, so a large value cannot overflow 32 bits before the range
    // test.
    const double us = double(value) * unitUs;
    if (value < 0 || us < low || us > high) {
        throw ZelError(ZelCode::kBadArgument,
                       QStringLiteral("%1: exposure %2 (x %3 µs) is outside the camera's %4 to "
                                      "%5 µs")
                           .arg(QLatin1String(operation))
                           .arg(value)
                           .arg(unitUs)
                           .arg(low)
                           .arg(high));
    }
    arv_camera_set_exposure_time(camera, us, &error);
    arv::raiseIfFailed(operation, error);
}
}  // namespace

ArvBoard::ArvBoard() = default;

ArvBoard::~ArvBoard() {
    // The worker reads the stream: it goes first. The memories belong to the caller.
    worker_.reset();
    stopAcquisition();
}

// Asks the camera for its region and pixel format at each call rather than keeping a copy, and
// raises kUnsupportedPixelFormat when the tool has no memory format for what the camera sends.
// openCamera relies on that refusal.
FrameFormat ArvBoard::cameraFormat(const char* operation) const {
    GError* error = nullptr;
    gint x = 0;
    gint y = 0;
    gint width = 0;
    gint height = 0;
    arv_camera_get_region(camera_.get(), &x, &y, &width, &height, &error);
    arv::raiseIfFailed(operation, error);
    const ArvPixelFormat code = arv_camera_get_pixel_format(camera_.get(), &error);
    arv::raiseIfFailed(operation, error);
    const arv::CameraFormat* pixels = arv::cameraFormat(code);
    if (!pixels) {
        // Used for the message alone, so an error here is ignored and formatName stands in for a
        // null name.
        const char* name = arv_camera_get_pixel_format_as_string(camera_.get(), nullptr);
        throw ZelError(
            ZelCode::kUnsupportedPixelFormat,
            QStringLiteral("%1: the camera sends %2; the tool takes %3 "
                           "([Image] PixelFormat)")
                .arg(QLatin1String(operation),
                     name ? QString::fromUtf8(name) : arv::formatName(code), arv::acceptedNames()));
    }
    return FrameFormat{width, height, pixels->memory};
}

// Keeps the present stream while the payload is the size its buffers were made for; otherwise
// makes a new one. No worker may be reading the old stream: StartGrab retires its worker first,
// and LockImageMemory skips the call during a run.
void ArvBoard::ensureStream(const char* operation) {
    GError* error = nullptr;
    const guint payload = arv_camera_get_payload(camera_.get(), &error);
    arv::raiseIfFailed(operation, error);
    if (stream_ && payload == bufferBytes_) {
        return;
    }
    // Dropped before the new one is made. If creation then fails, stream_ stays empty and the next
    // call tries again, whatever bufferBytes_ says.
    stream_.reset();
    arv::Ref<ArvStream> stream(arv_camera_create_stream(camera_.get(), nullptr, nullptr, &error));
    arv::raiseIfFailed(operation, error);
    if (!stream) {
        throw ZelError(ZelCode::kTransferError,
                       QStringLiteral("%1: the camera gives no stream").arg(operation));
    }
    for (qint32 i = 0; i < settings_.buffers; ++i) {
        // The stream takes ownership of each buffer pushed, so nothing here releases them.
        arv_stream_push_buffer(stream.get(), arv_buffer_new_allocate(payload));
    }
    stream_ = std::move(stream);
    bufferBytes_ = payload;
}

void ArvBoard::applyTriggerIfChanged(const char* operation) {
    if (!triggerChanged_) {
        return;
    }
    arv::TriggerSetup setup;
    setup.mode = settings_.triggerMode;
    setup.source = settings_.triggerSource;
    setup.burstFrames = settings_.burstFrames;
    setup.frameRate = cycleFrameRate(settings_);
    arv::applyTrigger(camera_.get(), setup, operation);
    // Cleared last: when applying raises, the flag stays set and the next StartGrab writes the
    // trigger again.
    triggerChanged_ = false;
}

void ArvBoard::flushStream() {
    // Bounded: the in-process fake goes on filling buffers while this runs.
    for (qint32 i = 0; i < 2 * settings_.buffers; ++i) {
        // Each filled buffer goes straight back to the stream for reuse, its frame discarded. With
        // 8 buffers the loop handles at most 16 and ends sooner when none is ready.
        ArvBuffer* buffer = arv_stream_try_pop_buffer(stream_.get());
        if (!buffer) {
            return;
        }
        arv_stream_push_buffer(stream_.get(), buffer);
    }
}

void ArvBoard::stopAcquisition() {
    if (!acquiring_) {
        return;
    }
    // Cleared before the call, so a stop that fails is not repeated by Close or the destructor.
    acquiring_ = false;
    // A camera gone at this point fails its next operation instead.
    arv_camera_stop_acquisition(camera_.get(), nullptr);
}

// The stream counts underruns over its whole life, not per run, which is why StartGrab notes the
// value at the start. Without a stream the answer is 0.
quint64 ArvBoard::underruns() const {
    guint64 completed = 0;
    guint64 failures = 0;
    guint64 underruns = 0;
    if (stream_) {
        arv_stream_get_statistics(stream_.get(), &completed, &failures, &underruns);
    }
    return underruns;
}

// While a worker exists, its incomplete and lost frames are added together; afterwards the sum
// stored by retireWorker is given.
qint64 ArvBoard::incompleteOfRun() const {
    if (!worker_) {
        return lastRun_.incomplete;
    }
    return worker_->incomplete() + worker_->lost();
}

// Ends a run and keeps its results. The worker is stopped before its progress is read, so the
// counts are final, and it is destroyed last, since every figure comes from it. Without a worker
// nothing happens, so callers need not check.
void ArvBoard::retireWorker() {
    if (!worker_) {
        return;
    }
    worker_->stop();
    stopAcquisition();
    const ArvGrabWorker::Progress progress = worker_->progress();
    lastRun_.captured = progress.captured;
    lastRun_.latest = progress.latest;
    // Must come before worker_ is reset: without a worker incompleteOfRun would only return this
    // same field.
    lastRun_.incomplete = incompleteOfRun();
    lastRun_.frameRate = worker_->frameRate();
    framesBefore_ += lastRun_.captured;
    incompleteBefore_ += lastRun_.incomplete;
    // Numbering continues across runs: after 100 frames numbered from 0, the next run starts at
    // 100.
    nextFrameNumber_ += lastRun_.captured;
    worker_.reset();
}

// Needs a worker, and leaves it in place so that the fault can be raised again.
void ArvBoard::raiseWorkerFault() const {
    throw ZelError(worker_->faultCode(), worker_->faultDescription());
}

arv::StreamCounters ArvBoard::counters() const {
    arv::StreamCounters counters;
    counters.frames = framesBefore_ + (worker_ ? worker_->progress().captured : 0);
    // The test for a worker prevents double counting. Once a run with 3 incomplete frames is
    // retired, incompleteBefore_ already holds the 3, and incompleteOfRun would return them a
    // second time.
    counters.incomplete = incompleteBefore_ + (worker_ ? incompleteOfRun() : 0);
    counters.frameRate = worker_ ? worker_->frameRate() : lastRun_.frameRate;
    return counters;
}

void ArvBoard::setConfigFilePath(QString& path) {
    outcome_.recorded([&] { configPath_ = path; });
}

void ArvBoard::Open() {
    outcome_.recorded([&] {
        board::requireClosed(isOpen());
        openCamera(loadArvIni(configPath_));
    });
}

void ArvBoard::openWith(const ArvSettings& settings) {
    outcome_.recorded([&] {
        board::requireClosed(isOpen());
        openCamera(settings);
    });
}

// Works on a local camera until the settings have been written and checked, so a failure on the
// way releases it and leaves settings_ and camera_ as they were. Settings that are absent leave
// the camera's own values alone.
void ArvBoard::openCamera(const ArvSettings& settings) {
    if (settings.camera.isEmpty()) {
        throw ZelError(ZelCode::kConfigMalformed,
                       QStringLiteral("Open: the configuration file names no camera "
                                      "([Board] Camera)"));
    }
    arv::selectInterfacesFor(settings.camera);
    GError* error = nullptr;
    const QByteArray id = settings.camera.toUtf8();
    arv::Ref<ArvCamera> camera(arv_camera_new(id.constData(), &error));
    arv::raiseIfFailed("Open", error);
    if (!camera) {
        throw ZelError(ZelCode::kCameraNotFound,
                       QStringLiteral("Open: Device '%1' not found").arg(settings.camera));
    }
    ArvCamera* cam = camera.get();
    // GigE Vision gives control to one program at a time; without it the writes below would be
    // refused.
    if (arv_camera_is_gv_device(cam) &&
        !arv_gv_device_is_controller(ARV_GV_DEVICE(arv_camera_get_device(cam)))) {
        throw ZelError(ZelCode::kCameraInUse,
                       QStringLiteral("Open: camera '%1' is controlled by another program")
                           .arg(settings.camera));
    }
    // Aravis writes an out-of-range value without a word unless told to check.
    arv_camera_set_range_check_policy(cam, ARV_RANGE_CHECK_POLICY_ENABLE);
    if (settings.packetSize && arv_camera_is_gv_device(cam)) {
        arv_camera_gv_set_packet_size(cam, *settings.packetSize, &error);
        arv::raiseIfFailed("Open", error);
    }
    if (settings.pixelFormat) {
        arv_camera_set_pixel_format_from_string(cam, settings.pixelFormat->name, &error);
        arv::raiseIfFailed("Open", error);
    }
    if (settings.width) {
        arv_camera_set_integer(cam, "Width", *settings.width, &error);
        arv::raiseIfFailed("Open", error);
    }
    if (settings.height) {
        arv_camera_set_integer(cam, "Height", *settings.height, &error);
        arv::raiseIfFailed("Open", error);
    }
    if (settings.exposure) {
        writeExposure(cam, "Open", *settings.exposure, settings.exposureUnitUs);
    }
    // The trigger mode and the rate are checked here, so a setting the camera cannot take fails at
    // Open and not at the first StartGrab, where it is written.
    arv::checkTriggerMode(cam, settings.triggerMode, settings.triggerSource);
    if (const std::optional<double> rate = cycleFrameRate(settings)) {
        arv::checkFrameRate(cam, *rate);
    }
    settings_ = settings;
    camera_ = std::move(camera);
    // The format check needs the camera in place; a refusal leaves the board closed.
    try {
        cameraFormat("Open");
    } catch (...) {
        camera_.reset();
        throw;
    }
    bufferBytes_ = 0;
    acquiring_ = false;
    // What the camera's trigger features hold at this point is unknown, so the first StartGrab
    // writes them all.
    triggerChanged_ = true;
    serial_.close();
    memories_.reset();
    nextFrameNumber_ = 0;
    lastRun_ = {};
    framesBefore_ = 0;
    incompleteBefore_ = 0;
}

// Closing a closed board succeeds and does nothing. The worker goes before the stream it reads,
// and acquisition is stopped while the camera is still held. The worker is dropped without
// retireWorker, because its totals end with the connection.
void ArvBoard::Close() {
    outcome_.recorded([&] {
        if (!camera_) {
            return;
        }
        worker_.reset();
        stopAcquisition();
        memories_.releaseAll();
        serial_.close();
        lastRun_ = {};
        stream_.reset();
        camera_.reset();
    });
}

void ArvBoard::BindImageMemory(ZelImageMemory& memory) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        ImageMemory& ours = MemoryTable::ours(memory);
        board::requireRebindable(fills(worker_.get(), &ours));
        // Read before anything changes, so a camera failure leaves the memory's earlier binding
        // and handles intact.
        const FrameFormat format = cameraFormat("BindImageMemory");
        // A finished run can still have its worker here, with a plan pointing at this memory; it
        // is retired before the memory takes a new format.
        if (worker_ && worker_->plan().memory == &ours) {
            retireWorker();
        }
        memories_.forgetHandlesOf(&ours);
        ours.bind(format);
        memories_.addBound(&ours);
    });
}

// Not wrapped in recorded, so asking for the code does not replace it.
void ArvBoard::GetLastError(qint32& code) {
    code = outcome_.code();
}

void ArvBoard::GetBoardType(qint32& type) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // The same code is reported whatever camera is open.
        type = kBoardTypeHld42;
    });
}

void ArvBoard::GetImageInfo(ZelImageInfo& info) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        const FrameFormat format = cameraFormat("GetImageInfo");
        info.ImageWidth = format.width;
        info.ImageHeight = format.height;
    });
}

void ArvBoard::GetExposureTime(qint32& value) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        GError* error = nullptr;
        const double us = arv_camera_get_exposure_time(camera_.get(), &error);
        arv::raiseIfFailed("GetExposureTime", error);
        // Converts back to the caller's units, rounding to the nearest: with a unit of 10, 1004 µs
        // reads as 100 and 1005 µs as 101. Setting and reading back can therefore differ when the
        // camera adjusts the time.
        value = board::saturated(std::llround(us / settings_.exposureUnitUs));
    });
}

void ArvBoard::SetExposureTime(qint32 value) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        writeExposure(camera_.get(), "SetExposureTime", value, settings_.exposureUnitUs);
    });
}

void ArvBoard::SetTriggerMode(qint32 mode) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        checkRange("SetTriggerMode", mode, 0, ArvLimits::kMaxTriggerMode,
                   QStringLiteral("trigger mode"));
        arv::checkTriggerMode(camera_.get(), mode, settings_.triggerSource);
        // The rate is worked out from a copy holding the new mode. Going from mode 0 to 1 with a
        // 20 ms cycle must check 50 frames a second, while settings_ would still give no rate. A
        // refusal leaves settings_ unchanged.
        ArvSettings next = settings_;
        next.triggerMode = mode;
        if (const std::optional<double> rate = cycleFrameRate(next)) {
            arv::checkFrameRate(camera_.get(), *rate);
        }
        // An earlier change still waiting for StartGrab is kept, even when this call asks for the
        // mode already set.
        triggerChanged_ = triggerChanged_ || mode != settings_.triggerMode;
        settings_.triggerMode = mode;
    });
}

void ArvBoard::GetTriggerMode(qint32& mode) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        mode = settings_.triggerMode;
    });
}

void ArvBoard::SetRetryMode(qint32 mode) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        checkRange("SetRetryMode", mode, 0, ArvLimits::kMaxRetryMode, QStringLiteral("retry mode"));
        // Not a camera feature, so triggerChanged_ is left alone; the next StartGrab copies it
        // into the plan.
        settings_.retryMode = mode;
    });
}

qint32 ArvBoard::RetryMode() {
    return outcome_.recorded([&] {
        board::requireOpen(isOpen());
        return settings_.retryMode;
    });
}

void ArvBoard::SetCycleTime(qint32 mode, double time) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        checkRange("SetCycleTime", mode, 0, ArvLimits::kMaxCycleTimeMode,
                   QStringLiteral("cycle-time mode"));
        // NaN would slip through both comparisons, hence the isfinite test.
        if (!std::isfinite(time) || time < 0 || time > ArvLimits::kMaxPeriodMs) {
            throw ZelError(ZelCode::kBadArgument,
                           QStringLiteral("SetCycleTime: cycle time %1 is outside 0 to %2 ms")
                               .arg(time)
                               .arg(ArvLimits::kMaxPeriodMs));
        }
        ArvSettings next = settings_;
        next.cycleTimeMode = mode;
        next.cycleTime = time;
        if (const std::optional<double> rate = cycleFrameRate(next)) {
            arv::checkFrameRate(camera_.get(), *rate);
        }
        // Compares the resulting rates, not the raw values. Changing 20 ms to 40 ms in trigger
        // mode 0 gives no rate before or after, so nothing needs writing; a later switch to mode 1
        // sets the flag itself.
        triggerChanged_ = triggerChanged_ || cycleFrameRate(next) != cycleFrameRate(settings_);
        settings_.cycleTimeMode = mode;
        settings_.cycleTime = time;
    });
}

void ArvBoard::GetCycleTime(qint32& mode, double& time) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        mode = settings_.cycleTimeMode;
        time = settings_.cycleTime;
    });
}

qint32 ArvBoard::LockImageMemory(ZelImageMemory& memory, QObject*, QObject*, QObject*) {
    return outcome_.recorded([&] {
        board::requireOpen(isOpen());
        ImageMemory& ours = MemoryTable::ours(memory);
        memories_.requireBound(&ours);
        // A running stream keeps its buffers; the next StartGrab checks them again.
        if (!(worker_ && worker_->active())) {
            // Runs before the lock is taken, so a stream that cannot be made leaves no handle
            // behind.
            ensureStream("LockImageMemory");
        }
        return memories_.lock(ours);
    });
}

void ArvBoard::UnlockImageMemory(qint32& handle) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        ImageMemory* memory = memories_.locked(handle);
        board::requireUnlockable(fills(worker_.get(), memory), handle);
        // The run is over by now, but its worker's plan still names this memory, so it is retired
        // before the lock goes.
        if (worker_ && worker_->plan().memory == memory) {
            retireWorker();
        }
        memories_.unlock(handle);
    });
}

// Checks its arguments first, so a refused call leaves the previous run's results readable. With
// continuous false it returns after the run has ended, otherwise while the worker is still
// running.
void ArvBoard::StartGrab(qint32& handle, qint32 frameCount, bool continuous) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        board::requireIdle(worker_ && worker_->active());
        ImageMemory* memory = memories_.locked(handle);
        board::checkFrameCount(frameCount, continuous);
        // The old worker goes first, because ensureStream may release the stream it holds. The
        // trigger is then written while acquisition is stopped, and leftovers are flushed before
        // the start so that they do not count as frames of this run.
        retireWorker();
        ensureStream("StartGrab");
        applyTriggerIfChanged("StartGrab");
        flushStream();
        GError* error = nullptr;
        arv_camera_start_acquisition(camera_.get(), &error);
        arv::raiseIfFailed("StartGrab", error);
        acquiring_ = true;

        ArvGrabPlan plan;
        plan.stream = stream_.get();
        plan.memory = memory;
        plan.format = memory->format();
        plan.ringFrames = memory->lockedFrames();
        plan.requested = frameCount;
        plan.firstNumber = nextFrameNumber_;
        plan.retries = settings_.retryMode;
        plan.underrunsAtStart = underruns();
        // Modes 2 and 3 wait for external pulses that may be any time apart, so they get no
        // timeout here and keep the plan's default.
        if (settings_.triggerMode <= 1) {
            // A slow internal trigger must not look like a lost camera.
            const std::optional<double> rate = cycleFrameRate(settings_);
            // Allows at least three frame periods. A 2000 ms cycle is 0.5 frames a second and
            // gives 3000 / 0.5 = 6000 ms; a 20 ms cycle gives 60 ms, and the configured timeout
            // applies if it is longer.
            plan.timeoutMs =
                std::max(settings_.frameTimeoutMs, rate ? qint32(std::ceil(3000.0 / *rate)) : 0);
        }
        try {
            worker_ = std::make_unique<ArvGrabWorker>(plan);
        } catch (const std::system_error& error) {
            // The camera is already sending, and with no worker to take the frames it has to be
            // stopped.
            stopAcquisition();
            throw ZelError(ZelCode::kGrabFailed,
                           QStringLiteral("StartGrab: no acquisition thread (%1)")
                               .arg(QString::fromLocal8Bit(error.what())));
        }
        lastRun_ = {};
        report_.started();
        if (!continuous) {
            worker_->join();
            if (worker_->faulted()) {
                // Copied out first, since retireWorker destroys the worker that holds the fault.
                const ZelError fault(worker_->faultCode(), worker_->faultDescription());
                retireWorker();
                throw fault;
            }
            retireWorker();
        }
    });
}

void ArvBoard::GetGrabStatus(qint32& capturedCount, qint32& secondValue, qint32& latestFrame) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        if (worker_) {
            // Read before the count: once the run is over, the count read after it is final.
            const bool over = !worker_->active();
            if (over) {
                // The end of a run is noticed here, on the caller's thread. The worker stays, so
                // its counts and any fault remain readable.
                stopAcquisition();
            }
            if (worker_->faulted()) {
                // Noted so that CompleteGrab does not raise the same fault again. The three
                // outputs are left untouched in this case.
                report_.faultRaised();
                raiseWorkerFault();
            }
            const ArvGrabWorker::Progress progress = worker_->progress();
            capturedCount = board::saturated(progress.captured);
            latestFrame = progress.latest;
            secondValue = board::saturated(incompleteOfRun());
            report_.countDelivered(over);
        } else {
            // After StopGrab, CompleteGrab or a one-shot, the retired run's figures are still
            // given; they are zeroed by the next successful start or by Close.
            capturedCount = board::saturated(lastRun_.captured);
            latestFrame = lastRun_.latest;
            secondValue = board::saturated(lastRun_.incomplete);
        }
    });
}

qint32 ArvBoard::GrabActive() {
    // Has no requireOpen, and asks report_, which StartGrab and GetGrabStatus keep informed,
    // instead of the worker directly.
    return outcome_.recorded([&] { return report_.active(worker_.get()); });
}

void ArvBoard::StopGrab(qint32) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // Stops a run still going. A fault of the run is not raised here, and without a worker the
        // call does nothing.
        retireWorker();
    });
}

// Refuses while the run is still active. A fault GetGrabStatus has not yet raised is raised here,
// after the worker is retired, so a second call succeeds.
void ArvBoard::CompleteGrab() {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        board::requireRunOver(worker_ && worker_->active());
        if (worker_ && worker_->faulted() && !report_.faultWasRaised()) {
            const ZelError fault(worker_->faultCode(), worker_->faultDescription());
            retireWorker();
            throw fault;
        }
        retireWorker();
    });
}

void ArvBoard::OpenSerial() {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        serial_.open();
    });
}

void ArvBoard::CloseSerial() {
    // Allowed on a closed board, unlike OpenSerial.
    outcome_.recorded([&] { serial_.close(); });
}

void ArvBoard::SerialTransfer(const QString& send, QString& reply, qint32 option) {
    outcome_.recorded([&] {
        board::requireOpen(isOpen());
        // Checked before the console sees the command, so a bad option cannot change the camera.
        // The reply is assigned last and stays as it was on failure.
        serial_.checkTransfer(option);
        const QString answer = arv::consoleAnswer(camera_.get(), send, counters());
        reply = SerialLink::terminated(answer, option);
    });
}
