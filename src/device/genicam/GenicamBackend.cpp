/*
 * Runs a GenICam camera through Aravis, from opening it with the file's settings to starting and
 * ending runs. Opening checks and writes the settings on a local camera and takes it over only
 * when all of it is accepted; a lock or a run then makes the stream and its buffers, and a run
 * writes the trigger, empties the stream of old frames and starts the acquisition. What was last
 * written or read (trigger, exposure, payload size) is remembered to spare the camera repeated
 * traffic, and is forgotten before anything that may change it. For GigE Vision cameras a
 * ControlWatch tells when the camera is lost, and most operations ask it before they talk to the
 * camera.
 */
#include <arv.h>

#include "device/genicam/GenicamBackend.h"

#include "device/BackendRegistry.h"
#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/IniFile.h"
#include "device/ZelError.h"
#include "device/genicam/GenicamConsole.h"
#include "device/genicam/GenicamErrors.h"
#include "device/genicam/GenicamFormat.h"
#include "device/genicam/GenicamIni.h"
#include "device/genicam/GenicamSystem.h"
#include "device/genicam/StreamSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
const BackendRegistration registration{GenicamBackend::info()};

// A rate of zero or less means that the settings ask for no cycle time; callers then see no value
// and leave the frame rate unchecked.
std::optional<double> frameRateOf(const BoardSettings& settings) {
    const double rate = settings.cycleFrameRate();
    return rate > 0 ? std::optional<double>(rate) : std::nullopt;
}

BoardSettings boardSettingsOf(const GenicamSettings& settings) {
    return {settings.triggerMode, settings.retryMode, settings.cycleTimeMode, settings.cycleTime,
            settings.triggerWaitMs};
}

void writeExposure(ArvCamera* camera, const char* operation, qint32 value, qint32 unitUs) {
    if (!arv_camera_is_exposure_time_available(camera, nullptr)) {
        throw ZelError(ZelCode::kFeatureMissing,
                       QStringLiteral("%1: the camera has no exposure time").arg(operation));
    }
    GError* error = nullptr;
    double low = 0;
    double high = 0;
    arv_camera_get_exposure_time_bounds(camera, &low, &high, &error);
    genicam::raiseIfFailed(operation, error);
    // The bounds are in microseconds, the value in units of unitUs: 50 with a unit of 100 is
    // compared as 5000 µs. Checking before the write gives the caller kBadArgument with the
    // permitted range in it.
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
    genicam::raiseIfFailed(operation, error);
}

// The camera of `settings`, found and taken control of.
genicam::Ref<ArvCamera> connectCamera(const GenicamSettings& settings) {
    if (settings.camera.isEmpty()) {
        throw ZelError(ZelCode::kConfigMalformed,
                       QStringLiteral("Open: the configuration file names no camera "
                                      "([Board] Camera)"));
    }
    // Must come before arv_camera_new, which looks for the camera on the interfaces enabled at
    // that moment.
    genicam::selectInterfacesFor(settings.camera);
    GError* error = nullptr;
    const QByteArray id = settings.camera.toUtf8();
    genicam::Ref<ArvCamera> camera(arv_camera_new(id.constData(), &error));
    genicam::raiseIfFailed("Open", error);
    // Covers a lookup that yields neither a camera nor an error.
    if (!camera) {
        throw ZelError(
            ZelCode::kCameraNotFound,
            QStringLiteral("Open: Device '%1' not found").arg(Ini::visible(settings.camera)));
    }
    ArvCamera* cam = camera.get();
    // Aravis can open a GigE Vision camera that another program controls, but could not write its
    // features, so this is refused here rather than at the first write. The Ref gives the camera
    // back on the way out.
    if (arv_camera_is_gv_device(cam) &&
        !arv_gv_device_is_controller(ARV_GV_DEVICE(arv_camera_get_device(cam)))) {
        throw ZelError(ZelCode::kCameraInUse,
                       QStringLiteral("Open: camera '%1' is controlled by another program")
                           .arg(Ini::visible(settings.camera)));
    }
    // Aravis writes an out-of-range value without a word unless told to check.
    arv_camera_set_range_check_policy(cam, ARV_RANGE_CHECK_POLICY_ENABLE);
    return camera;
}

// Writes an integer feature the file sets; a camera without it refuses with kFeatureMissing.
void writeFeature(ArvCamera* cam, const char* feature, const std::optional<qint32>& value) {
    // A key the file leaves out is no error: the camera keeps its own value.
    if (!value) {
        return;
    }
    if (!arv_camera_is_feature_available(cam, feature, nullptr)) {
        throw ZelError(
            ZelCode::kFeatureMissing,
            QStringLiteral("Open: the camera has no %1 ([Image] %1)").arg(QLatin1String(feature)));
    }
    GError* error = nullptr;
    arv_camera_set_integer(cam, feature, *value, &error);
    genicam::raiseIfFailed("Open", error);
}

// Writes what the file sets of the image and the exposure; the camera keeps the rest. Binning
// first (it bounds the size), the offsets last (the size bounds them).
void writeImageSettings(ArvCamera* cam, const GenicamSettings& settings) {
    writeFeature(cam, "BinningHorizontal", settings.binningHorizontal);
    writeFeature(cam, "BinningVertical", settings.binningVertical);
    GError* error = nullptr;
    // Packet size exists on GigE Vision only; for other cameras the setting is passed over without
    // an error, unlike the features that go through writeFeature.
    if (settings.packetSize == GenicamSettings::kAutoPacketSize && arv_camera_is_gv_device(cam)) {
        arv_camera_gv_auto_packet_size(cam, &error);
        genicam::raiseIfFailed("Open", error);
    } else if (settings.packetSize && arv_camera_is_gv_device(cam)) {
        arv_camera_gv_set_packet_size(cam, *settings.packetSize, &error);
        genicam::raiseIfFailed("Open", error);
    }
    if (settings.pixelFormat) {
        arv_camera_set_pixel_format_from_string(cam, settings.pixelFormat->name, &error);
        genicam::raiseIfFailed("Open", error);
    }
    if (settings.width) {
        arv_camera_set_integer(cam, "Width", *settings.width, &error);
        genicam::raiseIfFailed("Open", error);
    }
    if (settings.height) {
        arv_camera_set_integer(cam, "Height", *settings.height, &error);
        genicam::raiseIfFailed("Open", error);
    }
    writeFeature(cam, "OffsetX", settings.offsetX);
    writeFeature(cam, "OffsetY", settings.offsetY);
    if (settings.gain) {
        if (!arv_camera_is_gain_available(cam, nullptr)) {
            throw ZelError(ZelCode::kFeatureMissing,
                           QStringLiteral("Open: the camera has no gain ([Image] Gain)"));
        }
        arv_camera_set_gain(cam, *settings.gain, &error);
        genicam::raiseIfFailed("Open", error);
    }
    if (settings.exposure) {
        // Goes through the same bounds check as a later setExposure, with "Open" as the operation
        // in the message.
        writeExposure(cam, "Open", *settings.exposure, settings.exposureUnitUs);
    }
}

// The camera's current frame format; raises for a pixel format the tool cannot hold.
FrameFormat formatOf(ArvCamera* camera, const char* operation) {
    GError* error = nullptr;
    gint x = 0;
    gint y = 0;
    gint width = 0;
    gint height = 0;
    arv_camera_get_region(camera, &x, &y, &width, &height, &error);
    genicam::raiseIfFailed(operation, error);
    const ArvPixelFormat code = arv_camera_get_pixel_format(camera, &error);
    genicam::raiseIfFailed(operation, error);
    // The table decides what is supported: a code without an entry is refused, and an entry also
    // names the format the frames have in memory.
    const genicam::CameraFormat* pixels = genicam::cameraFormat(code);
    if (!pixels) {
        const char* name = arv_camera_get_pixel_format_as_string(camera, nullptr);
        throw ZelError(ZelCode::kUnsupportedPixelFormat,
                       QStringLiteral("%1: the camera sends %2; the tool takes %3 "
                                      "([Image] PixelFormat)")
                           .arg(QLatin1String(operation),
                                name ? QString::fromUtf8(name) : genicam::formatName(code),
                                genicam::acceptedNames()));
    }
    return FrameFormat{width, height, pixels->memory};
}
}  // namespace

GenicamBackend::~GenicamBackend() {
    close();
}

bool GenicamBackend::lost() const {
    // Without a watch, as for a camera that is not GigE Vision or a closed backend, nothing counts
    // as lost.
    return watch_ && watch_->lost();
}

void GenicamBackend::requireReachable(const char* operation) const {
    if (!watch_) {
        return;
    }
    // Asks the watch's recorded state and not the camera, so a lost camera is refused without
    // waiting for Aravis's retries.
    if (const std::optional<QString> why = watch_->lost()) {
        throw ZelError(ZelCode::kCameraLost,
                       QStringLiteral("%1: camera lost: %2").arg(QLatin1String(operation), *why));
    }
}

BoardSettings GenicamBackend::open(const IniDocument& document) {
    return openWith(bindGenicamIni(document));
}

BoardSettings GenicamBackend::openWith(const GenicamSettings& settings) {
    // Kept local until the checks below have passed: an exception gives the camera back through
    // the Ref and leaves settings_ and camera_ as they were.
    genicam::Ref<ArvCamera> camera = connectCamera(settings);
    // A program that died while streaming leaves the camera acquiring (to its port, until the
    // camera's heartbeat runs out), and a camera that acquires refuses a new size.
    arv_camera_stop_acquisition(camera.get(), nullptr);
    writeImageSettings(camera.get(), settings);
    const BoardSettings board = boardSettingsOf(settings);
    genicam::checkTriggerMode(camera.get(), board.triggerMode, settings.triggerSource);
    if (const std::optional<double> rate = frameRateOf(board)) {
        genicam::checkFrameRate(camera.get(), *rate);
    }
    // A refused format leaves the backend closed.
    formatOf(camera.get(), "Open");
    settings_ = settings;
    camera_ = std::move(camera);
    // The watch starts only once the settings are accepted, so a refused open leaves no thread
    // behind.
    if (arv_camera_is_gv_device(camera_.get())) {
        watch_ = std::make_unique<ControlWatch>(camera_.get(), settings.controlPollMs,
                                                settings.controlTimeoutMs);
    }
    bufferBytes_ = 0;
    bufferGrant_.reset();
    freeRunRate_.reset();
    if (arv_camera_is_frame_rate_available(camera_.get(), nullptr)) {
        GError* error = nullptr;
        const double rate = arv_camera_get_frame_rate(camera_.get(), &error);
        // A rate that cannot be read does not fail the open; there is then simply no rate to go
        // back to when a cycle time is dropped.
        if (!error && rate > 0) {
            freeRunRate_ = rate;
        }
        g_clear_error(&error);
    }
    acquiring_ = false;
    // Nothing is known yet of this camera's trigger and exposure, so the first run writes the one
    // and reads the other.
    applied_.reset();
    exposureUs_.reset();
    return board;
}

void GenicamBackend::close() {
    // Also runs on a closed backend, since the destructor calls it: with no watch and no
    // acquisition, every step below does nothing.
    if (lost()) {
        // The stream and the camera say goodbye over the control channel; Aravis would wait out
        // its retries for a silent camera on this thread.
        acquiring_ = false;
        watch_.reset();
        // release() hands both references over, and the stream goes first because it was made from
        // the camera. An absent stream is a null entry, which is skipped.
        genicam::releaseInBackground({stream_.release(), camera_.release()});
        bufferGrant_.reset();
        return;
    }
    // The acquisition stops while the camera and its stream still exist; the buffers' share of the
    // budget is returned only after the stream that holds them is gone.
    stopAcquisition();
    watch_.reset();
    stream_.reset();
    bufferGrant_.reset();
    camera_.reset();
}

FrameFormat GenicamBackend::frameFormat(const char* operation) {
    requireReachable(operation);
    // Asked of the camera each time and not remembered, so a size or pixel format changed since
    // the open shows up.
    return formatOf(camera_.get(), operation);
}

qint32 GenicamBackend::exposure() {
    requireReachable("GetExposureTime");
    GError* error = nullptr;
    const double us = arv_camera_get_exposure_time(camera_.get(), &error);
    genicam::raiseIfFailed("GetExposureTime", error);
    // Remembers the exact microseconds, while the caller gets whole units: 1234 µs with a unit of
    // 100 returns 12. The clamp keeps the result within 0 and the largest qint32.
    exposureUs_ = us;
    return qint32(std::clamp<long long>(std::llround(us / settings_.exposureUnitUs), 0,
                                        std::numeric_limits<qint32>::max()));
}

void GenicamBackend::setExposure(qint32 value) {
    requireReachable("SetExposureTime");
    // Forgotten before the write, so that after a failed one exposureUs() asks the camera instead
    // of trusting the old value.
    exposureUs_.reset();
    writeExposure(camera_.get(), "SetExposureTime", value, settings_.exposureUnitUs);
    exposureUs_ = double(value) * settings_.exposureUnitUs;
}

double GenicamBackend::exposureUs() {
    // Costs a camera read only when the exposure is unknown, as after an open or a console
    // command.
    if (!exposureUs_) {
        GError* error = nullptr;
        const double us = arv_camera_get_exposure_time(camera_.get(), &error);
        g_clear_error(&error);
        exposureUs_ = us;
    }
    return *exposureUs_;
}

void GenicamBackend::checkSettings(const BoardSettings& current, const BoardSettings& next) {
    // Only what changes is checked, so equal settings cause no camera traffic. The new trigger is
    // written later, by applyTrigger at the next run.
    if (next.triggerMode != current.triggerMode) {
        requireReachable("SetTriggerMode");
        genicam::checkTriggerMode(camera_.get(), next.triggerMode, settings_.triggerSource);
    }
    const std::optional<double> rate = frameRateOf(next);
    // Dropping the cycle time leaves no rate to check; a new or different one is checked against
    // the camera.
    if (rate && rate != frameRateOf(current)) {
        requireReachable("SetCycleTime");
        genicam::checkFrameRate(camera_.get(), *rate);
    }
}

void GenicamBackend::ensureStream(const char* operation,
                                  const std::shared_ptr<MemoryBudget>& budget) {
    GError* error = nullptr;
    const guint payload = arv_camera_get_payload(camera_.get(), &error);
    genicam::raiseIfFailed(operation, error);
    // The payload follows the frame's size and pixel format; as long as it is unchanged, the
    // stream and its buffers serve again.
    if (stream_ && payload == bufferBytes_) {
        return;
    }
    // The old stream and its grant go first, so that their bytes are free again when the new share
    // is asked for.
    stream_.reset();
    bufferGrant_.reset();
    bufferBytes_ = 0;
    // The buffers are memory like the frames: counted against the same budget, and allocated
    // so that a refusal is an error rather than GLib's abort.
    const std::uint64_t bytes = std::uint64_t(payload) * std::uint64_t(settings_.buffers);
    std::uint64_t freeBytes = 0;
    // The product is formed in 64 bits: 400 buffers of 12,000,000 bytes are 4.8 billion, more than
    // 32 bits hold. On a refusal, freeBytes feeds the message, where the shift by 20 turns bytes
    // into MiB.
    std::optional<MemoryBudget::Grant> grant = budget->take(bytes, freeBytes);
    if (!grant) {
        throw ZelError(ZelCode::kOutOfMemory,
                       QStringLiteral("%1: %2 stream buffers of %3 bytes do not fit the memory "
                                      "left (%4 MiB; [Stream] Buffers)")
                           .arg(QLatin1String(operation))
                           .arg(settings_.buffers)
                           .arg(payload)
                           .arg(freeBytes >> 20));
    }
    genicam::Ref<ArvStream> stream(
        arv_camera_create_stream(camera_.get(), nullptr, nullptr, &error));
    genicam::raiseIfFailed(operation, error);
    if (!stream) {
        throw ZelError(ZelCode::kTransferError,
                       QStringLiteral("%1: the camera gives no stream").arg(operation));
    }
    if (ARV_IS_GV_STREAM(stream.get())) {
        // A socket buffer of the frame's size keeps the packets a busy host would drop; lost
        // packets are asked for again.
        g_object_set(stream.get(), "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_AUTO,
                     "packet-resend", ARV_GV_STREAM_PACKET_RESEND_ALWAYS, nullptr);
    }
    // If one allocation fails, the exception releases the local stream with the buffers pushed so
    // far, and the grant with it.
    for (qint32 i = 0; i < settings_.buffers; ++i) {
        void* data = std::malloc(payload);
        if (!data) {
            throw ZelError(ZelCode::kOutOfMemory,
                           QStringLiteral("%1: the machine refuses stream buffer %2 of %3 bytes")
                               .arg(QLatin1String(operation))
                               .arg(i + 1)
                               .arg(payload));
        }
        // The buffer frees its memory through std::free when it is destroyed, and pushing it
        // passes the buffer to the stream, so nothing is freed here.
        arv_stream_push_buffer(stream.get(),
                               arv_buffer_new_full(payload, data, data, GDestroyNotify(std::free)));
    }
    // The members are set last: after an exception above there is no stream and bufferBytes_ is 0,
    // so the next call starts over.
    stream_ = std::move(stream);
    bufferGrant_.emplace(std::move(*grant));
    bufferBytes_ = payload;
}

void GenicamBackend::applyTrigger(const BoardSettings& settings, const char* operation) {
    genicam::TriggerSetup setup;
    setup.mode = settings.triggerMode;
    setup.source = settings_.triggerSource;
    setup.burstFrames = settings_.burstFrames;
    setup.frameRate = frameRateOf(settings);
    if (applied_ && applied_->frameRate && !setup.frameRate) {
        // Leaving the cycle time: back to the rate the camera had, not the last cycle's.
        setup.freeRunRate = freeRunRate_;
    }
    // Equal to what was last written, so a series of runs with the same settings writes the
    // trigger features once.
    if (applied_ == setup) {
        return;
    }
    // Emptied before the write: if it fails halfway, the camera's state is unknown and the next
    // run writes the whole setup again.
    applied_.reset();
    genicam::applyTrigger(camera_.get(), setup, operation);
    applied_ = setup;
}

void GenicamBackend::flushStream() {
    // Bounded: the in-process fake goes on filling buffers while this runs.
    for (qint32 i = 0; i < 2 * settings_.buffers; ++i) {
        ArvBuffer* buffer = arv_stream_try_pop_buffer(stream_.get());
        if (!buffer) {
            return;
        }
        arv_stream_push_buffer(stream_.get(), buffer);
    }
}

void GenicamBackend::stopAcquisition() {
    if (!acquiring_) {
        return;
    }
    // Cleared before anything else, so that a second stop, as from close() after endRun(), sends
    // nothing.
    acquiring_ = false;
    // A lost camera would not answer the stop command, and waiting for it would hold up the
    // caller.
    if (lost()) {
        return;
    }
    // A camera gone at this point fails its next operation instead.
    arv_camera_stop_acquisition(camera_.get(), nullptr);
}

void GenicamBackend::prepareLock(bool running, ImageMemory& memory) {
    requireReachable("LockImageMemory");
    // A running stream keeps its buffers; the next StartGrab checks them again.
    if (!running) {
        ensureStream("LockImageMemory", memory.budget());
    }
}

RunStart GenicamBackend::startRun(const BoardSettings& settings, ImageMemory& memory) {
    requireReachable("StartGrab");
    // The order matters: buffers must be in place and old frames flushed before the camera starts
    // to send, and the trigger is written while no acquisition runs.
    ensureStream("StartGrab", memory.budget());
    applyTrigger(settings, "StartGrab");
    flushStream();
    StreamPlan plan;
    plan.stream = stream_.get();
    plan.format = memory.format();
    // Fixed for the whole run, and read from the camera before the start if it is not known.
    plan.exposureUs = exposureUs();
    plan.watch = watch_.get();
    GError* error = nullptr;
    arv_camera_start_acquisition(camera_.get(), &error);
    genicam::raiseIfFailed("StartGrab", error);
    // Set only after a successful start, so a failed one leaves nothing for stopAcquisition() to
    // stop.
    acquiring_ = true;
    RunStart start;
    start.source = std::make_unique<StreamSource>(plan);
    if (settings.triggerMode <= TriggerMode::kInternal) {
        // A slow internal trigger must not look like a lost camera.
        const std::optional<double> rate = frameRateOf(settings);
        // Allows three frame periods, in milliseconds: at 0.5 frames per second 3000 / 0.5 = 6000
        // ms. The file's timeout applies when it is longer or when there is no rate.
        start.frameTimeoutMs =
            std::max(settings_.frameTimeoutMs, rate ? qint32(std::ceil(3000.0 / *rate)) : 0);
    }
    return start;
}

void GenicamBackend::endRun() {
    stopAcquisition();
}

std::optional<QString> GenicamBackend::answer(const QString& send, const BoardSettings&,
                                              const RunTotals& totals) {
    requireReachable("SerialTransfer");
    // The console may write the exposure: read it again at the next run.
    exposureUs_.reset();
    return genicam::consoleAnswer(camera_.get(), send, totals);
}

BackendInfo GenicamBackend::info() {
    // The lambda's written return type keeps the table's rules a reference; a deduced one would
    // copy the vector and return a reference to that copy.
    return {kName, [] { return std::make_unique<GenicamBackend>(); },
            []() -> const std::vector<IniRule>& { return genicamIniTable().rules(); }};
}
