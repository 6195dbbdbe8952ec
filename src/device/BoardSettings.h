#pragma once

#include "device/TriggerModes.h"

#include <QtGlobal>

// The settings every board keeps alike: what SetTriggerMode, SetRetryMode and SetCycleTime
// change and the Get calls read back. A backend gives their values from its configuration file
// at Open; the board core checks every change against BoardLimits and asks the backend whether
// its device takes it.
struct BoardSettings {
    qint32 triggerMode = TriggerMode::kNormal;
    // Incomplete frames tolerated in a row before a run fails.
    qint32 retryMode = 0;
    // 1: trigger mode 1 fires every cycleTime ms (when above 0); 0: at the device's own rate.
    qint32 cycleTimeMode = 1;
    double cycleTime = 100.0;
    // A StartGrab that waits for its frames (a one-shot) in trigger mode 2 or 3 fails with
    // ZelCode::kNoTrigger when no frame came for this long.
    qint32 triggerWaitMs = 10000;
    bool operator==(const BoardSettings&) const = default;

    // The frame rate of trigger mode 1's cycle time, or 0 when the device keeps its own.
    double cycleFrameRate() const {
        return triggerMode == TriggerMode::kInternal && cycleTimeMode == 1 && cycleTime > 0
                   ? 1000.0 / cycleTime
                   : 0.0;
    }
};

// The one table of limits those settings are checked against, on every backend.
namespace BoardLimits {
inline constexpr qint32 kMaxTriggerMode = TriggerMode::kLast;
inline constexpr qint32 kMaxRetryMode = 255;
inline constexpr qint32 kMaxCycleTimeMode = 1;
inline constexpr double kMaxPeriodMs = 60000.0;
// Frames of one trigger pulse in mode 3.
inline constexpr qint32 kMaxBurst = 1000;
inline constexpr qint32 kMaxTriggerWaitMs = 600000;
}  // namespace BoardLimits
