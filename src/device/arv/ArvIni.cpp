#include "device/arv/ArvIni.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr qsizetype kMaxFileBytes = 1 << 20;
constexpr qsizetype kMaxLineBytes = 4096;

[[noreturn]] void fail(int line, const QString& what) {
    throw ZelError(ZelCode::kConfigMalformed, QStringLiteral("line %1: %2").arg(line).arg(what));
}

QString shown(const QString& text) {
    return QLatin1Char('"') + (text.size() > 40 ? text.left(40) + QStringLiteral("...") : text) +
           QLatin1Char('"');
}

// One key of the table: its section, its name and how its value is taken.
struct Key {
    const char* section;
    const char* name;
    std::function<void(ArvSettings&, const QString& value, int line)> assign;
};

qint32 integer(const QString& value, const QString& key, qint64 low, qint64 high, int line) {
    const QByteArray digits = value.toLatin1();
    qint64 parsed = 0;
    const char* end = digits.constData() + digits.size();
    const auto [at, ec] =
        std::from_chars(digits.constData() + (digits.startsWith('+') ? 1 : 0), end, parsed);
    if (value.isEmpty() || ec != std::errc() || at != end || parsed < low || parsed > high) {
        fail(line, QStringLiteral("%1 must be a whole number from %2 to %3, not %4")
                       .arg(key)
                       .arg(low)
                       .arg(high)
                       .arg(shown(value)));
    }
    return qint32(parsed);
}

double number(const QString& value, const QString& key, double low, double high, int line) {
    bool digits = !value.isEmpty();
    int points = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        points += c == QLatin1Char('.');
        digits = digits && (c.isDigit() || c == QLatin1Char('.') ||
                            (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'))));
    }
    bool ok = false;
    const double parsed = value.toDouble(&ok);
    if (!digits || points > 1 || !ok || !std::isfinite(parsed) || parsed < low || parsed > high) {
        fail(line, QStringLiteral("%1 must be a number from %2 to %3, not %4")
                       .arg(key)
                       .arg(low)
                       .arg(high)
                       .arg(shown(value)));
    }
    return parsed;
}

// A GenICam name: letters, digits and underscores, a letter first.
QString genicamName(const QString& value, const QString& key, int line) {
    bool ok = !value.isEmpty() && value[0].isLetter() && value[0].unicode() < 0x80;
    for (const QChar c : value) {
        ok = ok && c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    }
    if (!ok) {
        fail(line, QStringLiteral("%1 must be a GenICam name (letters, digits, _), not %2")
                       .arg(key, shown(value)));
    }
    return value;
}

const std::vector<Key>& keys() {
    using S = ArvSettings;
    static const std::vector<Key> table{
        {"Board", "Backend",
         [](S&, const QString& v, int line) {
             if (v.compare(QStringLiteral("aravis"), Qt::CaseInsensitive) != 0 &&
                 v.compare(QStringLiteral("sim"), Qt::CaseInsensitive) != 0) {
                 fail(line, QStringLiteral("Backend must be sim or aravis, not %1").arg(shown(v)));
             }
         }},
        {"Board", "Camera",
         [](S& s, const QString& v, int line) {
             if (v.isEmpty()) {
                 fail(line, QStringLiteral("Camera needs a camera id"));
             }
             s.camera = v;
         }},
        {"Image", "Width",
         [](S& s, const QString& v, int l) {
             s.width = integer(v, QStringLiteral("Width"), 1, ArvLimits::kMaxSide, l);
         }},
        {"Image", "Height",
         [](S& s, const QString& v, int l) {
             s.height = integer(v, QStringLiteral("Height"), 1, ArvLimits::kMaxSide, l);
         }},
        {"Image", "PixelFormat",
         [](S& s, const QString& v, int line) {
             if (v.compare(QStringLiteral("Mono8"), Qt::CaseInsensitive) == 0) {
                 s.pixelFormat = PixelFormat::Mono8;
             } else if (v.compare(QStringLiteral("RGB8"), Qt::CaseInsensitive) == 0) {
                 s.pixelFormat = PixelFormat::Rgb24;
             } else {
                 fail(line,
                      QStringLiteral("PixelFormat must be Mono8 or RGB8, not %1").arg(shown(v)));
             }
         }},
        {"Exposure", "Value",
         [](S& s, const QString& v, int l) {
             s.exposure = integer(v, QStringLiteral("Value"), 0, ArvLimits::kMaxExposure, l);
         }},
        {"Exposure", "UnitUs",
         [](S& s, const QString& v, int l) {
             s.exposureUnitUs =
                 integer(v, QStringLiteral("UnitUs"), 1, ArvLimits::kMaxExposureUnitUs, l);
         }},
        {"Trigger", "Mode",
         [](S& s, const QString& v, int l) {
             s.triggerMode = integer(v, QStringLiteral("Mode"), 0, ArvLimits::kMaxTriggerMode, l);
         }},
        {"Trigger", "Source",
         [](S& s, const QString& v, int l) {
             s.triggerSource = genicamName(v, QStringLiteral("Source"), l);
         }},
        {"Trigger", "BurstFrames",
         [](S& s, const QString& v, int l) {
             s.burstFrames = integer(v, QStringLiteral("BurstFrames"), 1, ArvLimits::kMaxBurst, l);
         }},
        {"Retry", "Mode",
         [](S& s, const QString& v, int l) {
             s.retryMode = integer(v, QStringLiteral("Mode"), 0, ArvLimits::kMaxRetryMode, l);
         }},
        {"CycleTime", "Mode",
         [](S& s, const QString& v, int l) {
             s.cycleTimeMode =
                 integer(v, QStringLiteral("Mode"), 0, ArvLimits::kMaxCycleTimeMode, l);
         }},
        {"CycleTime", "Time",
         [](S& s, const QString& v, int l) {
             s.cycleTime = number(v, QStringLiteral("Time"), 0, ArvLimits::kMaxPeriodMs, l);
         }},
        {"Stream", "Buffers",
         [](S& s, const QString& v, int l) {
             s.buffers = integer(v, QStringLiteral("Buffers"), ArvLimits::kMinBuffers,
                                 ArvLimits::kMaxBuffers, l);
         }},
        {"Stream", "FrameTimeoutMs",
         [](S& s, const QString& v, int l) {
             s.frameTimeoutMs =
                 integer(v, QStringLiteral("FrameTimeoutMs"), 1, ArvLimits::kMaxTimeoutMs, l);
         }},
        {"Stream", "PacketSize",
         [](S& s, const QString& v, int l) {
             s.packetSize =
                 integer(v, QStringLiteral("PacketSize"), 576, ArvLimits::kMaxPacketSize, l);
         }},
    };
    return table;
}

QString knownSections() {
    QStringList names;
    for (const Key& key : keys()) {
        if (!names.contains(QLatin1String(key.section))) {
            names << QLatin1String(key.section);
        }
    }
    return names.join(QStringLiteral(", "));
}

class Parser {
  public:
    ArvSettings parse(QByteArrayView bytes);

  private:
    void parseLine(QByteArrayView raw);

    ArvSettings settings_;
    int line_ = 0;
    QString section_;
    QSet<QString> seenSections_;
    QSet<QString> seenKeys_;
};

ArvSettings Parser::parse(QByteArrayView bytes) {
    if (bytes.size() > kMaxFileBytes) {
        fail(1 + int(bytes.first(kMaxFileBytes).count('\n')),
             QStringLiteral("the file is larger than 1 MiB (%1 bytes)").arg(bytes.size()));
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
        QByteArrayView line = bytes.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        parseLine(line);
    }
    if (settings_.camera.isEmpty()) {
        throw ZelError(ZelCode::kConfigMalformed,
                       QStringLiteral("the camera backend needs [Board] Camera = <camera id>"));
    }
    return settings_;
}

void Parser::parseLine(QByteArrayView raw) {
    if (raw.size() > kMaxLineBytes) {
        fail(line_, QStringLiteral("the line is longer than %1 bytes").arg(kMaxLineBytes));
    }
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            fail(line_,
                 c == '\0' ? QStringLiteral("NUL byte (not a text file?)")
                           : QStringLiteral("control character 0x%1")
                                 .arg(int(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0')));
        }
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(raw);
    if (decode.hasError()) {
        fail(line_, QStringLiteral("not valid UTF-8"));
    }
    const QString content = text.trimmed();
    if (content.isEmpty() || content.startsWith(QLatin1Char(';')) ||
        content.startsWith(QLatin1Char('#'))) {
        return;
    }
    if (content.startsWith(QLatin1Char('['))) {
        if (!content.endsWith(QLatin1Char(']'))) {
            fail(line_,
                 QStringLiteral("a section header must end with ']': %1").arg(shown(content)));
        }
        const QString name = content.mid(1, content.size() - 2).trimmed();
        const auto known = std::find_if(keys().begin(), keys().end(), [&](const Key& key) {
            return name.compare(QLatin1String(key.section), Qt::CaseInsensitive) == 0;
        });
        if (known == keys().end()) {
            fail(line_,
                 QStringLiteral("unknown section [%1]; known: %2").arg(name, knownSections()));
        }
        section_ = QLatin1String(known->section);
        if (seenSections_.contains(section_)) {
            fail(line_, QStringLiteral("section [%1] appears twice").arg(section_));
        }
        seenSections_.insert(section_);
        return;
    }
    const qsizetype eq = content.indexOf(QLatin1Char('='));
    if (eq < 0) {
        fail(line_,
             QStringLiteral("expected key=value or [Section], found %1").arg(shown(content)));
    }
    const QString key = content.left(eq).trimmed();
    const QString value = content.mid(eq + 1).trimmed();
    if (key.isEmpty()) {
        fail(line_, QStringLiteral("a key is missing before '='"));
    }
    if (section_.isEmpty()) {
        fail(line_, QStringLiteral("key %1 comes before any [Section]").arg(shown(key)));
    }
    const auto found = std::find_if(keys().begin(), keys().end(), [&](const Key& entry) {
        return section_ == QLatin1String(entry.section) &&
               key.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0;
    });
    if (found == keys().end()) {
        fail(line_, QStringLiteral("unknown key %1 in [%2]").arg(shown(key), section_));
    }
    const QString id = section_ + QLatin1Char('/') + QLatin1String(found->name);
    if (seenKeys_.contains(id)) {
        fail(line_, QStringLiteral("duplicate key %1 in [%2]").arg(shown(key), section_));
    }
    seenKeys_.insert(id);
    found->assign(settings_, value, line_);
}

}  // namespace

ArvSettings parseArvIni(QByteArrayView bytes) {
    return Parser().parse(bytes);
}

ArvSettings loadArvIni(const QString& path) {
    const auto unreadable = [&](const QString& why) {
        throw ZelError(ZelCode::kConfigUnreadable,
                       QStringLiteral("the configuration file %1 cannot be read: %2")
                           .arg(path.isEmpty() ? QStringLiteral("(none)") : path, why));
    };
    if (path.isEmpty()) {
        unreadable(QStringLiteral("no path given"));
    }
    if (QFileInfo(path).isDir()) {
        unreadable(QStringLiteral("it is a folder"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable(file.errorString());
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        unreadable(file.errorString());
    }
    return parseArvIni(bytes);
}
