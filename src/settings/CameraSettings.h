#pragma once

#include "device/ZelVideo.h"
#include "toolkit/MessageBox.h"

class DropDownList;
class QLabel;
class QLineEdit;
class QSlider;

// The trigger, exposure and retry controls, which send their settings to the device and read
// nothing back. A failure ends the handler at that statement, with what was sent before left
// sent, and is shown with its description.
class CameraSettings {
  public:
    struct Controls {
        const DropDownList& cmbTriggerMode;
        const QSlider& sldExpTime;
        QLabel& lbExpTime;
        const QLineEdit& txtRetryMode;
        const QLineEdit& txtCycleTimeMode;
        const QLineEdit& txtCycleTime;
    };

    CameraSettings(ZelVideo& video, Controls controls, Prompter& prompter);

    // The list's click handling, for the operator's choice and for a selection made in code.
    void onCmbTriggerModeClick();
    // A press and release of a mouse button on the slider.
    void onSldExpTimeClick();
    void onCmdSetRetryTimeClick();

  private:
    ZelVideo& video_;
    Controls c_;
    Prompter& prompter_;
};
