// The camera backend's reading of a configuration file, as the board core hands it over, on any
// bytes: the file is parsed, [Board] Backend chosen, and the rest bound to the camera's key
// table, without opening any camera. Either settings whose every value lies in its documented
// range come out, with a camera id free of NUL, or ZelError code 2 with a description of whole
// and visible characters that starts with "line N: " (only a file that names no camera at all
// has no line to give); nothing else. The whole-file reader agrees with those steps.

#include "IniRefusal.h"
#include "device/BackendRegistry.h"
#include "device/IniFile.h"
#include "device/ZelError.h"
#include "device/genicam/GenicamIni.h"

#include <QByteArrayView>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

const QString kNoCamera = QStringLiteral("the camera backend needs [Board] Camera = <camera id>");

[[noreturn]] void fail(const char* why, const QString& detail = QString()) {
    std::fprintf(stderr, "camera ini: %s %s\n", why, detail.toUtf8().constData());
    std::abort();
}

bool within(qint64 value, qint64 low, qint64 high) {
    return value >= low && value <= high;
}

bool genicamName(const QString& text) {
    const auto letter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    if (text.isEmpty() || !letter(text.front())) {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [&](QChar c) { return letter(c) || (c >= u'0' && c <= u'9') || c == u'_'; });
}

void checkRanges(const GenicamSettings& s) {
    const auto expect = [](bool condition, const char* what) {
        if (!condition) {
            fail("accepted a value outside its range:", QLatin1String(what));
        }
    };
    namespace L = GenicamLimits;
    expect(!s.camera.isEmpty() && !s.camera.contains(QChar(0)), "Board.Camera");
    expect(!s.width || within(*s.width, 1, L::kMaxSide), "Image.Width");
    expect(!s.height || within(*s.height, 1, L::kMaxSide), "Image.Height");
    const auto formats = genicam::cameraFormats();
    expect(!s.pixelFormat || std::any_of(formats.begin(), formats.end(),
                                         [&](const auto& f) { return &f == s.pixelFormat; }),
           "Image.PixelFormat");
    expect(within(s.exposureUnitUs, 1, L::kMaxExposureUnitUs), "Exposure.UnitUs");
    expect(!s.exposure || within(*s.exposure, 0, L::kMaxExposure), "Exposure.Value");
    expect(within(s.triggerMode, 0, BoardLimits::kMaxTriggerMode), "Trigger.Mode");
    expect(genicamName(s.triggerSource), "Trigger.Source");
    expect(within(s.burstFrames, 1, BoardLimits::kMaxBurst), "Trigger.BurstFrames");
    expect(within(s.retryMode, 0, BoardLimits::kMaxRetryMode), "Retry.Mode");
    expect(within(s.cycleTimeMode, 0, BoardLimits::kMaxCycleTimeMode), "CycleTime.Mode");
    expect(
        std::isfinite(s.cycleTime) && s.cycleTime >= 0 && s.cycleTime <= BoardLimits::kMaxPeriodMs,
        "CycleTime.Time");
    expect(within(s.buffers, L::kMinBuffers, L::kMaxBuffers), "Stream.Buffers");
    expect(within(s.frameTimeoutMs, 1, L::kMaxTimeoutMs), "Stream.FrameTimeoutMs");
    expect(!s.packetSize || within(*s.packetSize, L::kMinPacketSize, L::kMaxPacketSize),
           "Stream.PacketSize");
}

void checkRefusal(const ZelError& error) {
    // Only a file that names no camera at all has no line to give.
    if (const char* fault = iniRefusalFault(error, error.description() == kNoCamera)) {
        fail(fault, QString::number(error.code()) + u' ' + error.description());
    }
}

// The settings as the board core reaches them: the backend chosen from the parsed file and, when
// it is the camera's, the rest bound to the camera's table. Nothing when another backend is
// chosen; raises what the core would report.
std::optional<GenicamSettings> throughTheCore(QByteArrayView bytes) {
    const IniDocument document = IniDocument::parse(bytes);
    const BackendChoice choice = backendChoice(document);
    if (choice.name != choice.name.toLower()) {
        fail("a backend name not in lower case:", choice.name);
    }
    if ((choice.line == 0) != (document.entry(BackendKey::kSection, BackendKey::kKey) == nullptr)) {
        fail("a backend choice whose line does not match its key");
    }
    if (choice.name != QLatin1String("aravis")) {
        return std::nullopt;
    }
    return bindGenicamIni(document.without(BackendKey::kSection, BackendKey::kKey));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    std::optional<QString> coreRefusal;
    std::optional<GenicamSettings> core;
    try {
        core = throughTheCore(bytes);
        if (core) {
            checkRanges(*core);
        }
    } catch (const ZelError& error) {
        checkRefusal(error);
        coreRefusal = error.description();
    } catch (const std::exception& other) {
        fail("raised something else than ZelError:", QString::fromLocal8Bit(other.what()));
    }

    // The whole-file reader takes the camera's files the core takes, and refuses the same way.
    try {
        const GenicamSettings whole = parseGenicamIni(bytes);
        checkRanges(whole);
        if (coreRefusal) {
            fail("the whole-file reader took what the core refused:", *coreRefusal);
        }
        if (core && whole.camera != core->camera) {
            fail("the two readers differ on the camera:",
                 whole.camera + QStringLiteral(" / ") + core->camera);
        }
    } catch (const ZelError& error) {
        checkRefusal(error);
        if (core) {
            fail("the whole-file reader refused what the core took:", error.description());
        }
        if (coreRefusal && *coreRefusal != error.description()) {
            fail("the two readers refuse differently:",
                 *coreRefusal + QStringLiteral(" / ") + error.description());
        }
    } catch (const std::exception& other) {
        fail("raised something else than ZelError:", QString::fromLocal8Bit(other.what()));
    }
    return 0;
}
