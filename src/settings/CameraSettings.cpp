#include "settings/CameraSettings.h"

#include "toolkit/DropDownList.h"

CameraSettings::CameraSettings(ZelVideo& video, const DropDownList& cmbTriggerMode)
    : video_(video), cmbTriggerMode_(cmbTriggerMode) {}

void CameraSettings::onCmbTriggerModeClick() {
    try {
        video_.SetTriggerMode(qint32(qint16(cmbTriggerMode_.listIndex())));
    } catch (...) {
        // The setting did not reach the device; the list keeps the operator's choice.
    }
}
