/*
 * Runs one acquisition on its own thread: run() waits for each frame's deadline, has the pattern
 * rendered into the next ring slot and publishes progress through atomics that other threads read.
 * mutex_ and wake_ let stop() cut a wait short. The loop ends on a stop, a fault or the last
 * requested frame, and clearing active_ is its final act.
 */
#include "device/sim/GrabWorker.h"

#include "device/ImageMemory.h"
#include "device/sim/TestPattern.h"

#include <pthread.h>
#include <chrono>

using Clock = std::chrono::steady_clock;

GrabWorker::GrabWorker(const GrabPlan& plan) : plan_(plan), thread_([this] { run(); }) {}

GrabWorker::~GrabWorker() {
    stop();
}

void GrabWorker::stop() {
    {
        // Setting the flag under the mutex keeps it from falling between the waiter's check and
        // its sleep, where the notify would be missed and the thread would sleep on to its
        // deadline.
        std::lock_guard lock(mutex_);
        stopRequested_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    join();
}

void GrabWorker::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

double GrabWorker::deadlineMs(qint64 frame) const {
    if (plan_.burst <= 0) {
        return double(frame + 1) * plan_.periodMs;
    }
    // With burst 3, periodMs 10 and pauseMs 50, frame 4 is the second of burst 1: 1 * (30 + 50) +
    // 2 * 10 = 100 ms.
    const qint64 burst = frame / plan_.burst;
    const qint64 within = frame % plan_.burst;
    return double(burst) * (plan_.burst * plan_.periodMs + plan_.pauseMs) +
           double(within + 1) * plan_.periodMs;
}

// False when a stop was asked for before the deadline.
bool GrabWorker::waitUntil(Clock::time_point deadline) {
    if (stopRequested_.load(std::memory_order_acquire)) {
        return false;
    }
    if (Clock::now() >= deadline) {
        return true;
    }
    std::unique_lock lock(mutex_);
    return !wake_.wait_until(lock, deadline,
                             [this] { return stopRequested_.load(std::memory_order_acquire); });
}

void GrabWorker::run() {
    // Named, so that an operator (top -H) and the tests can tell the board's thread apart.
    pthread_setname_np(pthread_self(), kThreadName);
    // Deadlines count from the start, so a late frame does not delay the ones after it.
    const Clock::time_point start = Clock::now();
    const auto at = [start](double ms) {
        return start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double, std::milli>(ms));
    };
    double delayMs = 0;
    for (qint64 k = 0; plan_.requested == 0 || k < plan_.requested; ++k) {
        if (plan_.failAt && k == *plan_.failAt) {
            // With failAttempts 3, 2 retries end in a fault two periods after the frame was due; 3
            // retries recover it, three periods late along with the frames after it.
            const bool lost = plan_.failAttempts == 0 || plan_.retries < plan_.failAttempts;
            if (lost) {
                if (waitUntil(at(deadlineMs(k) + delayMs + plan_.retries * plan_.periodMs))) {
                    faulted_.store(true, std::memory_order_release);
                }
                break;
            }
            delayMs += plan_.failAttempts * plan_.periodMs;
        }
        if (!waitUntil(at(deadlineMs(k) + delayMs))) {
            break;
        }
        const qint32 index = qint32(k % plan_.ringFrames);
        const qint64 number = plan_.firstNumber + k;
        plan_.memory->writeFrame(
            index, number, [&](std::uint8_t* pixels) { plan_.pattern->render(number, pixels); });
        // Stored after the write, so a reader that sees the new count finds that frame already
        // written.
        completed_.store(k + 1, std::memory_order_release);
    }
    active_.store(false, std::memory_order_release);
}
