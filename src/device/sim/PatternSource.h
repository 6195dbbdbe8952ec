#pragma once

#include "device/FrameSource.h"

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

class TestPattern;

// How the simulated camera sends the frames of one run.
struct PatternPlan {
    const TestPattern* pattern = nullptr;
    // The camera's frame counter: the number of the run's first frame, advanced by every frame
    // the camera sends, so that the next run goes on from it.
    std::atomic<qint64>* deviceFrames = nullptr;
    // Frame k completes at start + (k + 1) * periodMs; with burst > 0 the frames come in bursts
    // of `burst` at periodMs, each burst followed by a pause of pauseMs.
    double periodMs = 0;
    qint32 burst = 0;
    double pauseMs = 0;
    double exposureUs = 0;
    // The frame after failAt complete ones fails failAttempts times in a row (0 = for good);
    // the board tries it again up to `retries` times, one frame period apart, then fails the
    // run with failCode.
    std::optional<qint64> failAt;
    qint32 failAttempts = 0;
    qint32 retries = 0;
    qint32 failCode = 0;
    // Every loseEvery-th camera frame is lost, every spoilEvery-th incomplete; 0 = none.
    qint32 loseEvery = 0;
    qint32 spoilEvery = 0;
    // No frame ever comes (no trigger pulse).
    bool silent = false;
    // After this many complete frames the camera falls silent for good and the run ends with
    // ZelCode::kCameraLost.
    std::optional<qint64> lostAfter;
};

// The simulated camera's frames: the moving test pattern at the pacing of the trigger mode,
// stamped with the camera's running frame number, failing where the plan's faults say.
class PatternSource : public FrameSource {
  public:
    explicit PatternSource(const PatternPlan& plan);

    Next next(Clock::time_point deadline) override;
    void fill(std::uint8_t* out) override;
    void wake() override;

  private:
    // False when woken before `deadline`.
    bool waitUntil(Clock::time_point deadline);
    Clock::time_point at(double ms) const;
    double dueMs(qint64 frame) const;
    // Waits for `due`, or gives up at `deadline`: true when `due` was reached.
    bool waitFor(Clock::time_point due, Clock::time_point deadline);
    // The fault switch of the failing frame, once the frames before it have come.
    std::optional<Next> failingFrame(Clock::time_point deadline);

    const PatternPlan plan_;
    const Clock::time_point start_;
    const qint64 firstDeviceFrame_;
    qint64 sent_ = 0;      // frames the camera has sent (lost and spoilt ones too)
    qint64 complete_ = 0;  // frames that reached the board whole
    double delayMs_ = 0;   // the retried attempts of the failing frame
    bool failDone_ = false;
    qint64 lost_ = 0;     // lost since the last arrival reported
    qint64 current_ = 0;  // the camera's number of the frame next() announced
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};
