#pragma once

#include "toolkit/MessageBox.h"

#include <optional>

class RaisedError;

// Every message box the operator can see, with its text, icon, buttons and title: the handlers
// show these and the tests expect these, so a text is written once.
namespace Messages {

// The open sequence.
Message openFailed(qint32 errorCode);
Message notHld42();

// The configuration-file dialog.
Message noConfFileChosen();
// A drive or folder that cannot be listed: "<number> : <description>".
Message confFileSystemFailure(const RaisedError& failure);

// The save-file dialog.
Message noFileName();
// A drive, folder, pattern or start-up that fails: "<number> : <description>", no icon, no title.
Message saveFileSystemFailure(const RaisedError& failure);

// The image memories.
Message allSlotsTaken();
Message lockFailed(const QString& description, qint32 errorCode);
Message unlockQuestion(qint32 handle);

// The acquisitions.
Message noImageSelected();
Message oneShotFailed();
Message notLocked();
Message grabFailed(qint32 errorCode);
// After the message of a failed acquisition or open: what the device says of a failure of its
// own, for the codes a camera or a trigger gives (100 and above), whose fixed message alone
// would point the operator at the wrong cause; nothing for the others.
std::optional<Message> deviceDetail(const RaisedError& failure);
// After a run that ended with frames missing: how many of how many.
Message framesMissed(qint64 captured, qint64 incomplete, qint64 lost);

// The camera settings and the serial link.
// A failure of a setting: its description.
Message settingFailed(const RaisedError& failure);
Message serialFailed(qint32 errorCode);

// The frame export.
Message saveFailed();

// The recording. A recording that cannot be made or cannot go on: the system's reason.
Message recordingFailed(const QString& reason);
Message recordingWhileRunning();
Message noRecordingFile();

}  // namespace Messages
