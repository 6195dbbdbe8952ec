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
    void onTimer1Timer();

    // The stop steps, shared by the start/stop button and the re-select button: when StopGrab
    // fails the rest is skipped and the click's failure message is shown.
    void stopWithMessage();

  private:
    void startBranch();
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
};
