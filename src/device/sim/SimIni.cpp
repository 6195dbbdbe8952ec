/*
 * Defines which configuration keys the simulated board accepts and where each value goes. Each
 * table entry pairs a rule (section, key, type, lower and upper limit, default text, choices) with
 * a small function that stores the parsed value in a SimSettings. The table is built once and
 * shared: bindSimIni runs a parsed document through it, while parseSimIni and loadSimIni pass
 * bindSimIni on as the last step for raw bytes or a path.
 */
#include "device/sim/SimIni.h"

#include "device/BackendRegistry.h"
#include "device/BoardKeys.h"

#include <iterator>
#include <limits>

namespace {

using S = SimSettings;
using V = IniValue;
using T = IniType;

std::vector<IniKey<S>> simKeys() {
    // A double holds 2147483647 exactly, so the limit is not rounded and accepted values fit the
    // qint32 casts below.
    constexpr double kMaxInt32 = std::numeric_limits<qint32>::max();
    // A Choice arrives as the index of the matching name and is cast straight to the enum, so the
    // order of the names must follow the enumerators: "bars" is index 1 and becomes
    // PatternKind::Bars. Integer limits also protect the narrowing casts, so a wider limit needs a
    // look at the member's type.
    std::vector<IniKey<S>> keys{
        {{"Board", "Type", T::Integer, 0, SimLimits::kMaxBoardType, "10"},
         [](S& s, const V& v) { s.boardType = qint32(v.integer); }},
        {{"Image", "Width", T::Integer, 1, SimLimits::kMaxSide, "640"},
         [](S& s, const V& v) { s.format.width = qint32(v.integer); }},
        {{"Image", "Height", T::Integer, 1, SimLimits::kMaxSide, "480"},
         [](S& s, const V& v) { s.format.height = qint32(v.integer); }},
        {{"Image", "PixelFormat", T::Choice, 0, 0, "Mono8",
          std::vector<const char*>(std::begin(kPixelFormatNames), std::end(kPixelFormatNames))},
         [](S& s, const V& v) { s.format.pixelFormat = PixelFormat(v.integer); }},
        {{"Timing", "FramePeriodMs", T::Number, 0, BoardLimits::kMaxPeriodMs, "33.3"},
         [](S& s, const V& v) { s.framePeriodMs = v.number; }},
        BoardKeys::triggerMode<S>(),
        BoardKeys::triggerWait<S>(),
        {{"Trigger", "ExternalPeriodMs", T::Number, 0, BoardLimits::kMaxPeriodMs, "200"},
         [](S& s, const V& v) { s.externalPeriodMs = v.number; }},
        {{"Trigger", "ExternalBurst", T::Integer, 1, BoardLimits::kMaxBurst, "5"},
         [](S& s, const V& v) { s.externalBurst = qint32(v.integer); }},
        {{"Exposure", "Value", T::Integer, 0, SimLimits::kMaxExposure, "1000"},
         [](S& s, const V& v) { s.exposure = qint32(v.integer); }},
    };
    // These keys come as a list of their own and cannot stand in the initializer above, so they
    // are moved in one by one.
    for (IniKey<S>& key : BoardKeys::retryAndCycleTime<S>()) {
        keys.push_back(std::move(key));
    }
    // A negative Speed is valid and moves the pattern left. The entry "Reply." is a prefix:
    // Reply.VER=1.0 appends the pair VER and 1.0, so several such lines add up instead of
    // replacing each other. Fault keys without a default text leave their optional empty when
    // absent, which differs from zero: GrabFailAfter=0 makes the very first frame fail, while a
    // missing key disables the fault.
    keys.insert(
        keys.end(),
        {
            {{"Pattern", "Kind", T::Choice, 0, 0, "gradient", {"gradient", "bars", "checker"}},
             [](S& s, const V& v) { s.patternKind = PatternKind(v.integer); }},
            {{"Pattern", "Speed", T::Integer, -SimLimits::kMaxSpeed, SimLimits::kMaxSpeed, "4"},
             [](S& s, const V& v) { s.patternSpeed = qint32(v.integer); }},
            {{"Serial", "Default", T::Choice, 0, 0, "echo", {"echo", "none", "fixed"}},
             [](S& s, const V& v) { s.serial.unknownCommand = SerialDefault(v.integer); }},
            {{"Serial", "DefaultReply", T::Text, 0, 0, "NG"},
             [](S& s, const V& v) { s.serial.fixedReply = v.text; }},
            {{"Serial", "Reply.", T::Text, 0, 0, nullptr, {}, true},
             [](S& s, const V& v) { s.serial.replies.emplace_back(v.suffix, v.text); }},
            {{"Faults", "OpenError", T::ErrorCode},
             [](S& s, const V& v) { s.faults.openError = qint32(v.integer); }},
            {{"Faults", "LockRefused", T::ErrorCode},
             [](S& s, const V& v) { s.faults.lockRefused = qint32(v.integer); }},
            {{"Faults", "FrameCountRefused", T::ErrorCode},
             [](S& s, const V& v) { s.faults.frameCountRefused = qint32(v.integer); }},
            {{"Faults", "StopGrabFails", T::ErrorCode},
             [](S& s, const V& v) { s.faults.stopGrabFails = qint32(v.integer); }},
            {{"Faults", "SerialError", T::ErrorCode},
             [](S& s, const V& v) { s.faults.serialError = qint32(v.integer); }},
            {{"Faults", "GrabFailAfter", T::Integer, 0, kMaxInt32},
             [](S& s, const V& v) { s.faults.grabFailAfter = qint32(v.integer); }},
            {{"Faults", "GrabFailCode", T::ErrorCode, 0, 0, "43"},
             [](S& s, const V& v) { s.faults.grabFailCode = qint32(v.integer); }},
            {{"Faults", "GrabFailAttempts", T::Integer, 0, SimLimits::kMaxFailAttempts, "0"},
             [](S& s, const V& v) { s.faults.grabFailAttempts = qint32(v.integer); }},
            {{"Faults", "LoseEvery", T::Integer, 0, SimLimits::kMaxEvery, "0"},
             [](S& s, const V& v) { s.faults.loseEvery = qint32(v.integer); }},
            {{"Faults", "SpoilEvery", T::Integer, 0, SimLimits::kMaxEvery, "0"},
             [](S& s, const V& v) { s.faults.spoilEvery = qint32(v.integer); }},
            {{"Faults", "NoTrigger", T::Integer, 0, 1, "0"},
             [](S& s, const V& v) { s.faults.noTrigger = v.integer != 0; }},
            {{"Faults", "LostAfter", T::Integer, 0, kMaxInt32},
             [](S& s, const V& v) { s.faults.lostAfter = qint32(v.integer); }},
        });
    return keys;
}

}  // namespace

const IniTable<SimSettings>& simIniTable() {
    // Built at the first call, so code that runs during static initialization also gets a finished
    // table. The reference stays valid until the program ends.
    static const IniTable<SimSettings> table(simKeys());
    return table;
}

// Expects a document that is already parsed; SimBackend::open calls it directly.
SimSettings bindSimIni(const IniDocument& document) {
    return simIniTable().bind(document);
}

SimSettings parseSimIni(QByteArrayView bytes) {
    // The name "sim" has to match SimBackend::kName, or a file that names this backend would no
    // longer be accepted here.
    return parseBackendFile(bytes, "sim", &bindSimIni);
}

SimSettings loadSimIni(const QString& path) {
    return loadBackendFile(path, "sim", &bindSimIni);
}
