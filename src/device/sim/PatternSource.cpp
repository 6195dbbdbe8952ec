/*
 * Plays a camera by turning a timed schedule into arrivals, one per next() call. sent_ picks the
 * next due time and the camera's frame number, while complete_ decides when the planned faults
 * strike. A call that reaches its deadline or is woken leaves the schedule where it was, so the
 * following call waits for the same frame. fill() renders the number that next() last announced as
 * a whole frame.
 */
#include "device/sim/PatternSource.h"

#include "device/ErrorCodes.h"
#include "device/sim/TestPattern.h"

PatternSource::PatternSource(const PatternPlan& plan)
    : plan_(plan),
      start_(Clock::now()),
      firstDeviceFrame_(plan.deviceFrames->load(std::memory_order_relaxed)) {}

void PatternSource::wake() {
    {
        std::lock_guard lock(mutex_);
        // The flag stays set until a wait consumes it, so a wake that comes between two waits
        // still ends the next one at once.
        woken_ = true;
    }
    wake_.notify_all();
}

bool PatternSource::waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (std::exchange(woken_, false)) {
        return false;
    }
    if (Clock::now() >= deadline) {
        return true;
    }
    const bool woken = wake_.wait_until(lock, deadline, [this] { return woken_; });
    woken_ = false;
    return !woken;
}

// Deadlines count from the start, so a late frame does not delay the ones after it.
FrameSource::Clock::time_point PatternSource::at(double ms) const {
    return start_ + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double, std::milli>(ms + delayMs_));
}

double PatternSource::dueMs(qint64 frame) const {
    if (plan_.burst <= 0) {
        return double(frame + 1) * plan_.periodMs;
    }
    const qint64 burst = frame / plan_.burst;
    const qint64 within = frame % plan_.burst;
    return double(burst) * (plan_.burst * plan_.periodMs + plan_.pauseMs) +
           double(within + 1) * plan_.periodMs;
}

bool PatternSource::waitFor(Clock::time_point due, Clock::time_point deadline) {
    // A frame due after the deadline cannot come in this call, so the time is waited out and false
    // returned even without a wake.
    if (due > deadline) {
        waitUntil(deadline);
        return false;
    }
    return waitUntil(due);
}

std::optional<FrameSource::Next> PatternSource::failingFrame(Clock::time_point deadline) {
    // complete_ stays at failAt until the next whole frame, over several calls if need be;
    // failDone_ keeps the retry delay from being added again in each of them.
    if (failDone_ || !plan_.failAt || complete_ != *plan_.failAt) {
        return std::nullopt;
    }
    const bool gone = plan_.failAttempts == 0 || plan_.retries < plan_.failAttempts;
    if (!gone) {
        // The board's retries win: the frame comes after the failed attempts.
        delayMs_ += plan_.failAttempts * plan_.periodMs;
        failDone_ = true;
        return std::nullopt;
    }
    // failDone_ is still false here, so a timeout or wake only postpones the fault to a later
    // call.
    if (!waitFor(at(dueMs(sent_) + plan_.retries * plan_.periodMs), deadline)) {
        return Next{};
    }
    failDone_ = true;
    Next fault;
    fault.arrival = Arrival::Fault;
    fault.faultCode = plan_.failCode;
    fault.faultText = QStringLiteral(
                          "画像取り込みに失敗しました。%1 枚取り込んだ後、カメラからの画像が"
                          "途絶えました (GrabFailAfter)")
                          .arg(complete_);
    return fault;
}

FrameSource::Next PatternSource::next(Clock::time_point deadline) {
    if (plan_.silent) {
        waitUntil(deadline);
        return Next{};
    }
    if (plan_.lostAfter && complete_ >= *plan_.lostAfter) {
        Next lost;
        lost.arrival = Arrival::Fault;
        lost.faultCode = ZelCode::kCameraLost;
        lost.faultText = QStringLiteral("StartGrab: カメラが応答しなくなりました (LostAfter=%1)")
                             .arg(*plan_.lostAfter);
        return lost;
    }
    if (std::optional<Next> fault = failingFrame(deadline)) {
        return *fault;
    }
    for (;;) {
        Next arrival;
        if (!waitFor(at(dueMs(sent_)), deadline)) {
            // Losses are handed over on a timeout too, and zeroed so that no later arrival counts
            // them twice.
            arrival.lostBefore = std::exchange(lost_, 0);
            return arrival;
        }
        const qint64 number = firstDeviceFrame_ + sent_++;
        plan_.deviceFrames->store(number + 1, std::memory_order_relaxed);
        const auto every = [number](qint32 n) { return n > 0 && (number + 1) % n == 0; };
        // With loseEvery 5, numbers 4, 9 and 14 are lost. A lost frame still uses up its time
        // slot, and one that matches spoilEvery as well counts as lost.
        if (every(plan_.loseEvery)) {
            ++lost_;
            continue;
        }
        arrival.lostBefore = std::exchange(lost_, 0);
        arrival.record.deviceFrame = number;
        arrival.record.exposureUs = plan_.exposureUs;
        // Returns before complete_ is raised, so spoilt frames do not bring failAt or lostAfter
        // closer.
        if (every(plan_.spoilEvery)) {
            arrival.arrival = Arrival::Incomplete;
            arrival.incompleteReason = QStringLiteral("SpoilEvery");
            return arrival;
        }
        arrival.arrival = Arrival::Frame;
        current_ = number;
        ++complete_;
        return arrival;
    }
}

void PatternSource::fill(std::uint8_t* out) {
    plan_.pattern->render(current_, out);
}
