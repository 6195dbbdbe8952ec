#pragma once

#include "device/ZelVideo.h"

class DropDownList;

// The trigger, exposure and retry controls, which send their settings to the device.
class CameraSettings {
  public:
    CameraSettings(ZelVideo& video, const DropDownList& cmbTriggerMode);

    // The list's click handling, for the operator's choice and for a selection made in code.
    void onCmbTriggerModeClick();

  private:
    ZelVideo& video_;
    const DropDownList& cmbTriggerMode_;
};
