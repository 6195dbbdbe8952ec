#include "settings/CameraSettings.h"

#include "toolkit/Conversions.h"
#include "toolkit/DropDownList.h"
#include "toolkit/RaisedError.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>

CameraSettings::CameraSettings(ZelVideo& video, Controls controls, Prompter& prompter)
    : video_(video), c_(controls), prompter_(prompter) {}

template <class Body>
void CameraSettings::reported(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        prompter_.show(
            {descriptionOf(e), MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("エラー")});
    }
}

void CameraSettings::onCmbTriggerModeClick() {
    reported([&] { video_.SetTriggerMode(qint32(qint16(c_.cmbTriggerMode.listIndex()))); });
}

void CameraSettings::onSldExpTimeClick() {
    reported([&] {
        video_.SetExposureTime(qint32(c_.sldExpTime.value()));
        // The label shows the slider's position after the call, not a value read back.
        c_.lbExpTime.setText(Conv::decimalText(c_.sldExpTime.value()));
    });
}

void CameraSettings::onCmdSetRetryTimeClick() {
    reported([&] {
        video_.SetRetryMode(Conv::toInt32(c_.txtRetryMode.text()));
        const qint32 mode = Conv::toInt32(c_.txtCycleTimeMode.text());
        // Through the integer conversion: the device never receives a fractional cycle time.
        const double time = double(Conv::toInt32(c_.txtCycleTime.text()));
        video_.SetCycleTime(mode, time);
    });
}
