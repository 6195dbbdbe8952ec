#pragma once

#include <QtGlobal>

// The trigger modes of SetTriggerMode and GetTriggerMode, in the order of the window's trigger
// list.
namespace TriggerMode {
inline constexpr qint32 kNormal = 0;     // "ノーマル": a frame every frame period
inline constexpr qint32 kInternal = 1;   // "内部トリガ": a frame every cycle time
inline constexpr qint32 kExternal1 = 2;  // "外部トリガ1": a frame on every external pulse
inline constexpr qint32 kExternal2 = 3;  // "外部トリガ2": a burst of frames on every pulse
// The highest mode a device takes: the trigger list has no entry beyond it.
inline constexpr qint32 kLast = kExternal2;
}  // namespace TriggerMode
