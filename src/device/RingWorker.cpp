/*
 * Runs one acquisition on a thread that starts in the constructor and loops in takeFrames() until
 * the count is reached, a stop is asked for or a fault ends it. Each complete frame passes through
 * store(), which fills the ring slot first and publishes the progress last. The other side reads
 * only atomics, and the fault's code and text once their flag is up.
 */
#include "device/RingWorker.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"

#include <pthread.h>
#include <algorithm>
#include <limits>

namespace {
// A stop is seen at the latest this long after it was asked for, by a source that cannot be
// woken.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

// Captured 3 with index 2 packs to 0x0000000300000002. The count stops at its 32-bit maximum,
// because a wrap would make a long run look as if it had just begun.
std::uint64_t pack(qint64 captured, qint32 latest) {
    const std::uint64_t count =
        std::uint64_t(std::min<qint64>(captured, std::numeric_limits<std::uint32_t>::max()));
    return (count << 32) | std::uint32_t(latest);
}

qint64 nanoseconds(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}
}  // namespace

RingWorker::RingWorker(const RingPlan& plan, std::unique_ptr<FrameSource> source)
    : plan_(plan), source_(std::move(source)), thread_([this] { run(); }) {}

RingWorker::~RingWorker() {
    stop();
}

void RingWorker::stop() {
    // Raised before the wake, so that a worker woken by it finds the stop at the loop's next test
    // instead of waiting again.
    stopRequested_.store(true, std::memory_order_release);
    source_->wake();
    join();
}

void RingWorker::join() {
    // False after the first join, so the destructor may follow an earlier stop() or join().
    if (thread_.joinable()) {
        thread_.join();
    }
}

RingWorker::Progress RingWorker::progress() const {
    const std::uint64_t packed = progress_.load(std::memory_order_acquire);
    return {qint64(packed >> 32), qint32(packed & 0xFFFFFFFFu)};
}

double RingWorker::frameRate() const {
    // Read before the times: store() publishes the count last, so a count of 2 or more guarantees
    // that both times are set.
    const qint64 captured = progress().captured;
    const qint64 span = newestFrameNs_.load(std::memory_order_acquire) -
                        firstFrameNs_.load(std::memory_order_acquire);
    // N frames span N - 1 intervals: 11 frames over one second give 10.0.
    return captured < 2 || span <= 0 ? 0.0 : double(captured - 1) * 1e9 / double(span);
}

void RingWorker::fail(qint32 code, const QString& text) {
    faultCode_ = code;
    faultText_ = text;
    // Set last, with release, so that a reader who sees the flag also sees the code and text.
    faulted_.store(true, std::memory_order_release);
}

void RingWorker::store(qint64 k, FrameRecord record, Clock::time_point at) {
    // With 4 ring frames, run frame 5 goes to index 1, over frame 1.
    const qint32 index = qint32(k % plan_.ringFrames);
    const qint64 ns = nanoseconds(at);
    record.hostTimeNs = ns;
    record.complete = true;
    plan_.memory->writeFrame(index, plan_.firstNumber + k, record,
                             [this](std::uint8_t* out) { source_->fill(out); });
    if (k == 0) {
        firstFrameNs_.store(ns, std::memory_order_release);
    }
    newestFrameNs_.store(ns, std::memory_order_release);
    progress_.store(pack(k + 1, index), std::memory_order_release);
}

void RingWorker::run() {
    // Named, so that an operator (top -H) and the tests can tell the board's thread apart.
    pthread_setname_np(pthread_self(), kThreadName);
    takeFrames();
    // Lowered after the loop, so whoever reads it as false finds the final counts and any fault.
    active_.store(false, std::memory_order_release);
}

void RingWorker::takeFrames() {
    const auto timeout = std::chrono::milliseconds(plan_.timeoutMs);
    Clock::time_point lastArrival = Clock::now();
    qint64 captured = 0;
    qint64 incomplete = 0;
    qint32 incompleteInRow = 0;
    while (!stopRequested_.load(std::memory_order_acquire) &&
           (plan_.requested == 0 || captured < plan_.requested)) {
        Clock::time_point deadline = Clock::now() + kWaitSlice;
        if (plan_.timeoutMs > 0) {
            // With a timeout of 50 ms and no arrival, the waits end at about 20, 40 and 50 ms.
            deadline = std::min(deadline, lastArrival + timeout);
        }
        const FrameSource::Next next = source_->next(deadline);
        if (next.lostBefore > 0) {
            lost_.fetch_add(next.lostBefore, std::memory_order_acq_rel);
        }
        switch (next.arrival) {
            case FrameSource::Arrival::Nothing:
                // An empty wait is usually just the end of a slice. The stop is tested again so
                // that a run stopped during the wait does not end as a timeout.
                if (plan_.timeoutMs > 0 && Clock::now() - lastArrival >= timeout &&
                    !stopRequested_.load(std::memory_order_acquire)) {
                    fail(plan_.timeoutCode,
                         plan_.timeoutText.isEmpty()
                             ? QStringLiteral("StartGrab: no frame from the camera for %1 ms")
                                   .arg(plan_.timeoutMs)
                             : plan_.timeoutText);
                    return;
                }
                continue;
            case FrameSource::Arrival::Fault:
                fail(next.faultCode, next.faultText);
                return;
            case FrameSource::Arrival::Incomplete:
                source_->release();
                // An incomplete frame also shows that the device is alive, so it restarts the
                // timeout.
                lastArrival = Clock::now();
                incomplete_.store(++incomplete, std::memory_order_release);
                // With 2 retries the third incomplete frame in a row fails the run, with 0 the
                // first.
                if (++incompleteInRow > plan_.retries) {
                    fail(ZelCode::kIncompleteFrames,
                         QStringLiteral("StartGrab: %1 incomplete frames in a row (the last: %2), "
                                        "more than the retry mode's %3")
                             .arg(incompleteInRow)
                             .arg(next.incompleteReason)
                             .arg(plan_.retries));
                    return;
                }
                continue;
            case FrameSource::Arrival::Frame:
                // One clock read a frame serves its record, the frame rate and the timeout.
                lastArrival = Clock::now();
                store(captured++, next.record, lastArrival);
                // Released only after store(), whose fill() call still needs the frame.
                source_->release();
                incompleteInRow = 0;
                continue;
        }
    }
}
