#pragma once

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

    ContinuousGrab(ZelVideo& video, ZelPerformanceCounter& counter, const SlotTable& tImgInfo,
                   SessionState& state, FrameDisplay& frames, Controls controls, Prompter& prompter,
                   std::function<void(bool)> setInputEnabled);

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

    ZelVideo& video_;
    ZelPerformanceCounter& counter_;
    const SlotTable& tImgInfo_;
    SessionState& state_;
    FrameDisplay& frames_;
    Controls c_;
    Prompter& prompter_;
    std::function<void(bool)> setInputEnabled_;
};
