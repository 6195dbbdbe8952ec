#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

class ImageMemory;
class TestPattern;

// One acquisition run as the board starts it. The worker only reads it.
struct GrabPlan {
    ImageMemory* memory = nullptr;
    const TestPattern* pattern = nullptr;
    qint32 ringFrames = 1;
    qint64 requested = 0;    // frames to acquire; 0 = until stopped
    qint64 firstNumber = 0;  // the board's running number of the run's first frame
    // Frame k completes at start + (k + 1) * periodMs; with burst > 0 the frames come in bursts
    // of `burst` at periodMs, each burst followed by a pause of pauseMs.
    double periodMs = 0;
    qint32 burst = 0;
    double pauseMs = 0;
    // Frame failAt of the run fails failAttempts times in a row (0 = for good); the board
    // tries it again up to `retries` times, one frame period apart.
    std::optional<qint64> failAt;
    qint32 failAttempts = 0;
    qint32 retries = 0;
};

// The board's acquisition thread: fills the plan's memory as a ring (run frame k into index
// k % ringFrames) at the plan's pacing. It touches no Qt object; the UI thread reads its
// progress through atomics and the frames through the memory's per-frame mutexes.
class GrabWorker {
  public:
    // The worker thread's name, as /proc/<pid>/task/*/comm shows it.
    static constexpr const char* kThreadName = "hld42-grab";

    explicit GrabWorker(const GrabPlan& plan);  // starts the thread
    ~GrabWorker();                              // stops and joins
    GrabWorker(const GrabWorker&) = delete;
    GrabWorker& operator=(const GrabWorker&) = delete;

    // Ends the run after the frame being written, and joins the thread.
    void stop();
    // Waits until the run has ended by itself (all frames, or the fault).
    void join();

    bool active() const { return active_.load(std::memory_order_acquire); }
    bool faulted() const { return faulted_.load(std::memory_order_acquire); }
    // Frames completed in this run.
    qint64 completed() const { return completed_.load(std::memory_order_acquire); }
    // Ring index of the newest complete frame; 0 before the first.
    qint32 latest() const {
        const qint64 done = completed();
        return done == 0 ? 0 : qint32((done - 1) % plan_.ringFrames);
    }
    const GrabPlan& plan() const { return plan_; }

  private:
    void run();
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    double deadlineMs(qint64 frame) const;

    const GrabPlan plan_;
    std::atomic<bool> active_{true};
    std::atomic<bool> faulted_{false};
    std::atomic<qint64> completed_{0};
    std::atomic<bool> stopRequested_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;  // last: starts once everything above is set up
};
