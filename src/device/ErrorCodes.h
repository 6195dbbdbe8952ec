#pragma once

#include <QtGlobal>

// Error codes of the capture library, as GetLastError and ZelError::code report them.
// The README lists them for operators.
namespace ZelCode {
inline constexpr qint32 kNone = 0;
// Opening and the configuration file
inline constexpr qint32 kConfigUnreadable = 1;  // the file cannot be opened or read
inline constexpr qint32 kConfigMalformed = 2;   // a line or value the reader does not accept
inline constexpr qint32 kNotOpen = 3;           // an operation that needs an open device
inline constexpr qint32 kAlreadyOpen = 4;
// Memories
inline constexpr qint32 kNotBound = 20;         // the memory is not bound to this device
inline constexpr qint32 kBadFrameCount = 21;    // a frame count below 1
inline constexpr qint32 kOutOfMemory = 22;      // the frames do not fit the machine
inline constexpr qint32 kNotLocked = 23;        // no memory is locked under the handle
inline constexpr qint32 kFrameOutOfRange = 24;  // a frame index outside the memory
inline constexpr qint32 kMemoryBusy = 25;       // the memory is being filled
inline constexpr qint32 kForeignMemory = 26;    // not an image memory of this library
inline constexpr qint32 kAlreadyLocked = 27;
// Acquisition
inline constexpr qint32 kGrabBusy = 40;     // an acquisition is already running
inline constexpr qint32 kBadArgument = 41;  // a value the board does not accept
inline constexpr qint32 kNoGrab = 42;       // no acquisition to stop or complete
inline constexpr qint32 kGrabFailed = 43;   // the camera stopped delivering frames
// Serial link
inline constexpr qint32 kSerialClosed = 60;  // a transfer without OpenSerial
// Display and files
inline constexpr qint32 kDisplayNotReady = 80;  // Display before Initialize
inline constexpr qint32 kFileWrite = 90;        // a BMP file that could not be written
inline constexpr qint32 kNoFileName = 91;
// Cameras (the GenICam backend)
inline constexpr qint32 kCameraNotFound = 100;          // no camera answers to the id
inline constexpr qint32 kCameraInUse = 101;             // another program controls the camera
inline constexpr qint32 kFeatureMissing = 102;          // the camera lacks what was asked
inline constexpr qint32 kCameraTimeout = 103;           // the camera did not answer in time
inline constexpr qint32 kTransferError = 104;           // the link to the camera failed
inline constexpr qint32 kIncompleteFrames = 105;        // more incomplete frames than tolerated
inline constexpr qint32 kUnsupportedPixelFormat = 106;  // a pixel format the tool cannot show
// Every board
inline constexpr qint32 kNoTrigger = 107;   // a one-shot in an external trigger mode got no pulse
inline constexpr qint32 kCameraLost = 108;  // the device stopped answering; re-open it
}  // namespace ZelCode
