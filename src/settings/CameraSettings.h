#pragma once

#include "device/ZelVideo.h"
#include "toolkit/MessageBox.h"

class DropDownList;
class QLabel;
class QLineEdit;
class QSlider;
class RaisedError;

// The trigger, exposure and retry controls: filled from the device when it opens, and from then
// on sending their settings to the device without reading anything back. A failure ends the
// handler at that statement, with what was sent before left sent, and is shown with its
// description.
class CameraSettings {
  public:
    struct Controls {
        DropDownList& cmbTriggerMode;
        QSlider& sldExpTime;
        QLabel& lbExpTime;
        QLineEdit& txtRetryMode;
        QLineEdit& txtCycleTimeMode;
        QLineEdit& txtCycleTime;
    };

    CameraSettings(ZelVideo& video, Controls controls, Prompter& prompter);

    // Part of the open sequence: the trigger list gets its modes and the device's mode (which
    // its click handling sends back), the other controls the device's values; each step's
    // failure is skipped.
    void showDeviceSettings();

    // The list's click handling, for the operator's choice and for a selection made in code.
    // It raises its failure: the list hands the operator's to showSettingFailure, and the open
    // sequence skips its own.
    void onCmbTriggerModeClick();
    // A failure of a setting the operator made: a warning box with its description.
    void showSettingFailure(const RaisedError& failure);
    // A press and release of a mouse button on the slider.
    void onSldExpTimeClick();
    void onCmdSetRetryTimeClick();

  private:
    ZelVideo& video_;
    Controls c_;
    Prompter& prompter_;
};
