#pragma once

#include "device/ZelVideo.h"
#include "dialogs/VideoConfFileChooser.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SessionState.h"
#include "slots/SlotTable.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Sleeper.h"

#include <functional>

class DropDownList;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

// Opening the device: the open sequence, which closes a device that is open, lets the operator
// choose the configuration file, opens, tests and configures the device and binds the memories,
// and the re-select button, which stops a running continuous acquisition first.
class DeviceSession {
  public:
    struct Controls {
        QTreeWidget& lsvImageData;
        DropDownList& cmbTriggerMode;
        QLineEdit& txtRetryMode;
        QLineEdit& txtCycleTimeMode;
        QLineEdit& txtCycleTime;
        QSlider& sldExpTime;
        QLabel& lbExpTime;
        QPushButton& cmd1Shot;
        QPushButton& cmdContinuousGrabEx;
    };

    DeviceSession(ZelVideo& video, ImageMemoryTable& objImageMemory, SlotTable& tImgInfo,
                  SessionState& state, Controls controls, VideoConfFileChooser& confFileDialog,
                  Prompter& prompter, Sleeper& sleeper, std::function<void(bool)> setInputEnabled,
                  std::function<void()> stopContinuousGrab);

    void OpenVideoDevice();
    void onCmdResetVideoConfFileClick();

  private:
    ZelVideo& video_;
    ImageMemoryTable& objImageMemory_;
    SlotTable& tImgInfo_;
    SessionState& state_;
    Controls c_;
    VideoConfFileChooser& confFileDialog_;
    Prompter& prompter_;
    Sleeper& sleeper_;
    std::function<void(bool)> setInputEnabled_;
    std::function<void()> stopContinuousGrab_;
};
