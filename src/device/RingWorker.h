#pragma once

#include "device/ErrorCodes.h"
#include "device/FrameSource.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

class ImageMemory;

// One acquisition run as the board core starts it. The worker only reads it.
struct RingPlan {
    ImageMemory* memory = nullptr;
    qint32 ringFrames = 1;
    qint64 requested = 0;    // complete frames to acquire; 0 = until stopped
    qint64 firstNumber = 0;  // the board's running number of the run's first frame
    qint32 retries = 0;      // incomplete frames tolerated in a row
    qint32 timeoutMs = 0;    // no arrival for this long fails the run; 0 = wait for ever
    // The failure of that silence: no frame from the device, or no trigger for a one-shot.
    qint32 timeoutCode = ZelCode::kCameraTimeout;
    QString timeoutText;  // empty: "no frame from the camera for <timeoutMs> ms"
};

// The acquisition thread of every backend: takes each arrival from the backend's frame
// source, writes run frame k into ring index k % ringFrames under that frame's lock with its
// record, and publishes the captured count and the newest index together. It counts the
// incomplete and lost frames, and ends the run on the source's fault, on more incomplete frames
// in a row than the plan tolerates, or on a silence longer than the plan's timeout. It touches
// no Qt object; the board's thread reads its progress through atomics.
class RingWorker {
  public:
    // The thread's name, as /proc/<pid>/task/*/comm shows it.
    static constexpr const char* kThreadName = "hld42-grab";

    struct Progress {
        qint64 captured = 0;  // complete frames of the run
        qint32 latest = 0;    // ring index of the newest of them; 0 before the first
    };

    RingWorker(const RingPlan& plan, std::unique_ptr<FrameSource> source);  // starts the thread
    ~RingWorker();                                                          // stops and joins
    RingWorker(const RingWorker&) = delete;
    RingWorker& operator=(const RingWorker&) = delete;

    // Ends the run after the frame being written, and joins the thread.
    void stop();
    // Waits until the run has ended by itself (all frames, or a fault).
    void join();

    bool active() const { return active_.load(std::memory_order_acquire); }
    // The count and the newest index come from one load, so they always belong together.
    Progress progress() const;
    qint64 incomplete() const { return incomplete_.load(std::memory_order_acquire); }
    qint64 lost() const { return lost_.load(std::memory_order_acquire); }
    // Complete frames per second between the run's first and newest frame; 0 before two.
    double frameRate() const;

    bool faulted() const { return faulted_.load(std::memory_order_acquire); }
    // Valid once faulted() has read true.
    qint32 faultCode() const { return faultCode_; }
    const QString& faultText() const { return faultText_; }

    const RingPlan& plan() const { return plan_; }

  private:
    using Clock = FrameSource::Clock;

    void run();
    // The run's loop, until the count is reached, a stop, or a fault.
    void takeFrames();
    void fail(qint32 code, const QString& text);
    void store(qint64 k, FrameRecord record, Clock::time_point at);

    const RingPlan plan_;
    const std::unique_ptr<FrameSource> source_;
    std::atomic<bool> active_{true};
    std::atomic<bool> stopRequested_{false};
    // Captured count in the high 32 bits (saturated), newest ring index in the low 32.
    std::atomic<std::uint64_t> progress_{0};
    std::atomic<qint64> incomplete_{0};
    std::atomic<qint64> lost_{0};
    std::atomic<qint64> firstFrameNs_{0};
    std::atomic<qint64> newestFrameNs_{0};
    std::atomic<bool> faulted_{false};
    qint32 faultCode_ = 0;
    QString faultText_;
    std::thread thread_;  // last: starts once everything above is set up
};
