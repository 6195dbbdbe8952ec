/*
 * Takes the capture device from closed to ready: it closes what is open, asks for a configuration
 * file, opens and tests the board, then switches on the controls and binds the image memories. The
 * outcome is left in the shared bVideoOpen, set to kTrue here only after openAndTest has
 * succeeded. Widgets are changed through the Steps callbacks. The session keeps references to
 * everything but the Steps, so those objects must outlive it.
 */
#include "session/DeviceSession.h"

#include "slots/SlotTable.h"
#include "toolkit/Failure.h"
#include "toolkit/Flag.h"
#include "toolkit/Messages.h"
#include "toolkit/WaitCursor.h"

#include <optional>

namespace {
// Waited after Open before the board type is read, and after a stopped grab before the device is
// opened again.
constexpr int kSettleMs = 200;
}  // namespace

DeviceSession::DeviceSession(ZelVideo& video, const ImageMemoryTable& objImageMemory,
                             SessionState& state, VideoConfFileChooser& confFileDialog,
                             Prompter& prompter, Sleeper& sleeper, Steps steps)
    : video_(video),
      objImageMemory_(objImageMemory),
      state_(state),
      confFileDialog_(confFileDialog),
      prompter_(prompter),
      sleeper_(sleeper),
      steps_(std::move(steps)) {}

// Every statement runs with its failure skipped; only the error code after Open and the board
// type decide whether the device is usable.
void DeviceSession::OpenVideoDevice() {
    if (state_.bVideoOpen != kFalse) {
        closeOpenDevice();
    }

    ignoreFailure([&] { confFileDialog_.showModal(); });
    ignoreFailure([&] { state_.strVideoConfFile = confFileDialog_.strVideoConfFilePath(); });
    // An empty path ends the sequence with the device closed. When reading the path fails, the one
    // from the previous round is still in the state and is used.
    if (state_.strVideoConfFile.isEmpty()) {
        return;
    }
    if (!openAndTest()) {
        ignoreFailure([&] { steps_.setInputEnabled(false); });
        return;
    }

    ignoreFailure([&] { steps_.showDeviceSettings(); });
    state_.bVideoOpen = kTrue;
    ignoreFailure([&] { steps_.enableAcquisition(); });
    bindMemories();
    ignoreFailure([&] { steps_.setInputEnabled(true); });
}

void DeviceSession::closeOpenDevice() {
    ignoreFailure([&] { video_.Close(); });
    ignoreFailure([&] { steps_.forgetLockedMemories(); });
    // Cleared even when Close fails, so the state never blocks a new open.
    state_.bVideoOpen = kFalse;
}

bool DeviceSession::openAndTest() {
    qint32 errorCode = 0;
    ignoreFailure([&] { video_.setConfigFilePath(state_.strVideoConfFile); });
    // Kept only for the second message: whether the open failed is decided by the error code, not
    // by a raised failure.
    std::optional<RaisedError> openFailure;
    {
        // Finding a camera on the network may take seconds.
        const WaitCursor waiting;
        endOnFailure([&] { video_.Open(); },
                     [&](const RaisedError& failure) { openFailure = failure; });
    }
    ignoreFailure([&] { video_.GetLastError(errorCode); });
    if (errorCode != 0) {
        ignoreFailure([&] { prompter_.show(Messages::openFailed(errorCode)); });
        if (openFailure) {
            if (const std::optional<Message> detail = Messages::deviceDetail(*openFailure)) {
                ignoreFailure([&] { prompter_.show(*detail); });
            }
        }
        return false;
    }

    qint32 boardType = 0;
    ignoreFailure([&] { sleeper_.Sleep(kSettleMs); });
    ignoreFailure([&] { video_.GetBoardType(boardType); });
    if (boardType != kBoardTypeHld42) {
        ignoreFailure([&] { prompter_.show(Messages::notHld42()); });
        // Closed here because bVideoOpen is still kFalse, so closeOpenDevice would not be called
        // for this board later.
        ignoreFailure([&] { video_.Close(); });
        return false;
    }
    return true;
}

void DeviceSession::bindMemories() {
    for (qint32 index = 0; index < SlotTable::kSlots; ++index) {
        // Guarded per slot and per call, so one failing memory does not keep the others from being
        // bound.
        ignoreFailure([&] { video_.BindImageMemory(objImageMemory_(index)); });
        ignoreFailure([&] { objImageMemory_(index).setFrameCount(1); });
    }
}

void DeviceSession::onCmdResetVideoConfFileClick() {
    if (state_.bContinuous != kFalse) {
        // The stop steps of the start/stop button, with its message when StopGrab fails.
        steps_.stopContinuousGrab();
        state_.bContinuous = kFalse;
        sleeper_.Sleep(kSettleMs);
    }
    OpenVideoDevice();
}
