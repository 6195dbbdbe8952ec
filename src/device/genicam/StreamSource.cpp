#include <arv.h>

#include "device/genicam/StreamSource.h"

#include "device/ErrorCodes.h"
#include "device/genicam/ControlWatch.h"
#include "device/genicam/GenicamErrors.h"
#include "device/genicam/GenicamFormat.h"

#include <algorithm>

StreamSource::StreamSource(const StreamPlan& plan) : plan_(plan) {}

StreamSource::~StreamSource() {
    release();
}

qint64 StreamSource::unwrapped(quint64 id, qint64& skipped) {
    const qint64 raw = qint64(id);
    skipped = 0;
    // GigE Vision 1 counts frames in 16 bits, 1 to 65535, and wraps to 1 (0 is not a frame
    // id): a step far back is a wrap, and the frames between count as skipped like any others,
    // so the numbers of the stored frames go on one by one across it.
    if (lastId_ >= 0 && lastId_ <= 0xFFFF && raw < lastId_ && lastId_ - raw > 0x8000) {
        skipped = std::max<qint64>((0xFFFF - lastId_) + (raw - 1) - incompleteSince_, 0);
        idBase_ += 0xFFFF;
    } else if (lastId_ >= 0 && raw > lastId_) {
        skipped = std::max<qint64>(raw - lastId_ - 1 - incompleteSince_, 0);
    }
    lastId_ = raw;
    incompleteSince_ = 0;
    return idBase_ + raw;
}

bool StreamSource::checkFits(Next& next) {
    const FrameFormat& want = plan_.format;
    const std::uint32_t code = arv_buffer_get_image_pixel_format(buffer_);
    pixels_ = genicam::cameraFormat(code);
    const qint32 width = arv_buffer_get_image_width(buffer_);
    const qint32 height = arv_buffer_get_image_height(buffer_);
    size_t size = 0;
    data_ = static_cast<const std::uint8_t*>(arv_buffer_get_image_data(buffer_, &size));
    next.arrival = Arrival::Fault;
    // A packed format fills the memory of its depth: Mono12p frames go into a Mono12 memory.
    if (!pixels_ || pixels_->memory != want.pixelFormat) {
        next.faultCode = ZelCode::kUnsupportedPixelFormat;
        next.faultText =
            QStringLiteral("StartGrab: the camera sends %1 frames, the memory holds %2")
                .arg(genicam::formatName(code), genicam::formatName(want.pixelFormat));
        return false;
    }
    const size_t count = size_t(want.width) * size_t(want.height);
    if (width != want.width || height != want.height || !data_ ||
        size < genicam::cameraFrameBytes(*pixels_, count)) {
        next.faultCode = ZelCode::kTransferError;
        next.faultText = QStringLiteral(
                             "StartGrab: the camera sends %1x%2 frames, the memory holds %3x%4 "
                             "(bind it again after a change of size)")
                             .arg(width)
                             .arg(height)
                             .arg(want.width)
                             .arg(want.height);
        return false;
    }
    next.arrival = Arrival::Frame;
    return true;
}

FrameSource::Next StreamSource::next(Clock::time_point deadline) {
    Next next;
    if (plan_.watch) {
        if (const std::optional<QString> lost = plan_.watch->lost()) {
            next.arrival = Arrival::Fault;
            next.faultCode = ZelCode::kCameraLost;
            next.faultText = QStringLiteral("StartGrab: camera lost: %1").arg(*lost);
            return next;
        }
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    buffer_ =
        arv_stream_timeout_pop_buffer(plan_.stream, guint64(std::max<qint64>(wait.count(), 0)));
    if (!buffer_) {
        return next;
    }
    if (const guint64 stamp = arv_buffer_get_timestamp(buffer_)) {
        next.record.deviceTimeNs = qint64(stamp);
    }
    next.record.exposureUs = plan_.exposureUs;
    const ArvBufferStatus status = arv_buffer_get_status(buffer_);
    // A frame larger than the ring's buffers, which hold the memory's format: the camera's size
    // or pixel format changed during the run, and no later frame fits either. Aravis keeps
    // nothing of such a frame to tell which, so it fails the run at once, as a frame of
    // another size does, instead of counting towards the retry mode.
    if (status == ARV_BUFFER_STATUS_SIZE_MISMATCH) {
        next.arrival = Arrival::Fault;
        next.faultCode = ZelCode::kTransferError;
        next.faultText = QStringLiteral(
                             "StartGrab: the camera sends frames larger than the "
                             "memory's %1x%2 %3 (a change of size or pixel format; "
                             "bind it again after the change)")
                             .arg(plan_.format.width)
                             .arg(plan_.format.height)
                             .arg(genicam::formatName(plan_.format.pixelFormat));
        release();
        return next;
    }
    if (status != ARV_BUFFER_STATUS_SUCCESS) {
        ++incompleteSince_;
        next.arrival = Arrival::Incomplete;
        next.incompleteReason = genicam::bufferStatusText(status);
        return next;
    }
    next.record.deviceFrame = unwrapped(arv_buffer_get_frame_id(buffer_), next.lostBefore);
    if (!checkFits(next)) {
        release();
    }
    return next;
}

void StreamSource::fill(std::uint8_t* out) {
    const size_t count = size_t(plan_.format.width) * size_t(plan_.format.height);
    genicam::toMemory(*pixels_, data_, count, out);
}

void StreamSource::release() {
    if (buffer_) {
        arv_stream_push_buffer(plan_.stream, buffer_);
        buffer_ = nullptr;
    }
}
