#pragma once

#include "device/ZelVideo.h"
#include "dialogs/VideoConfFileChooser.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SessionState.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Sleeper.h"

#include <functional>

// Opening the device: the open sequence, which closes a device that is open, lets the operator
// choose the configuration file, opens, tests and configures the device and binds the memories,
// and the re-select button, which stops a running continuous acquisition first.
class DeviceSession {
  public:
    // What the open sequence asks of the subsystems that own the widgets it changes.
    struct Steps {
        std::function<void()> forgetLockedMemories;  // slots: empty the image list and the slots
        std::function<void()> showDeviceSettings;   // settings: fill their controls from the device
        std::function<void()> enableAcquisition;    // window: the 1Shot and start/stop buttons
        std::function<void(bool)> setInputEnabled;  // window: the input-enable group
        std::function<void()> stopContinuousGrab;  // acquisition: the stop steps with their message
    };

    DeviceSession(ZelVideo& video, const ImageMemoryTable& objImageMemory, SessionState& state,
                  VideoConfFileChooser& confFileDialog, Prompter& prompter, Sleeper& sleeper,
                  Steps steps);

    void OpenVideoDevice();
    void onCmdResetVideoConfFileClick();

  private:
    void closeOpenDevice();
    // Open with the chosen file and test the board; false when the device is not usable.
    bool openAndTest();
    void bindMemories();

    ZelVideo& video_;
    const ImageMemoryTable& objImageMemory_;
    SessionState& state_;
    VideoConfFileChooser& confFileDialog_;
    Prompter& prompter_;
    Sleeper& sleeper_;
    Steps steps_;
};
