/*
 * Turns the camera backend's ini text into an ArvSettings. Parsing or loading yields a document,
 * backendPart() picks what concerns this backend, and the key table binds its entries to the
 * fields. The camera id is checked last, as the table itself supplies no default for it. Errors
 * are not caught here and reach the caller.
 */
#include "device/arv/ArvIni.h"

#include "device/BackendRegistry.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"

namespace {

using S = ArvSettings;
using V = IniValue;
using T = IniType;

// Keys the camera has a value for unless the file writes one.
constexpr const char* kCameras = "the camera's";

// The names must keep the order of cameraFormats(), because the PixelFormat setter uses the chosen
// position as an index into that same table: choosing the third name gives 2 and so the third
// format. The vector holds pointers, not copies, so the strings must outlive it.
std::vector<const char*> formatNames() {
    std::vector<const char*> names;
    for (const arv::CameraFormat& format : arv::cameraFormats()) {
        names.push_back(format.name);
    }
    return names;
}

// Each row pairs a key's description with the setter for its field. The setter must read the
// member that suits the row's type: text for Text and Name, integer for Integer and Choice, number
// for Number. Integer setters narrow to qint32 without a check of their own, so a row's upper
// limit has to fit that type.
std::vector<IniKey<S>> arvKeys() {
    return {
        {{"Board", "Camera", T::Text, 0, 0, nullptr, {}, false, "required"},
         [](S& s, const V& v) { s.camera = v.text; }},
        {{"Image", "Width", T::Integer, 1, ArvLimits::kMaxSide, nullptr, {}, false, kCameras},
         [](S& s, const V& v) { s.width = qint32(v.integer); }},
        {{"Image", "Height", T::Integer, 1, ArvLimits::kMaxSide, nullptr, {}, false, kCameras},
         [](S& s, const V& v) { s.height = qint32(v.integer); }},
        {{"Image", "PixelFormat", T::Choice, 0, 0, nullptr, formatNames(), false, kCameras},
         [](S& s, const V& v) { s.pixelFormat = &arv::cameraFormats()[size_t(v.integer)]; }},
        {{"Exposure", "UnitUs", T::Integer, 1, ArvLimits::kMaxExposureUnitUs, "1"},
         [](S& s, const V& v) { s.exposureUnitUs = qint32(v.integer); }},
        {{"Exposure",
          "Value",
          T::Integer,
          0,
          ArvLimits::kMaxExposure,
          nullptr,
          {},
          false,
          kCameras},
         [](S& s, const V& v) { s.exposure = qint32(v.integer); }},
        {{"Trigger", "Mode", T::Integer, 0, BoardLimits::kMaxTriggerMode, "0"},
         [](S& s, const V& v) { s.triggerMode = qint32(v.integer); }},
        {{"Trigger", "Source", T::Name, 0, 0, "Line0"},
         [](S& s, const V& v) { s.triggerSource = v.text; }},
        {{"Trigger", "BurstFrames", T::Integer, 1, ArvLimits::kMaxBurst, "5"},
         [](S& s, const V& v) { s.burstFrames = qint32(v.integer); }},
        {{"Retry", "Mode", T::Integer, 0, BoardLimits::kMaxRetryMode, "0"},
         [](S& s, const V& v) { s.retryMode = qint32(v.integer); }},
        {{"CycleTime", "Mode", T::Integer, 0, BoardLimits::kMaxCycleTimeMode, "1"},
         [](S& s, const V& v) { s.cycleTimeMode = qint32(v.integer); }},
        {{"CycleTime", "Time", T::Number, 0, BoardLimits::kMaxPeriodMs, "100"},
         [](S& s, const V& v) { s.cycleTime = v.number; }},
        {{"Stream", "Buffers", T::Integer, ArvLimits::kMinBuffers, ArvLimits::kMaxBuffers, "8"},
         [](S& s, const V& v) { s.buffers = qint32(v.integer); }},
        {{"Stream", "FrameTimeoutMs", T::Integer, 1, ArvLimits::kMaxTimeoutMs, "5000"},
         [](S& s, const V& v) { s.frameTimeoutMs = qint32(v.integer); }},
        {{"Stream",
          "PacketSize",
          T::Integer,
          ArvLimits::kMinPacketSize,
          ArvLimits::kMaxPacketSize,
          nullptr,
          {},
          false,
          "Aravis's choice"},
         [](S& s, const V& v) { s.packetSize = qint32(v.integer); }},
    };
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid
// between calls.
const IniTable<ArvSettings>& arvIniTable() {
    static const IniTable<ArvSettings> table(arvKeys());
    return table;
}

ArvSettings bindArvIni(const IniDocument& document) {
    ArvSettings settings = arvIniTable().bind(document);
    // An entry that is present but empty is reported with its line in the document; with no entry
    // there is no line to point to, so a general configuration error is thrown. In neither case do
    // settings without a camera id reach the caller.
    if (settings.camera.isEmpty()) {
        if (const IniEntry* camera = document.entry("Board", "Camera")) {
            document.fail(camera->line, QStringLiteral("Camera needs a camera id"));
        }
        throw ZelError(ZelCode::kConfigMalformed,
                       QStringLiteral("the camera backend needs [Board] Camera = <camera id>"));
    }
    return settings;
}

// Takes the same path as loadArvIni() after the document is made, so bytes in memory and a file
// meet the same checks.
ArvSettings parseArvIni(QByteArrayView bytes) {
    return bindArvIni(backendPart(IniDocument::parse(bytes), "aravis"));
}

ArvSettings loadArvIni(const QString& path) {
    return bindArvIni(backendPart(IniDocument::load(path), "aravis"));
}
