#pragma once

#include "device/ZelPerformanceCounter.h"
#include "device/ZelVideo.h"
#include "slots/SessionState.h"
#include "slots/SlotTable.h"
#include "toolkit/MessageBox.h"

class FrameDisplay;
class QLineEdit;
class QTreeWidget;

// The 1Shot button: one blocking acquisition into the selected memory, timed, then frame 0
// shown and the time written. A failure shows the fixed message, then, for a camera's or a
// trigger's code, what the device says of it.
class OneShot {
  public:
    OneShot(ZelVideo& video, ZelPerformanceCounter& counter, const SlotTable& tImgInfo,
            SessionState& state, FrameDisplay& frames, const QTreeWidget& lsvImageData,
            QLineEdit& txtGrabTime, Prompter& prompter);

    void onCmd1ShotClick();

  private:
    // The click's steps; a failure ends them and the click reports it.
    void grabOne();

    ZelVideo& video_;
    ZelPerformanceCounter& counter_;
    const SlotTable& tImgInfo_;
    SessionState& state_;
    FrameDisplay& frames_;
    const QTreeWidget& lsvImageData_;
    QLineEdit& txtGrabTime_;
    Prompter& prompter_;
};
