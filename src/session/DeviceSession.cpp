#include "session/DeviceSession.h"

#include "toolkit/Conversions.h"
#include "toolkit/DropDownList.h"
#include "toolkit/Failure.h"
#include "toolkit/Flag.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <limits>

namespace {
constexpr int kSettleMs = 200;

const QStringList kTriggerModes = {QStringLiteral("ノーマル"), QStringLiteral("内部トリガ"),
                                   QStringLiteral("外部トリガ1"), QStringLiteral("外部トリガ2")};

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

DeviceSession::DeviceSession(ZelVideo& video, ImageMemoryTable& objImageMemory, SlotTable& tImgInfo,
                             SessionState& state, Controls controls,
                             VideoConfFileChooser& confFileDialog, Prompter& prompter,
                             Sleeper& sleeper, std::function<void(bool)> setInputEnabled,
                             std::function<void()> stopContinuousGrab)
    : video_(video),
      objImageMemory_(objImageMemory),
      tImgInfo_(tImgInfo),
      state_(state),
      c_(controls),
      confFileDialog_(confFileDialog),
      prompter_(prompter),
      sleeper_(sleeper),
      setInputEnabled_(std::move(setInputEnabled)),
      stopContinuousGrab_(std::move(stopContinuousGrab)) {}

// Every statement runs with its failure skipped; only the error code after Open and the board
// type decide whether the device is usable.
void DeviceSession::OpenVideoDevice() {
    qint32 errorCode = 0;
    qint32 boardType = 0;
    qint32 triggerMode = 0;
    qint32 cycleTimeMode = 0;
    double cycleTime = 0;
    qint32 exposure = 0;

    if (state_.bVideoOpen != kFalse) {
        ignoreFailure([&] { video_.Close(); });
        ignoreFailure([&] { c_.lsvImageData.clear(); });
        for (qint32 index = 0; index <= 15; ++index) {
            ignoreFailure([&] { tImgInfo_.fnInitImgInfo(index); });
        }
        state_.bVideoOpen = kFalse;
    }

    ignoreFailure([&] { confFileDialog_.showModal(); });
    ignoreFailure([&] { state_.strVideoConfFile = confFileDialog_.strVideoConfFilePath(); });
    if (state_.strVideoConfFile.isEmpty()) {
        return;
    }

    ignoreFailure([&] { video_.setConfigFilePath(state_.strVideoConfFile); });
    ignoreFailure([&] { video_.Open(); });
    ignoreFailure([&] { video_.GetLastError(errorCode); });
    if (errorCode != 0) {
        ignoreFailure([&] { prompter_.show(Messages::openFailed(errorCode)); });
        ignoreFailure([&] { setInputEnabled_(false); });
        return;
    }

    ignoreFailure([&] { sleeper_.Sleep(kSettleMs); });
    ignoreFailure([&] { video_.GetBoardType(boardType); });
    if (boardType != kBoardTypeHld42) {
        ignoreFailure([&] { prompter_.show(Messages::notHld42()); });
        ignoreFailure([&] { video_.Close(); });
        ignoreFailure([&] { setInputEnabled_(false); });
        return;
    }

    ignoreFailure([&] { c_.cmbTriggerMode.clearEntries(); });
    for (const QString& entry : kTriggerModes) {
        ignoreFailure([&] { c_.cmbTriggerMode.addEntry(entry); });
    }
    ignoreFailure([&] { video_.GetTriggerMode(triggerMode); });
    // Selecting the entry runs the list's click handling: the mode goes back to the device.
    ignoreFailure([&] { c_.cmbTriggerMode.setListIndex(toInt16(triggerMode)); });
    ignoreFailure([&] { c_.txtRetryMode.setText(Conv::decimalText(video_.RetryMode())); });
    ignoreFailure([&] { video_.GetCycleTime(cycleTimeMode, cycleTime); });
    ignoreFailure([&] { c_.txtCycleTimeMode.setText(Conv::decimalText(cycleTimeMode)); });
    ignoreFailure([&] { c_.txtCycleTime.setText(Conv::doubleToText(cycleTime)); });
    ignoreFailure([&] { video_.GetExposureTime(exposure); });
    ignoreFailure([&] { setSliderPosition(c_.sldExpTime, exposure); });
    ignoreFailure([&] { c_.lbExpTime.setText(Conv::decimalText(exposure)); });
    state_.bVideoOpen = kTrue;
    ignoreFailure([&] { c_.cmd1Shot.setEnabled(true); });
    ignoreFailure([&] { c_.cmdContinuousGrabEx.setEnabled(true); });
    for (qint32 index = 0; index <= 15; ++index) {
        ignoreFailure([&] { video_.BindImageMemory(objImageMemory_(index)); });
        ignoreFailure([&] { objImageMemory_(index).setFrameCount(1); });
    }
    ignoreFailure([&] { setInputEnabled_(true); });
}

void DeviceSession::onCmdResetVideoConfFileClick() {
    if (state_.bContinuous != kFalse) {
        // The stop steps of the start/stop button, with its message when StopGrab fails.
        stopContinuousGrab_();
        state_.bContinuous = kFalse;
        sleeper_.Sleep(kSettleMs);
    }
    OpenVideoDevice();
}
