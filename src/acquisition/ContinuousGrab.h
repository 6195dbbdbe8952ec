#pragma once

#include "device/RunStatistics.h"
#include "device/ZelPerformanceCounter.h"
#include "device/ZelVideo.h"
#include "slots/SessionState.h"
#include "slots/SlotTable.h"
#include "toolkit/MessageBox.h"

#include <functional>

class FrameDisplay;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

// What follows a run the window drives, such as a recording. prepare() runs once the selected row
// has given the slot and before StartGrab; false abandons the start (the follower has said why).
// started() runs once the run is on; ended() on every path that ends it, after the window is idle
// again.
class RunFollower {
  public:
    virtual ~RunFollower() = default;
    virtual bool prepare(qint32 slot) = 0;
    virtual void started() = 0;
    virtual void ended() = 0;
};

// The start/stop button of a continuous acquisition and the 10 ms tick that polls it.
// bContinuous, the timer, the input-enable group and the button's caption change together.
class ContinuousGrab {
  public:
    struct Controls {
        const QTreeWidget& lsvImageData;
        const QLineEdit& txtNum;
        const QCheckBox& chkNotDisp;
        QLabel& lbTotalCount;
        QLineEdit& txtGrabTime;
        QPushButton& cmdContinuousGrabEx;
        QTimer& Timer1;
    };

    // `statistics` (may be null) tells how many frames a run missed, for the report after it.
    ContinuousGrab(ZelVideo& video, ZelPerformanceCounter& counter, const SlotTable& tImgInfo,
                   SessionState& state, FrameDisplay& frames, Controls controls, Prompter& prompter,
                   std::function<void(bool)> setInputEnabled,
                   const RunStatisticsSource* statistics = nullptr);

    void onCmdContinuousGrabExClick();
    // The start branch with `frameCount` instead of txtNum's, the run followed by `follower`
    // until it ends; the start/stop button and the tick then treat it as any other run.
    void startFollowed(qint32 frameCount, RunFollower& follower);
    void onTimer1Timer();

    // The stop steps, shared by the start/stop button and the re-select button: when StopGrab
    // fails the rest is skipped and the click's failure message is shown.
    void stopWithMessage();

  private:
    void startBranch(RunFollower* follower = nullptr, qint32 frameCount = 0);
    void stopBranch();
    void backToIdle();
    // One tick's work; its failure is the tick's error path.
    void poll();
    // After a run's own end steps: the frames it missed, when it missed any.
    void reportMissedFrames();

    ZelVideo& video_;
    ZelPerformanceCounter& counter_;
    const SlotTable& tImgInfo_;
    SessionState& state_;
    FrameDisplay& frames_;
    Controls c_;
    Prompter& prompter_;
    std::function<void(bool)> setInputEnabled_;
    const RunStatisticsSource* statistics_;
    RunFollower* follower_ = nullptr;  // of the current run, if it has one
};
