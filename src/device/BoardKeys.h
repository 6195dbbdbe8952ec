#pragma once

#include "device/BoardSettings.h"
#include "device/IniTable.h"

#include <vector>

// The configuration keys of the settings every board keeps alike, for a backend's key table:
// one row each, with the one table of limits, into a backend's settings that have the members
// triggerMode, retryMode, cycleTimeMode and cycleTime.
namespace BoardKeys {
template <class Settings>
IniKey<Settings> triggerMode() {
    return {{"Trigger", "Mode", IniType::Integer, 0, BoardLimits::kMaxTriggerMode, "0"},
            [](Settings& s, const IniValue& v) { s.triggerMode = qint32(v.integer); }};
}

// [Trigger] WaitMs: how long a one-shot waits for a pulse in trigger mode 2 or 3.
template <class Settings>
IniKey<Settings> triggerWait() {
    return {{"Trigger", "WaitMs", IniType::Integer, 1, BoardLimits::kMaxTriggerWaitMs, "10000"},
            [](Settings& s, const IniValue& v) { s.triggerWaitMs = qint32(v.integer); }};
}

// [Retry] Mode, [CycleTime] Mode and [CycleTime] Time, in that order.
template <class Settings>
std::vector<IniKey<Settings>> retryAndCycleTime() {
    return {
        {{"Retry", "Mode", IniType::Integer, 0, BoardLimits::kMaxRetryMode, "0"},
         [](Settings& s, const IniValue& v) { s.retryMode = qint32(v.integer); }},
        {{"CycleTime", "Mode", IniType::Integer, 0, BoardLimits::kMaxCycleTimeMode, "1"},
         [](Settings& s, const IniValue& v) { s.cycleTimeMode = qint32(v.integer); }},
        {{"CycleTime", "Time", IniType::Number, 0, BoardLimits::kMaxPeriodMs, "100"},
         [](Settings& s, const IniValue& v) { s.cycleTime = v.number; }},
    };
}
}  // namespace BoardKeys
