#include "device/sim/SimIni.h"

#include "device/ZelError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

using Bytes = QByteArrayView;

enum class Section {
    Board,
    Image,
    Timing,
    Trigger,
    Exposure,
    Retry,
    CycleTime,
    Pattern,
    Serial,
    Faults
};

constexpr const char* kSectionNames[] = {"Board", "Image",     "Timing",  "Trigger", "Exposure",
                                         "Retry", "CycleTime", "Pattern", "Serial",  "Faults"};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

Bytes trimmed(Bytes v) {
    qsizetype begin = 0;
    qsizetype end = v.size();
    while (begin < end && isBlank(v[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(v[end - 1])) {
        --end;
    }
    return v.sliced(begin, end - begin);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameName(Bytes a, Bytes b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool startsWithName(Bytes a, Bytes prefix) {
    return a.size() >= prefix.size() && sameName(a.first(prefix.size()), prefix);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(Bytes v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    const qsizetype n = v.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

QString shown(Bytes v) {
    QString text = QString::fromUtf8(v);
    if (text.size() > 40) {
        text = text.left(text.at(39).isHighSurrogate() ? 39 : 40) + QStringLiteral("...");
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}

class Parser {
  public:
    SimSettings parse(Bytes bytes);

  private:
    [[noreturn]] void fail(const QString& what) const {
        throw ZelError(ZelCode::kConfigMalformed,
                       QStringLiteral("line %1: %2").arg(line_).arg(what));
    }

    void parseLine(Bytes line);
    void openSection(Bytes name);
    void assign(Bytes key, Bytes value);
    void assignBoard(Bytes key, Bytes value);
    void assignImage(Bytes key, Bytes value);
    void assignTiming(Bytes key, Bytes value);
    void assignTrigger(Bytes key, Bytes value);
    void assignExposure(Bytes key, Bytes value);
    void assignRetry(Bytes key, Bytes value);
    void assignCycleTime(Bytes key, Bytes value);
    void assignPattern(Bytes key, Bytes value);
    void assignSerial(Bytes key, Bytes value);
    void assignFaults(Bytes key, Bytes value);
    [[noreturn]] void unknownKey(Bytes key) const;

    qint32 integer(Bytes value, Bytes key, qint64 low, qint64 high) const;
    double number(Bytes value, Bytes key, double low, double high) const;
    qint32 errorCode(Bytes value, Bytes key) const;
    int choice(Bytes value, Bytes key, std::initializer_list<const char*> names) const;
    QString text(Bytes value) const;

    SimSettings settings_;
    int line_ = 0;
    std::optional<Section> section_;
    QSet<int> seenSections_;
    QSet<QString> seenKeys_;
};

SimSettings Parser::parse(Bytes bytes) {
    if (bytes.size() > SimIni::kMaxFileBytes) {
        line_ = 1 + int(bytes.first(SimIni::kMaxFileBytes).count('\n'));
        fail(QStringLiteral("the file is larger than 1 MiB (%1 bytes)").arg(bytes.size()));
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    }
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        ++line_;
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0) {
            end = bytes.size();
        }
        Bytes line = bytes.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        parseLine(line);
    }
    return settings_;
}

void Parser::parseLine(Bytes line) {
    if (line.size() > SimIni::kMaxLineBytes) {
        fail(QStringLiteral("the line is longer than %1 bytes").arg(SimIni::kMaxLineBytes));
    }
    for (const char c : line) {
        if (c == '\0') {
            fail(QStringLiteral("NUL byte (not a text file?)"));
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            fail(QStringLiteral("control character 0x%1")
                     .arg(QString::number(static_cast<unsigned char>(c), 16)
                              .toUpper()
                              .rightJustified(2, QLatin1Char('0'))));
        }
    }
    if (!isValidUtf8(line)) {
        fail(QStringLiteral("not valid UTF-8"));
    }
    const Bytes content = trimmed(line);
    if (content.isEmpty() || content.front() == ';' || content.front() == '#') {
        return;
    }
    if (content.front() == '[') {
        if (content.back() != ']') {
            fail(QStringLiteral("a section header must end with ']': %1").arg(shown(content)));
        }
        openSection(trimmed(content.sliced(1, content.size() - 2)));
        return;
    }
    const qsizetype eq = content.indexOf('=');
    if (eq < 0) {
        fail(QStringLiteral("expected key=value or [Section], found %1").arg(shown(content)));
    }
    const Bytes key = trimmed(content.first(eq));
    const Bytes value = trimmed(content.sliced(eq + 1));
    if (key.isEmpty()) {
        fail(QStringLiteral("a key is missing before '='"));
    }
    if (!section_) {
        fail(QStringLiteral("key %1 comes before any [Section]").arg(shown(key)));
    }
    const QString id =
        QString::number(int(*section_)) + QLatin1Char('/') + QString::fromUtf8(key).toCaseFolded();
    if (seenKeys_.contains(id)) {
        fail(QStringLiteral("duplicate key %1 in [%2]")
                 .arg(shown(key), QLatin1String(kSectionNames[int(*section_)])));
    }
    seenKeys_.insert(id);
    assign(key, value);
}

void Parser::openSection(Bytes name) {
    for (int i = 0; i < int(std::size(kSectionNames)); ++i) {
        if (sameName(name, kSectionNames[i])) {
            if (seenSections_.contains(i)) {
                fail(QStringLiteral("section [%1] appears twice")
                         .arg(QLatin1String(kSectionNames[i])));
            }
            seenSections_.insert(i);
            section_ = Section(i);
            return;
        }
    }
    fail(QStringLiteral("unknown section [%1]; known: Board, Image, Timing, Trigger, Exposure, "
                        "Retry, CycleTime, Pattern, Serial, Faults")
             .arg(QString::fromUtf8(name)));
}

void Parser::assign(Bytes key, Bytes value) {
    switch (*section_) {
        case Section::Board:
            return assignBoard(key, value);
        case Section::Image:
            return assignImage(key, value);
        case Section::Timing:
            return assignTiming(key, value);
        case Section::Trigger:
            return assignTrigger(key, value);
        case Section::Exposure:
            return assignExposure(key, value);
        case Section::Retry:
            return assignRetry(key, value);
        case Section::CycleTime:
            return assignCycleTime(key, value);
        case Section::Pattern:
            return assignPattern(key, value);
        case Section::Serial:
            return assignSerial(key, value);
        case Section::Faults:
            return assignFaults(key, value);
    }
}

void Parser::unknownKey(Bytes key) const {
    fail(QStringLiteral("unknown key %1 in [%2]")
             .arg(shown(key), QLatin1String(kSectionNames[int(*section_)])));
}

void Parser::assignBoard(Bytes key, Bytes value) {
    if (sameName(key, "Type")) {
        settings_.boardType = integer(value, key, 0, SimLimits::kMaxBoardType);
    } else if (sameName(key, "Backend")) {
        // The capture control chose this board by the key; only its own name reaches here.
        choice(value, key, {"sim"});
    } else {
        unknownKey(key);
    }
}

void Parser::assignImage(Bytes key, Bytes value) {
    if (sameName(key, "Width")) {
        settings_.format.width = integer(value, key, 1, SimLimits::kMaxSide);
    } else if (sameName(key, "Height")) {
        settings_.format.height = integer(value, key, 1, SimLimits::kMaxSide);
    } else if (sameName(key, "PixelFormat")) {
        settings_.format.pixelFormat =
            choice(value, key, {"Mono8", "Rgb24"}) == 0 ? PixelFormat::Mono8 : PixelFormat::Rgb24;
    } else {
        unknownKey(key);
    }
}

void Parser::assignTiming(Bytes key, Bytes value) {
    if (sameName(key, "FramePeriodMs")) {
        settings_.framePeriodMs = number(value, key, 0, SimLimits::kMaxPeriodMs);
    } else {
        unknownKey(key);
    }
}

void Parser::assignTrigger(Bytes key, Bytes value) {
    if (sameName(key, "Mode")) {
        settings_.triggerMode = integer(value, key, 0, SimLimits::kMaxTriggerMode);
    } else if (sameName(key, "ExternalPeriodMs")) {
        settings_.externalPeriodMs = number(value, key, 0, SimLimits::kMaxPeriodMs);
    } else if (sameName(key, "ExternalBurst")) {
        settings_.externalBurst = integer(value, key, 1, SimLimits::kMaxBurst);
    } else {
        unknownKey(key);
    }
}

void Parser::assignExposure(Bytes key, Bytes value) {
    if (sameName(key, "Value")) {
        settings_.exposure = integer(value, key, 0, SimLimits::kMaxExposure);
    } else {
        unknownKey(key);
    }
}

void Parser::assignRetry(Bytes key, Bytes value) {
    if (sameName(key, "Mode")) {
        settings_.retryMode = integer(value, key, 0, SimLimits::kMaxRetryMode);
    } else {
        unknownKey(key);
    }
}

void Parser::assignCycleTime(Bytes key, Bytes value) {
    if (sameName(key, "Mode")) {
        settings_.cycleTimeMode = integer(value, key, 0, SimLimits::kMaxCycleTimeMode);
    } else if (sameName(key, "Time")) {
        settings_.cycleTime = number(value, key, 0, SimLimits::kMaxPeriodMs);
    } else {
        unknownKey(key);
    }
}

void Parser::assignPattern(Bytes key, Bytes value) {
    if (sameName(key, "Kind")) {
        settings_.patternKind = PatternKind(choice(value, key, {"gradient", "bars", "checker"}));
    } else if (sameName(key, "Speed")) {
        settings_.patternSpeed = integer(value, key, -SimLimits::kMaxSpeed, SimLimits::kMaxSpeed);
    } else {
        unknownKey(key);
    }
}

void Parser::assignSerial(Bytes key, Bytes value) {
    if (sameName(key, "Default")) {
        settings_.serial.unknownCommand =
            SerialDefault(choice(value, key, {"echo", "none", "fixed"}));
    } else if (sameName(key, "DefaultReply")) {
        settings_.serial.fixedReply = text(value);
    } else if (startsWithName(key, "Reply.") && !QString::fromUtf8(key.sliced(6)).isEmpty()) {
        settings_.serial.replies.emplace_back(QString::fromUtf8(key.sliced(6)), text(value));
    } else {
        unknownKey(key);
    }
}

void Parser::assignFaults(Bytes key, Bytes value) {
    SimFaults& f = settings_.faults;
    if (sameName(key, "OpenError")) {
        f.openError = errorCode(value, key);
    } else if (sameName(key, "LockRefused")) {
        f.lockRefused = errorCode(value, key);
    } else if (sameName(key, "FrameCountRefused")) {
        f.frameCountRefused = errorCode(value, key);
    } else if (sameName(key, "StopGrabFails")) {
        f.stopGrabFails = errorCode(value, key);
    } else if (sameName(key, "SerialError")) {
        f.serialError = errorCode(value, key);
    } else if (sameName(key, "GrabFailAfter")) {
        f.grabFailAfter = integer(value, key, 0, std::numeric_limits<qint32>::max());
    } else if (sameName(key, "GrabFailCode")) {
        f.grabFailCode = errorCode(value, key);
    } else if (sameName(key, "GrabFailAttempts")) {
        f.grabFailAttempts = integer(value, key, 0, SimLimits::kMaxFailAttempts);
    } else {
        unknownKey(key);
    }
}

qint32 Parser::integer(Bytes value, Bytes key, qint64 low, qint64 high) const {
    const auto wrong = [&] {
        fail(QStringLiteral("%1 must be a whole number from %2 to %3, not %4")
                 .arg(QString::fromUtf8(key))
                 .arg(low)
                 .arg(high)
                 .arg(shown(value)));
    };
    Bytes digits = value;
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty()) {
        wrong();
    }
    qint64 result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            wrong();
        }
        if (result > (qint64(1) << 40)) {
            wrong();
        }
        result = result * 10 + (c - '0');
    }
    if (negative) {
        result = -result;
    }
    if (result < low || result > high) {
        wrong();
    }
    return qint32(result);
}

double Parser::number(Bytes value, Bytes key, double low, double high) const {
    const auto wrong = [&] {
        fail(QStringLiteral("%1 must be a number from %2 to %3 (a point for decimals), not %4")
                 .arg(QString::fromUtf8(key))
                 .arg(low)
                 .arg(high)
                 .arg(shown(value)));
    };
    Bytes body = value;
    if (!body.isEmpty() && body.front() == '+') {
        body = body.sliced(1);
    }
    qsizetype i = 0;
    if (i < body.size() && body[i] == '-') {
        ++i;
    }
    int digits = 0;
    bool point = false;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            wrong();
        }
    }
    if (digits == 0) {
        wrong();
    }
    double result = 0;
    const auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), result, std::chars_format::fixed);
    if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(result) ||
        result < low || result > high) {
        wrong();
    }
    return result == 0 ? 0.0 : result;
}

qint32 Parser::errorCode(Bytes value, Bytes key) const {
    const qint32 code =
        integer(value, key, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    if (code == 0) {
        fail(QStringLiteral("%1 must be an error code other than 0").arg(QString::fromUtf8(key)));
    }
    return code;
}

int Parser::choice(Bytes value, Bytes key, std::initializer_list<const char*> names) const {
    int index = 0;
    QStringList known;
    for (const char* name : names) {
        if (sameName(value, name)) {
            return index;
        }
        known << QLatin1String(name);
        ++index;
    }
    fail(QStringLiteral("%1 must be one of %2, not %3")
             .arg(QString::fromUtf8(key), known.join(QStringLiteral(", ")), shown(value)));
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

QString Parser::text(Bytes value) const {
    const QString raw = QString::fromUtf8(value);
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        if (i + 1 >= raw.size()) {
            fail(QStringLiteral("the text ends in a lone backslash (write \\\\ for one)"));
        }
        const QChar e = raw[++i];
        if (e == QLatin1Char('r')) {
            out.append(QLatin1Char('\r'));
        } else if (e == QLatin1Char('n')) {
            out.append(QLatin1Char('\n'));
        } else if (e == QLatin1Char('t')) {
            out.append(QLatin1Char('\t'));
        } else if (e == QLatin1Char('\\')) {
            out.append(QLatin1Char('\\'));
        } else if (e == QLatin1Char('x')) {
            const int high = i + 1 < raw.size() ? hexDigit(raw[i + 1]) : -1;
            const int low = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
            if (high < 0 || low < 0) {
                fail(QStringLiteral("\\x needs two hexadecimal digits"));
            }
            out.append(QChar(char16_t(high * 16 + low)));
            i += 2;
        } else {
            fail(QStringLiteral("unknown escape \\%1 (known: \\r \\n \\t \\\\ \\xHH)")
                     .arg(raw.mid(i, e.isHighSurrogate() ? 2 : 1)));
        }
    }
    return out;
}

}  // namespace

SimSettings parseSimIni(QByteArrayView bytes) {
    return Parser().parse(bytes);
}

SimSettings loadSimIni(const QString& path) {
    if (path.isEmpty()) {
        throw ZelError(ZelCode::kConfigUnreadable,
                       QStringLiteral("ビデオ設定ファイルが指定されていません"));
    }
    const QFileInfo info(path);
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        throw ZelError(
            ZelCode::kConfigUnreadable,
            QStringLiteral("ビデオ設定ファイルを開けません: %1 (%2)")
                .arg(path, info.isDir() ? QStringLiteral("フォルダです") : file.errorString()));
    }
    // One byte past the limit is enough for the reader to refuse an oversized file.
    const QByteArray bytes = file.read(SimIni::kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        throw ZelError(ZelCode::kConfigUnreadable,
                       QStringLiteral("ビデオ設定ファイルを読めません: %1 (%2)")
                           .arg(path, file.errorString()));
    }
    try {
        return parseSimIni(bytes);
    } catch (const ZelError& error) {
        throw ZelError(error.code(), info.fileName() + QStringLiteral(", ") + error.description());
    }
}
