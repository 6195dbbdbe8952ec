#include "settings/CameraSettings.h"

#include "toolkit/Conversions.h"
#include "toolkit/DropDownList.h"
#include "toolkit/Failure.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>

CameraSettings::CameraSettings(ZelVideo& video, Controls controls, Prompter& prompter)
    : video_(video), c_(controls), prompter_(prompter) {}

void CameraSettings::onCmbTriggerModeClick() {
    reportFailure(prompter_, Messages::settingFailed,
                  [&] { video_.SetTriggerMode(qint32(qint16(c_.cmbTriggerMode.listIndex()))); });
}

void CameraSettings::onSldExpTimeClick() {
    reportFailure(prompter_, Messages::settingFailed, [&] {
        video_.SetExposureTime(qint32(c_.sldExpTime.value()));
        // The label shows the slider's position after the call, not a value read back.
        c_.lbExpTime.setText(Conv::decimalText(c_.sldExpTime.value()));
    });
}

void CameraSettings::onCmdSetRetryTimeClick() {
    reportFailure(prompter_, Messages::settingFailed, [&] {
        video_.SetRetryMode(Conv::toInt32(c_.txtRetryMode.text()));
        const qint32 mode = Conv::toInt32(c_.txtCycleTimeMode.text());
        // Through the integer conversion: the device never receives a fractional cycle time.
        const double time = double(Conv::toInt32(c_.txtCycleTime.text()));
        video_.SetCycleTime(mode, time);
    });
}
