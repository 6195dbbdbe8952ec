// parseSimIni on any bytes: it returns settings whose every value lies in its documented range,
// or it raises ZelError with code kConfigMalformed and a "line N: ..." description of whole and
// visible characters; nothing else. A character the reader must refuse wherever it stands (NUL, a
// control character other than tab and the line ends, DEL, a C1 control) must never get through.

#include "IniRefusal.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/sim/SimIni.h"

#include <QByteArrayView>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

namespace {

[[noreturn]] void fail(const char* why, const QString& detail = QString()) {
    std::fprintf(stderr, "parseSimIni: %s %s\n", why, detail.toUtf8().constData());
    std::abort();
}

bool within(qint64 value, qint64 low, qint64 high) {
    return value >= low && value <= high;
}

bool withinMs(double value) {
    return std::isfinite(value) && value >= 0 && value <= BoardLimits::kMaxPeriodMs;
}

bool validCode(const std::optional<qint32>& code) {
    return !code || *code != 0;
}

void checkRanges(const SimSettings& s) {
    const auto expect = [](bool condition, const char* what) {
        if (!condition) {
            fail("accepted a value outside its range:", QLatin1String(what));
        }
    };
    expect(within(s.boardType, 0, SimLimits::kMaxBoardType), "Board.Type");
    expect(within(s.format.width, 1, SimLimits::kMaxSide), "Image.Width");
    expect(within(s.format.height, 1, SimLimits::kMaxSide), "Image.Height");
    // Every format of the board's documentation: 8-bit grey, colour and the deep grey ones.
    expect(s.format.pixelFormat == PixelFormat::Mono8 ||
               s.format.pixelFormat == PixelFormat::Rgb24 ||
               s.format.pixelFormat == PixelFormat::Mono10 ||
               s.format.pixelFormat == PixelFormat::Mono12 ||
               s.format.pixelFormat == PixelFormat::Mono16,
           "Image.PixelFormat");
    expect(withinMs(s.framePeriodMs), "Timing.FramePeriodMs");
    expect(within(s.triggerMode, 0, BoardLimits::kMaxTriggerMode), "Trigger.Mode");
    expect(withinMs(s.externalPeriodMs), "Trigger.ExternalPeriodMs");
    expect(within(s.externalBurst, 1, BoardLimits::kMaxBurst), "Trigger.ExternalBurst");
    expect(within(s.exposure, 0, SimLimits::kMaxExposure), "Exposure.Value");
    expect(within(s.retryMode, 0, BoardLimits::kMaxRetryMode), "Retry.Mode");
    expect(within(s.cycleTimeMode, 0, BoardLimits::kMaxCycleTimeMode), "CycleTime.Mode");
    expect(withinMs(s.cycleTime), "CycleTime.Time");
    expect(s.patternKind == PatternKind::Gradient || s.patternKind == PatternKind::Bars ||
               s.patternKind == PatternKind::Checker,
           "Pattern.Kind");
    expect(within(s.patternSpeed, -SimLimits::kMaxSpeed, SimLimits::kMaxSpeed), "Pattern.Speed");
    expect(s.serial.unknownCommand == SerialDefault::Echo ||
               s.serial.unknownCommand == SerialDefault::None ||
               s.serial.unknownCommand == SerialDefault::Fixed,
           "Serial.Default");
    for (const auto& [command, reply] : s.serial.replies) {
        expect(!command.isEmpty(), "Serial.Reply.<command> with an empty command");
    }
    const SimFaults& f = s.faults;
    expect(validCode(f.openError) && validCode(f.lockRefused) && validCode(f.frameCountRefused) &&
               validCode(f.stopGrabFails) && validCode(f.serialError) && f.grabFailCode != 0,
           "an error code of 0 in [Faults]");
    expect(!f.grabFailAfter || *f.grabFailAfter >= 0, "Faults.GrabFailAfter");
    expect(within(f.grabFailAttempts, 0, SimLimits::kMaxFailAttempts), "Faults.GrabFailAttempts");
}

// A control character the reader refuses wherever it stands: all of 0x00-0x1F except a tab, a
// line feed, and a carriage return that ends a line; DEL; and the C1 controls U+0080..U+009F
// (C2 80 .. C2 9F in UTF-8; a C2 that is not a lead byte makes the file invalid anyway).
bool hasForbiddenByte(QByteArrayView bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
            return true;
        }
        if ((c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n') {
            continue;
        }
        if (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n')) {
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    try {
        const SimSettings settings = parseSimIni(bytes);
        if (hasForbiddenByte(bytes)) {
            fail("accepted a file with a NUL or control character");
        }
        checkRanges(settings);
    } catch (const ZelError& error) {
        // The description reaches the operator in a message box.
        if (const char* fault = iniRefusalFault(error)) {
            fail(fault, QString::number(error.code()) + u' ' + error.description());
        }
    } catch (const std::exception& other) {
        fail("raised something else than ZelError:", QString::fromLocal8Bit(other.what()));
    }
    return 0;
}
