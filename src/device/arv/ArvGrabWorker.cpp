/*
 * Runs one acquisition on its own thread: it pops stream buffers, checks complete frames, copies
 * them into the memory's ring and gives every popped buffer back to the stream. The loop ends on a
 * stop request, the requested count or a fault. Values are written before the atomic that
 * announces them: frame times before the progress, fault details before the fault flag, the final
 * loss count before the run is marked ended.
 */
#include <arv.h>

#include "device/arv/ArvGrabWorker.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/arv/ArvErrors.h"
#include "device/arv/ArvFormat.h"

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <limits>

namespace {
// A stop waits at most this long for the pop under way to return.
constexpr guint64 kPopSliceUs = 20000;

// The count saturates at 4294967295 instead of wrapping to a small number, and the unsigned cast
// keeps the index out of the high half. Count 3 with index 2 gives 0x0000000300000002.
std::uint64_t pack(qint64 captured, qint32 latest) {
    const std::uint64_t count =
        std::uint64_t(std::min<qint64>(captured, std::numeric_limits<std::uint32_t>::max()));
    return (count << 32) | std::uint32_t(latest);
}
}  // namespace

ArvGrabWorker::ArvGrabWorker(const ArvGrabPlan& plan) : plan_(plan), thread_([this] { run(); }) {}

ArvGrabWorker::~ArvGrabWorker() {
    stop();
}

void ArvGrabWorker::stop() {
    stopRequested_.store(true, std::memory_order_release);
    join();
}

// The check lets stop(), join() and the destructor follow one another, since joining a thread
// twice is an error.
void ArvGrabWorker::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

ArvGrabWorker::Progress ArvGrabWorker::progress() const {
    const std::uint64_t packed = progress_.load(std::memory_order_acquire);
    return {qint64(packed >> 32), qint32(packed & 0xFFFFFFFFu)};
}

// Counts intervals, not frames: 11 frames over one second give 10.0. The progress is loaded first
// because publish() stores it last, so the times read here are at least as recent as the count. A
// zero span would otherwise divide by zero.
double ArvGrabWorker::frameRate() const {
    const qint64 captured = progress().captured;
    const qint64 span = newestFrameNs_.load(std::memory_order_acquire) -
                        firstFrameNs_.load(std::memory_order_acquire);
    return captured < 2 || span <= 0 ? 0.0 : double(captured - 1) * 1e9 / double(span);
}

namespace {
quint64 underrunsOf(ArvStream* stream) {
    guint64 completed = 0;
    guint64 failures = 0;
    guint64 underruns = 0;
    arv_stream_get_statistics(stream, &completed, &failures, &underruns);
    return underruns;
}
}  // namespace

qint64 ArvGrabWorker::lost() const {
    if (!active()) {
        return lostAtEnd_.load(std::memory_order_acquire);
    }
    return qint64(underrunsOf(plan_.stream) - plan_.underrunsAtStart);
}

// The flag goes last: a reader that sees it set also sees the code and text, which are not atomic
// themselves.
void ArvGrabWorker::fail(qint32 code, const QString& description) {
    faultCode_ = code;
    faultDescription_ = description;
    faulted_.store(true, std::memory_order_release);
}

bool ArvGrabWorker::deliver(ArvBuffer* buffer, qint64 k) {
    const FrameFormat& want = plan_.format;
    const std::uint32_t code = arv_buffer_get_image_pixel_format(buffer);
    const arv::CameraFormat* pixels = arv::cameraFormat(code);
    const qint32 width = arv_buffer_get_image_width(buffer);
    const qint32 height = arv_buffer_get_image_height(buffer);
    size_t size = 0;
    const auto* data = static_cast<const std::uint8_t*>(arv_buffer_get_image_data(buffer, &size));
    // A packed format fills the memory of its depth: Mono12p frames go into a Mono12 memory.
    if (!pixels || pixels->memory != want.pixelFormat) {
        fail(ZelCode::kUnsupportedPixelFormat,
             QStringLiteral("StartGrab: the camera sends %1 frames, the memory holds %2")
                 .arg(arv::formatName(code), arv::formatName(want.pixelFormat)));
        return false;
    }
    const size_t count = size_t(want.width) * size_t(want.height);
    if (width != want.width || height != want.height || !data ||
        size < arv::cameraFrameBytes(*pixels, count)) {
        fail(ZelCode::kTransferError,
             QStringLiteral("StartGrab: the camera sends %1x%2 frames, the memory holds %3x%4 "
                            "(bind it again after a change of size)")
                 .arg(width)
                 .arg(height)
                 .arg(want.width)
                 .arg(want.height));
        return false;
    }
    // Reached only after format, size and byte count have passed, so the copy stays within the
    // buffer. With 4 ring frames, k = 5 goes to index 1 under the number firstNumber + 5.
    plan_.memory->writeFrame(qint32(k % plan_.ringFrames), plan_.firstNumber + k,
                             [&](std::uint8_t* out) { arv::toMemory(*pixels, data, count, out); });
    return true;
}

void ArvGrabWorker::publish(qint64 k, Clock::time_point at) {
    const qint64 ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    if (k == 0) {
        firstFrameNs_.store(ns, std::memory_order_release);
    }
    newestFrameNs_.store(ns, std::memory_order_release);
    progress_.store(pack(k + 1, qint32(k % plan_.ringFrames)), std::memory_order_release);
}

void ArvGrabWorker::run() {
    pthread_setname_np(pthread_self(), kThreadName);
    const auto timeout = std::chrono::milliseconds(plan_.timeoutMs);
    Clock::time_point lastFrame = Clock::now();
    qint64 captured = 0;
    qint64 incomplete = 0;
    while (!stopRequested_.load(std::memory_order_acquire) &&
           (plan_.requested == 0 || captured < plan_.requested)) {
        ArvBuffer* buffer = arv_stream_timeout_pop_buffer(plan_.stream, kPopSliceUs);
        if (!buffer) {
            // The limit spans many short pops and runs from the last complete frame, or from the
            // thread's start before the first. An incomplete frame does not restart it. It is
            // tested only when a pop comes back empty.
            if (plan_.timeoutMs > 0 && Clock::now() - lastFrame > timeout) {
                fail(ZelCode::kCameraTimeout,
                     QStringLiteral("StartGrab: no frame from the camera for %1 ms")
                         .arg(plan_.timeoutMs));
                break;
            }
            continue;
        }
        const ArvBufferStatus status = arv_buffer_get_status(buffer);
        if (status != ARV_BUFFER_STATUS_SUCCESS) {
            arv_stream_push_buffer(plan_.stream, buffer);
            incomplete_.store(++incomplete, std::memory_order_release);
            // The count covers the whole run and is not reset by a good frame: with 3 retries, the
            // fourth incomplete frame ends the run.
            if (incomplete > plan_.retries) {
                fail(ZelCode::kIncompleteFrames,
                     QStringLiteral("StartGrab: %1 incomplete frames (the last: %2), more than "
                                    "the retry mode's %3")
                         .arg(incomplete)
                         .arg(arv::bufferStatusText(status))
                         .arg(plan_.retries));
                break;
            }
            continue;
        }
        const bool delivered = deliver(buffer, captured);
        // Must follow deliver(), which reads the pixels in place: once pushed, the buffer may be
        // filled again. A refused frame's buffer goes back too.
        arv_stream_push_buffer(plan_.stream, buffer);
        if (!delivered) {
            break;
        }
        // One clock read a frame serves both the frame rate and the timeout.
        lastFrame = Clock::now();
        publish(captured++, lastFrame);
    }
    // Stored before active_ is cleared, because lost() switches to this value as soon as it reads
    // the run as ended.
    lostAtEnd_.store(qint64(underrunsOf(plan_.stream) - plan_.underrunsAtStart),
                     std::memory_order_release);
    active_.store(false, std::memory_order_release);
}
