/*
 * Defines which keys the camera backend's configuration may hold and turns a parsed document into
 * GenicamSettings. Each table row joins a key's description (section, name, type, range, default)
 * with a small function that stores the accepted value in its member. Binding runs the document
 * through that table and then checks the camera id, which the table alone does not settle. The
 * entry points for bytes and for a path both hand bindGenicamIni to the shared backend helpers, so
 * the two apply the same rules.
 */
#include "device/genicam/GenicamIni.h"

#include "device/BackendRegistry.h"
#include "device/BoardKeys.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"

namespace {

using S = GenicamSettings;
using V = IniValue;
using T = IniType;

// Keys the camera has a value for unless the file writes one.
constexpr const char* kCameras = "the camera's";

// The names keep the order of cameraFormats(), because the PixelFormat key stores its choice by
// using the position in this list as an index into that table. Sorting or filtering here would
// select the wrong format.
std::vector<const char*> formatNames() {
    std::vector<const char*> names;
    for (const genicam::CameraFormat& format : genicam::cameraFormats()) {
        names.push_back(format.name);
    }
    return names;
}

std::vector<IniKey<S>> genicamKeys() {
    // A null default marks a key that has no value of its own; the last text then says where the
    // value comes from. Defaults given as text, such as "8" for Buffers, repeat the initializers
    // in GenicamSettings, so both must change together. The casts to qint32 rely on the row's
    // range: the GenicamLimits bounds are themselves qint32, so a value within them is not cut.
    // The setters that fill an optional member are what makes it count as given.
    std::vector<IniKey<S>> keys{
        {{"Board", "Camera", T::Text, 0, 0, nullptr, {}, false, "required"},
         [](S& s, const V& v) { s.camera = v.text; }},
        {{"Image", "Width", T::Integer, 1, GenicamLimits::kMaxSide, nullptr, {}, false, kCameras},
         [](S& s, const V& v) { s.width = qint32(v.integer); }},
        {{"Image", "Height", T::Integer, 1, GenicamLimits::kMaxSide, nullptr, {}, false, kCameras},
         [](S& s, const V& v) { s.height = qint32(v.integer); }},
        {{"Image", "PixelFormat", T::Choice, 0, 0, nullptr, formatNames(), false, kCameras},
         [](S& s, const V& v) { s.pixelFormat = &genicam::cameraFormats()[size_t(v.integer)]; }},
        {{"Image", "OffsetX", T::Integer, 0, GenicamLimits::kMaxSide, nullptr, {}, false, kCameras},
         [](S& s, const V& v) { s.offsetX = qint32(v.integer); }},
        {{"Image", "OffsetY", T::Integer, 0, GenicamLimits::kMaxSide, nullptr, {}, false, kCameras},
         [](S& s, const V& v) { s.offsetY = qint32(v.integer); }},
        {{"Image",
          "BinningHorizontal",
          T::Integer,
          1,
          GenicamLimits::kMaxBinning,
          nullptr,
          {},
          false,
          kCameras},
         [](S& s, const V& v) { s.binningHorizontal = qint32(v.integer); }},
        {{"Image",
          "BinningVertical",
          T::Integer,
          1,
          GenicamLimits::kMaxBinning,
          nullptr,
          {},
          false,
          kCameras},
         [](S& s, const V& v) { s.binningVertical = qint32(v.integer); }},
        {{"Image", "Gain", T::Number, 0, GenicamLimits::kMaxGain, nullptr, {}, false, kCameras},
         [](S& s, const V& v) { s.gain = v.number; }},
        {{"Exposure", "UnitUs", T::Integer, 1, GenicamLimits::kMaxExposureUnitUs, "1"},
         [](S& s, const V& v) { s.exposureUnitUs = qint32(v.integer); }},
        {{"Exposure",
          "Value",
          T::Integer,
          0,
          GenicamLimits::kMaxExposure,
          nullptr,
          {},
          false,
          kCameras},
         [](S& s, const V& v) { s.exposure = qint32(v.integer); }},
        BoardKeys::triggerMode<S>(),
        BoardKeys::triggerWait<S>(),
        {{"Trigger", "Source", T::Name, 0, 0, "Line0"},
         [](S& s, const V& v) { s.triggerSource = v.text; }},
        {{"Trigger", "BurstFrames", T::Integer, 1, BoardLimits::kMaxBurst, "5"},
         [](S& s, const V& v) { s.burstFrames = qint32(v.integer); }},
    };
    // These rows come from the shared board keys and are moved out of a temporary list. They sit
    // between the trigger rows and the stream rows.
    for (IniKey<S>& key : BoardKeys::retryAndCycleTime<S>()) {
        keys.push_back(std::move(key));
    }
    keys.insert(
        keys.end(),
        {
            {{"Stream", "Buffers", T::Integer, GenicamLimits::kMinBuffers,
              GenicamLimits::kMaxBuffers, "8"},
             [](S& s, const V& v) { s.buffers = qint32(v.integer); }},
            {{"Stream", "FrameTimeoutMs", T::Integer, 1, GenicamLimits::kMaxTimeoutMs, "5000"},
             [](S& s, const V& v) { s.frameTimeoutMs = qint32(v.integer); }},
            {{"Stream",
              "PacketSize",
              T::Integer,
              GenicamLimits::kMinPacketSize,
              GenicamLimits::kMaxPacketSize,
              nullptr,
              {"auto"},
              false,
              "Aravis's choice"},
             [](S& s, const V& v) {
                 // The word "auto" arrives as a negative integer and is stored as kAutoPacketSize,
                 // which is 0. No written number can be mistaken for it, because the range starts
                 // at 576: "auto" gives 0, 1500 stays 1500, and a missing key leaves the optional
                 // empty, which is a third state.
                 s.packetSize =
                     v.integer < 0 ? GenicamSettings::kAutoPacketSize : qint32(v.integer);
             }},
            {{"Control", "PollMs", T::Integer, GenicamLimits::kMinControlMs,
              GenicamLimits::kMaxControlMs, "500"},
             [](S& s, const V& v) { s.controlPollMs = qint32(v.integer); }},
            {{"Control", "TimeoutMs", T::Integer, GenicamLimits::kMinControlMs,
              GenicamLimits::kMaxControlMs, "1000"},
             [](S& s, const V& v) { s.controlTimeoutMs = qint32(v.integer); }},
        });
    return keys;
}

}  // namespace

// The table is built on the first call and shared afterwards. C++ makes that initialization happen
// once even with several threads, and the returned reference stays valid until the program ends.
const IniTable<GenicamSettings>& genicamIniTable() {
    static const IniTable<GenicamSettings> table(genicamKeys());
    return table;
}

// Binding comes first, so the checks below see a document whose keys and ranges the table has
// already accepted.
GenicamSettings bindGenicamIni(const IniDocument& document) {
    GenicamSettings settings = genicamIniTable().bind(document);
    // Aravis takes the id as a C string: a NUL would open another camera than the file names.
    if (settings.camera.contains(QChar(0))) {
        // The entry is used without a null test because the camera id starts empty and has no
        // default: an id that contains a character must have come from the file.
        document.fail(document.entry("Board", "Camera")->line,
                      QStringLiteral("Camera must not hold a NUL character"));
    }
    // Two cases share an empty id. "Camera =" with nothing after it has an entry, so the failure
    // can point to its line; a file without the key has no line to name and gets a message showing
    // what to write.
    if (settings.camera.isEmpty()) {
        if (const IniEntry* camera = document.entry("Board", "Camera")) {
            document.fail(camera->line, QStringLiteral("Camera needs a camera id"));
        }
        throw ZelError(ZelCode::kConfigMalformed,
                       QStringLiteral("the camera backend needs [Board] Camera = <camera id>"));
    }
    return settings;
}

// The name "aravis" and the binder go to the shared parser, which calls for this backend's
// settings through the function pointer.
GenicamSettings parseGenicamIni(QByteArrayView bytes) {
    return parseBackendFile(bytes, "aravis", &bindGenicamIni);
}

GenicamSettings loadGenicamIni(const QString& path) {
    return loadBackendFile(path, "aravis", &bindGenicamIni);
}
