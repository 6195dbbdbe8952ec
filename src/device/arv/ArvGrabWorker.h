#pragma once

#include "device/FrameImage.h"
#include "device/arv/ArvObject.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class ImageMemory;

// One acquisition run on a camera as the backend starts it. The worker only reads it.
struct ArvGrabPlan {
    ArvStream* stream = nullptr;  // with its buffers pushed, the acquisition started
    ImageMemory* memory = nullptr;
    FrameFormat format;  // the memory's: a frame of another size is refused
    qint32 ringFrames = 1;
    qint64 requested = 0;          // complete frames to acquire; 0 = until stopped
    qint64 firstNumber = 0;        // the backend's running number of the run's first frame
    qint32 retries = 0;            // incomplete frames tolerated in the run
    qint32 timeoutMs = 0;          // no frame for this long fails the run; 0 = wait for ever
    quint64 underrunsAtStart = 0;  // Aravis's count of frames it had no buffer for, at the start
};

// The camera backend's acquisition thread: pops each buffer the stream fills, copies a
// complete frame into ring index k % ringFrames under that frame's lock, and pushes the buffer
// back at once. It touches the stream only, never the camera; the UI thread reads its progress
// through atomics.
class ArvGrabWorker {
  public:
    static constexpr const char* kThreadName = "hld42-grab";

    struct Progress {
        qint64 captured = 0;  // complete frames of the run
        qint32 latest = 0;    // ring index of the newest of them; 0 before the first
    };

    explicit ArvGrabWorker(const ArvGrabPlan& plan);  // starts the thread
    ~ArvGrabWorker();                                 // stops and joins
    ArvGrabWorker(const ArvGrabWorker&) = delete;
    ArvGrabWorker& operator=(const ArvGrabWorker&) = delete;

    // Ends the run after the frame being copied, and joins the thread.
    void stop();
    // Waits until the run has ended by itself (all frames, or a fault).
    void join();

    bool active() const { return active_.load(std::memory_order_acquire); }
    // The count and the newest index come from one load, so they always belong together.
    Progress progress() const;
    qint64 incomplete() const { return incomplete_.load(std::memory_order_acquire); }
    // Frames the camera sent while no buffer was free, in this run. Frozen when the run ends:
    // the in-process fake goes on drawing into the idle stream afterwards.
    qint64 lost() const;
    // Complete frames per second between the run's first and newest frame; 0 before two.
    double frameRate() const;

    bool faulted() const { return faulted_.load(std::memory_order_acquire); }
    // Valid once faulted() has read true.
    qint32 faultCode() const { return faultCode_; }
    const QString& faultDescription() const { return faultDescription_; }

    const ArvGrabPlan& plan() const { return plan_; }

  private:
    void run();
    void fail(qint32 code, const QString& description);
    using Clock = std::chrono::steady_clock;

    // Copies one complete buffer into the ring; false (and the fault set) when it does not fit.
    bool deliver(ArvBuffer* buffer, qint64 index);
    // Makes frame k of the run, delivered at `at`, the newest one the status reports.
    void publish(qint64 k, Clock::time_point at);

    const ArvGrabPlan plan_;
    std::atomic<bool> active_{true};
    std::atomic<bool> stopRequested_{false};
    // Captured count in the high 32 bits (saturated), newest ring index in the low 32.
    std::atomic<std::uint64_t> progress_{0};
    std::atomic<qint64> incomplete_{0};
    std::atomic<qint64> lostAtEnd_{0};
    std::atomic<qint64> firstFrameNs_{0};
    std::atomic<qint64> newestFrameNs_{0};
    std::atomic<bool> faulted_{false};
    qint32 faultCode_ = 0;
    QString faultDescription_;
    std::thread thread_;  // last: starts once everything above is set up
};
