#include "settings/CameraSettings.h"

#include "device/TriggerModes.h"
#include "toolkit/Conversions.h"
#include "toolkit/DropDownList.h"
#include "toolkit/Failure.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <limits>

namespace {
// Entry i of the list is trigger mode i.
const QStringList kTriggerModes = {QStringLiteral("ノーマル"), QStringLiteral("内部トリガ"),
                                   QStringLiteral("外部トリガ1"), QStringLiteral("外部トリガ2")};
static_assert(TriggerMode::kNormal == 0 && TriggerMode::kInternal == 1 &&
              TriggerMode::kExternal1 == 2 && TriggerMode::kExternal2 == 3);

// The slider refuses a position outside its range instead of clamping it.
void setSliderPosition(QSlider& slider, qint32 position) {
    if (position < slider.minimum() || position > slider.maximum()) {
        throw OutOfRangeError(position, slider.minimum(), slider.maximum());
    }
    slider.setValue(position);
}

qint16 toInt16(qint32 value) {
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max()) {
        throw ConversionError(Conv::decimalText(value));
    }
    return qint16(value);
}
}  // namespace

CameraSettings::CameraSettings(ZelVideo& video, Controls controls, Prompter& prompter)
    : video_(video), c_(controls), prompter_(prompter) {}

void CameraSettings::showDeviceSettings() {
    qint32 triggerMode = 0;
    qint32 cycleTimeMode = 0;
    double cycleTime = 0;
    qint32 exposure = 0;
    ignoreFailure([&] { c_.cmbTriggerMode.clearEntries(); });
    for (const QString& entry : kTriggerModes) {
        ignoreFailure([&] { c_.cmbTriggerMode.addEntry(entry); });
    }
    ignoreFailure([&] { video_.GetTriggerMode(triggerMode); });
    // Selecting the entry runs the list's click handling: the mode goes back to the device, and
    // its failure is skipped like that of every other step. A mode that names no entry selects
    // none and sends nothing.
    ignoreFailure([&] { c_.cmbTriggerMode.setListIndex(toInt16(triggerMode)); });
    ignoreFailure([&] { c_.txtRetryMode.setText(Conv::decimalText(video_.RetryMode())); });
    ignoreFailure([&] { video_.GetCycleTime(cycleTimeMode, cycleTime); });
    ignoreFailure([&] { c_.txtCycleTimeMode.setText(Conv::decimalText(cycleTimeMode)); });
    ignoreFailure([&] { c_.txtCycleTime.setText(Conv::doubleToText(cycleTime)); });
    ignoreFailure([&] { video_.GetExposureTime(exposure); });
    ignoreFailure([&] { setSliderPosition(c_.sldExpTime, exposure); });
    ignoreFailure([&] { c_.lbExpTime.setText(Conv::decimalText(exposure)); });
}

void CameraSettings::onCmbTriggerModeClick() {
    video_.SetTriggerMode(qint32(qint16(c_.cmbTriggerMode.listIndex())));
}

void CameraSettings::showSettingFailure(const RaisedError& failure) {
    prompter_.show(Messages::settingFailed(failure));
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
