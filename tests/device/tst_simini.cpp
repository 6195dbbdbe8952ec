#include "device/BackendRegistry.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/sim/SimIni.h"

#include "DocTable.h"
#include "HiddenText.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// One setting of a parsed file as text, by its "Section.Key" name.
QString field(const SimSettings& s, const QString& name) {
    const auto code = [](const std::optional<qint32>& c) {
        return c ? QString::number(*c) : QStringLiteral("unset");
    };
    const QMap<QString, std::function<QString()>> fields{
        {QStringLiteral("Board.Type"), [&] { return QString::number(s.boardType); }},
        {QStringLiteral("Image.Width"), [&] { return QString::number(s.format.width); }},
        {QStringLiteral("Image.Height"), [&] { return QString::number(s.format.height); }},
        {QStringLiteral("Image.PixelFormat"),
         [&] { return QLatin1String(kPixelFormatNames[int(s.format.pixelFormat)]); }},
        {QStringLiteral("Timing.FramePeriodMs"), [&] { return QString::number(s.framePeriodMs); }},
        {QStringLiteral("Trigger.Mode"), [&] { return QString::number(s.triggerMode); }},
        {QStringLiteral("Trigger.ExternalPeriodMs"),
         [&] { return QString::number(s.externalPeriodMs); }},
        {QStringLiteral("Trigger.ExternalBurst"), [&] { return QString::number(s.externalBurst); }},
        {QStringLiteral("Exposure.Value"), [&] { return QString::number(s.exposure); }},
        {QStringLiteral("Retry.Mode"), [&] { return QString::number(s.retryMode); }},
        {QStringLiteral("CycleTime.Mode"), [&] { return QString::number(s.cycleTimeMode); }},
        {QStringLiteral("CycleTime.Time"), [&] { return QString::number(s.cycleTime); }},
        {QStringLiteral("Pattern.Kind"),
         [&] {
             switch (s.patternKind) {
                 case PatternKind::Gradient:
                     return QStringLiteral("gradient");
                 case PatternKind::Bars:
                     return QStringLiteral("bars");
                 case PatternKind::Checker:
                     return QStringLiteral("checker");
             }
             return QString();
         }},
        {QStringLiteral("Pattern.Speed"), [&] { return QString::number(s.patternSpeed); }},
        {QStringLiteral("Serial.Default"),
         [&] {
             switch (s.serial.unknownCommand) {
                 case SerialDefault::Echo:
                     return QStringLiteral("echo");
                 case SerialDefault::None:
                     return QStringLiteral("none");
                 case SerialDefault::Fixed:
                     return QStringLiteral("fixed");
             }
             return QString();
         }},
        {QStringLiteral("Serial.DefaultReply"), [&] { return s.serial.fixedReply; }},
        {QStringLiteral("Faults.OpenError"), [&] { return code(s.faults.openError); }},
        {QStringLiteral("Faults.LockRefused"), [&] { return code(s.faults.lockRefused); }},
        {QStringLiteral("Faults.FrameCountRefused"),
         [&] { return code(s.faults.frameCountRefused); }},
        {QStringLiteral("Faults.StopGrabFails"), [&] { return code(s.faults.stopGrabFails); }},
        {QStringLiteral("Faults.SerialError"), [&] { return code(s.faults.serialError); }},
        {QStringLiteral("Faults.GrabFailAfter"), [&] { return code(s.faults.grabFailAfter); }},
        {QStringLiteral("Faults.GrabFailCode"),
         [&] { return QString::number(s.faults.grabFailCode); }},
        {QStringLiteral("Faults.GrabFailAttempts"),
         [&] { return QString::number(s.faults.grabFailAttempts); }},
    };
    const auto found = fields.find(name);
    return found == fields.end() ? QStringLiteral("<no such field %1>").arg(name) : (*found)();
}

// An open that waits on a FIFO for a writer would hang the suite: after a while this opens the
// FIFO for writing and closes it again, which lets such an open end so that the row fails.
class FifoRelease {
  public:
    explicit FifoRelease(const QString& path)
        : thread_([path = QFile::encodeName(path), this](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; }) &&
                  !stop.stop_requested()) {
                  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                  }
              }
          }) {}

  private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

// The failure a parse raises, or code 0 when it succeeds.
std::pair<qint32, QString> failureOf(const QByteArray& bytes) {
    try {
        parseSimIni(bytes);
    } catch (const ZelError& error) {
        return {error.code(), error.description()};
    }
    return {0, QString()};
}

}  // namespace

class TestSimIni : public QObject {
    Q_OBJECT

  private slots:
    void defaults_data();
    void defaults();
    void values_data();
    void values();
    void malformed_data();
    void malformed();
    void replies();
    void sampleFiles_data();
    void sampleFiles();
    void loadFailures_data();
    void loadFailures();
    void tableMatchesTheDocs();
};

void TestSimIni::defaults_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("comments and blanks only") << QByteArray("; a comment\n\n   \n# another\r\n");
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("empty sections") << QByteArray("[Board]\n[Image]\n[Faults]\n");
}

void TestSimIni::defaults() {
    QFETCH(QByteArray, bytes);
    const SimSettings s = parseSimIni(bytes);
    const QList<std::pair<const char*, const char*>> expected{
        {"Board.Type", "10"},
        {"Image.Width", "640"},
        {"Image.Height", "480"},
        {"Image.PixelFormat", "Mono8"},
        {"Timing.FramePeriodMs", "33.3"},
        {"Trigger.Mode", "0"},
        {"Trigger.ExternalPeriodMs", "200"},
        {"Trigger.ExternalBurst", "5"},
        {"Exposure.Value", "1000"},
        {"Retry.Mode", "0"},
        {"CycleTime.Mode", "1"},
        {"CycleTime.Time", "100"},
        {"Pattern.Kind", "gradient"},
        {"Pattern.Speed", "4"},
        {"Serial.Default", "echo"},
        {"Serial.DefaultReply", "NG"},
        {"Faults.OpenError", "unset"},
        {"Faults.LockRefused", "unset"},
        {"Faults.FrameCountRefused", "unset"},
        {"Faults.StopGrabFails", "unset"},
        {"Faults.SerialError", "unset"},
        {"Faults.GrabFailAfter", "unset"},
        {"Faults.GrabFailCode", "43"},
        {"Faults.GrabFailAttempts", "0"},
    };
    for (const auto& [name, value] : expected) {
        QCOMPARE(field(s, QLatin1String(name)), QLatin1String(value));
    }
    QVERIFY(s.serial.replies.empty());
    // A board that has read no file holds the same settings as one that read an empty file.
    QVERIFY(s == SimSettings());
}

void TestSimIni::values_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* tag, const char* bytes, const char* name, const char* value) {
        QTest::newRow(tag) << QByteArray(bytes) << QString::fromLatin1(name)
                           << QString::fromUtf8(value);
    };
    row("type low", "[Board]\nType=0", "Board.Type", "0");
    row("type high", "[Board]\nType=65535", "Board.Type", "65535");
    row("backend named", "[Board]\nBackend = SIM\nType=9", "Board.Type", "9");
    row("width low", "[Image]\nWidth=1", "Image.Width", "1");
    row("width high", "[Image]\nWidth=16384", "Image.Width", "16384");
    row("height low", "[Image]\nHeight=1", "Image.Height", "1");
    row("height high", "[Image]\nHeight=16384", "Image.Height", "16384");
    row("rgb", "[Image]\nPixelFormat=Rgb24", "Image.PixelFormat", "Rgb24");
    row("pixel format any case", "[Image]\nPixelFormat=rgb24", "Image.PixelFormat", "Rgb24");
    row("mono 10", "[Image]\nPixelFormat=Mono10", "Image.PixelFormat", "Mono10");
    row("mono 12 any case", "[Image]\nPixelFormat=MONO12", "Image.PixelFormat", "Mono12");
    row("mono 16", "[Image]\nPixelFormat=Mono16", "Image.PixelFormat", "Mono16");
    row("frame period 0", "[Timing]\nFramePeriodMs=0", "Timing.FramePeriodMs", "0");
    row("frame period high", "[Timing]\nFramePeriodMs=60000", "Timing.FramePeriodMs", "60000");
    row("frame period fraction", "[Timing]\nFramePeriodMs=0.25", "Timing.FramePeriodMs", "0.25");
    row("frame period leading point", "[Timing]\nFramePeriodMs=.5", "Timing.FramePeriodMs", "0.5");
    row("frame period plus sign", "[Timing]\nFramePeriodMs=+12", "Timing.FramePeriodMs", "12");
    row("trigger 3", "[Trigger]\nMode=3", "Trigger.Mode", "3");
    row("external period", "[Trigger]\nExternalPeriodMs=1.5", "Trigger.ExternalPeriodMs", "1.5");
    row("burst low", "[Trigger]\nExternalBurst=1", "Trigger.ExternalBurst", "1");
    row("burst high", "[Trigger]\nExternalBurst=1000", "Trigger.ExternalBurst", "1000");
    row("exposure 0", "[Exposure]\nValue=0", "Exposure.Value", "0");
    row("exposure high", "[Exposure]\nValue=10000", "Exposure.Value", "10000");
    row("retry high", "[Retry]\nMode=255", "Retry.Mode", "255");
    row("cycle mode 0", "[CycleTime]\nMode=0", "CycleTime.Mode", "0");
    row("cycle time", "[CycleTime]\nTime=33.5", "CycleTime.Time", "33.5");
    row("checker", "[Pattern]\nKind=checker", "Pattern.Kind", "checker");
    row("bars", "[Pattern]\nKind=BARS", "Pattern.Kind", "bars");
    row("speed negative", "[Pattern]\nSpeed=-4096", "Pattern.Speed", "-4096");
    row("speed high", "[Pattern]\nSpeed=4096", "Pattern.Speed", "4096");
    row("serial none", "[Serial]\nDefault=none", "Serial.Default", "none");
    row("fixed reply with escapes", "[Serial]\nDefault=fixed\nDefaultReply=ERR\\t\\x41\\\\",
        "Serial.DefaultReply", "ERR\tA\\");
    row("fault negative code", "[Faults]\nOpenError=-2147483648", "Faults.OpenError",
        "-2147483648");
    row("fault code high", "[Faults]\nLockRefused=2147483647", "Faults.LockRefused", "2147483647");
    row("grab fail after 0", "[Faults]\nGrabFailAfter=0", "Faults.GrabFailAfter", "0");
    row("grab fail code", "[Faults]\nGrabFailCode=5", "Faults.GrabFailCode", "5");
    row("grab fail attempts", "[Faults]\nGrabFailAttempts=3", "Faults.GrabFailAttempts", "3");
    row("frame count refused", "[Faults]\nFrameCountRefused=21", "Faults.FrameCountRefused", "21");
    row("stop fails", "[Faults]\nStopGrabFails=9", "Faults.StopGrabFails", "9");
    row("serial error", "[Faults]\nSerialError=5", "Faults.SerialError", "5");
    row("blanks and tabs around", " \t[ Image ] \t\n\t Width \t=\t 320 \t\n", "Image.Width", "320");
    row("names in any case", "[iMAGE]\nwIDTH=800", "Image.Width", "800");
    row("CRLF lines", "[Image]\r\nWidth=800\r\nHeight=600\r\n", "Image.Height", "600");
    row("BOM then content", "\xEF\xBB\xBF[Image]\nWidth=800\n", "Image.Width", "800");
    row("no final line end", "[Image]\nWidth=800", "Image.Width", "800");
    row("comment lines between", "[Image]\n; Width=1\n# Width=2\nWidth=3\n", "Image.Width", "3");
    row("UTF-8 comment", "; 日本語のコメント\n[Board]\nType=9\n", "Board.Type", "9");
    row("the first character past the C1 controls", "; \xc2\xa0no-break space\n[Board]\nType=9\n",
        "Board.Type", "9");
    row("line of 4096 bytes",
        (QByteArray("[Board]\nType=9\n; ") + QByteArray(4094, 'x')).constData(), "Board.Type", "9");
}

void TestSimIni::values() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(field(parseSimIni(bytes), name), expected);
}

void TestSimIni::malformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("fragment");
    const auto row = [](const char* tag, const QByteArray& bytes, int line, const char* fragment) {
        QTest::newRow(tag) << bytes << line << QString::fromUtf8(fragment);
    };
    row("NUL byte", QByteArray("[Board]\nType=1\0\n", 16), 2, "NUL");
    row("another backend", "[Board]\nBackend=aravis", 2, "Backend must be one of sim");
    row("binary garbage", QByteArray("\x89PNG\r\n\x1a\n\xff\xfe", 10), 1, "UTF-8");
    row("control character",
        "[Board]\nType=\x07"
        "1\n",
        2, "control character 0x07");
    row("CR inside a line", "[Board]\nType=1\rWidth=2\n", 2, "control character 0x0D");
    row("DEL", "[Board]\nType=1\x7f\n", 2, "control character 0x7F");
    row("DEL in a comment", "; rub\x7fout\n", 1, "control character 0x7F");
    row("C1 first", "[Serial]\nReply.A=x\xc2\x80\n", 2, "control character U+0080");
    row("C1 next line in a comment",
        "[Board]\n; a\xc2\x85"
        "b\n",
        2, "control character U+0085");
    row("C1 last", "[Serial]\nReply.A=\xc2\x9f\n", 2, "control character U+009F");
    row("invalid UTF-8", "[Board]\n; caf\xe9\n", 2, "UTF-8");
    row("truncated UTF-8", "[Board]\n; \xe6\x97", 2, "UTF-8");
    row("overlong UTF-8", "; \xc0\xaf\n", 1, "UTF-8");
    row("truncated section header", "[Board]\nType=10\n[Imag", 3, "must end with ']'");
    row("text after header", "[Board] x\n", 1, "must end with ']'");
    row("empty section name", "[]\n", 1, "unknown section");
    row("unknown section", "[Camera]\nType=1\n", 1, "unknown section [Camera]");
    row("unknown key", "[Image]\nWidht=640\n", 2, "unknown key \"Widht\" in [Image]");
    row("key of another section", "[Image]\nType=10\n", 2, "unknown key \"Type\"");
    row("duplicate key", "[Image]\nWidth=640\n\nWidth=800\n", 4, "duplicate key");
    row("duplicate key other case", "[Image]\nWidth=640\nWIDTH=800\n", 3, "duplicate key");
    row("duplicate section", "[Image]\nWidth=640\n[Board]\n[Image]\n", 4, "appears twice");
    row("key before any section", "Width=640\n", 1, "before any [Section]");
    row("line without =", "[Image]\nWidth 640\n", 2, "expected key=value");
    row("empty key", "[Image]\n=640\n", 2, "key is missing");
    row("empty value", "[Image]\nWidth=\n", 2, "Width must be a whole number from 1 to 16384");
    row("width 0", "[Image]\nWidth=0\n", 2, "Width must be a whole number from 1 to 16384");
    row("width 100000", "[Image]\nWidth=100000\nHeight=100000\n", 2, "from 1 to 16384");
    row("height 100000", "[Image]\nWidth=640\nHeight=100000\n", 3, "Height must be");
    row("width not a number", "[Image]\nWidth=abc\n", 2, "\"abc\"");
    row("width with fraction", "[Image]\nWidth=640.5\n", 2, "whole number");
    row("width hexadecimal", "[Image]\nWidth=0x280\n", 2, "whole number");
    row("width huge", "[Image]\nWidth=99999999999999999999999\n", 2, "whole number");
    row("negative frame period", "[Timing]\nFramePeriodMs=-1\n", 2, "from 0 to 60000");
    row("frame period too long", "[Timing]\nFramePeriodMs=60000.5\n", 2, "from 0 to 60000");
    row("frame period comma", "[Timing]\nFramePeriodMs=33,3\n", 2, "a point for decimals");
    row("frame period exponent", "[Timing]\nFramePeriodMs=1e3\n", 2, "FramePeriodMs");
    row("frame period two points", "[Timing]\nFramePeriodMs=1.2.3\n", 2, "FramePeriodMs");
    row("frame period nan", "[Timing]\nFramePeriodMs=nan\n", 2, "FramePeriodMs");
    row("frame period sign only", "[Timing]\nFramePeriodMs=-\n", 2, "FramePeriodMs");
    row("unknown pixel format", "[Image]\nPixelFormat=Mono14\n", 2,
        "PixelFormat must be one of Mono8, Rgb24, Mono10, Mono12, Mono16");
    row("trigger mode 4", "[Trigger]\nMode=4\n", 2, "from 0 to 3");
    row("trigger mode -1", "[Trigger]\nMode=-1\n", 2, "from 0 to 3");
    row("burst 0", "[Trigger]\nExternalBurst=0\n", 2, "from 1 to 1000");
    row("exposure 10001", "[Exposure]\nValue=10001\n", 2, "from 0 to 10000");
    row("retry 256", "[Retry]\nMode=256\n", 2, "from 0 to 255");
    row("cycle mode 2", "[CycleTime]\nMode=2\n", 2, "from 0 to 1");
    row("cycle time negative", "[CycleTime]\nTime=-5\n", 2, "from 0 to 60000");
    row("unknown pattern", "[Pattern]\nKind=noise\n", 2, "gradient, bars, checker");
    row("speed too high", "[Pattern]\nSpeed=4097\n", 2, "from -4096 to 4096");
    row("unknown serial default", "[Serial]\nDefault=error\n", 2, "echo, none, fixed");
    row("reply without command", "[Serial]\nReply.=x\n", 2, "unknown key");
    row("duplicate reply", "[Serial]\nReply.VER?=a\nreply.ver?=b\n", 3, "duplicate key");
    row("unknown escape", "[Serial]\nReply.A=x\\q\n", 2, "unknown escape \\q");
    row("short hex escape", "[Serial]\nReply.A=\\x4\n", 2, "two hexadecimal digits");
    row("lone backslash", "[Serial]\nReply.A=x\\\n", 2, "lone backslash");
    row("fault code 0", "[Faults]\nOpenError=0\n", 2, "other than 0");
    row("fault code beyond 32 bits", "[Faults]\nOpenError=2147483648\n", 2, "whole number");
    row("grab fail after negative", "[Faults]\nGrabFailAfter=-1\n", 2, "GrabFailAfter");
    row("line of 4097 bytes", QByteArray("[Board]\n; ") + QByteArray(4095, 'x'), 2,
        "longer than 4096 bytes");
    row("a 1 MB line", QByteArray("[Board]\nType=10\n; ") + QByteArray(1000000, 'x'), 3,
        "longer than 4096 bytes");
    row("file over 1 MiB", QByteArray("; 123456789\n").repeated(90000), 87382, "larger than 1 MiB");
    row("direction override in a value",
        "[Image]\nWidth=\xe2\x80\xae"
        "045\n",
        2, "from 1 to 16384, not \"<U+202E>045\"");
    row("isolate in a section name", "[Board\xe2\x81\xa6]\n", 1,
        "unknown section [Board<U+2066>];");
    row("zero-width space in a key", "[Image]\nWid\xe2\x80\x8bth=1\n", 2,
        "unknown key \"Wid<U+200B>th\" in [Image]");
    row("BOM and Arabic letter mark in a line",
        "[Image]\nWidth\xef\xbb\xbf\xd8\x9c"
        "640\n",
        2, "found \"Width<U+FEFF><U+061C>640\"");
    row("BOM at the front of a value", "[Image]\nPixelFormat=\xef\xbb\xbfMono8\n", 2,
        "not \"<U+FEFF>Mono8\"");
    row("tab in a quoted line", "[Image]\nWidth\t640\n", 2, "found \"Width<U+0009>640\"");
    row("tag character beyond the BMP", "[Image]\nPixelFormat=Mono8\xf3\xa0\x81\x81\n", 2,
        "not \"Mono8<U+E0041>\"");
    row("line separator in a key", "a\xe2\x80\xa8z=1\n", 1, "key \"a<U+2028>z\" comes before");
    row("escape of an invisible character", "[Serial]\nReply.A=\\\xe2\x80\x8f\n", 2,
        "unknown escape \\<U+200F> (known:");
    row("joiner in a duplicate key", "[Image]\nW\xe2\x80\x8d=1\nw\xe2\x80\x8d=2\n", 3,
        "duplicate key \"w<U+200D>\" in [Image]");
    row("override in the section of a duplicate key", "[Serial\xe2\x80\xad]\nA=1\nA=2\n", 3,
        "duplicate key \"A\" in [Serial<U+202D>]");
    row("override at the cut of a long value",
        QByteArray("[Image]\nWidth=") + QByteArray(39, '1') + "\xe2\x80\xae" + "22\n", 2,
        "1111<U+202E>...\"");
}

void TestSimIni::malformed() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, fragment);
    const auto [code, description] = failureOf(bytes);
    QCOMPARE(code, ZelCode::kConfigMalformed);
    QVERIFY2(description.startsWith(QStringLiteral("line %1: ").arg(line)),
             qPrintable(description));
    QVERIFY2(description.contains(fragment), qPrintable(description));
    QVERIFY2(!hasHiddenCharacter(description), qPrintable(description));
}

void TestSimIni::replies() {
    const SimSettings s = parseSimIni(
        "[Serial]\n"
        "Reply.VER? = CAM 2.0\\r\\nREADY\n"
        "Reply.STATUS 1 = \\x00\\x1B\\x7f end\n"
        "Reply.QUIET =\n"
        "Reply.名前? = カメラ\n");
    QCOMPARE(s.serial.replies.size(), size_t(4));
    QCOMPARE(s.serial.replies[0].first, QStringLiteral("VER?"));
    QCOMPARE(s.serial.replies[0].second, QStringLiteral("CAM 2.0\r\nREADY"));
    QCOMPARE(s.serial.replies[1].first, QStringLiteral("STATUS 1"));
    QCOMPARE(s.serial.replies[1].second,
             QString(QChar(0)) + QChar(0x1B) + QChar(0x7F) + QStringLiteral(" end"));
    QCOMPARE(s.serial.replies[2].first, QStringLiteral("QUIET"));
    QVERIFY(s.serial.replies[2].second.isEmpty());
    QCOMPARE(s.serial.replies[3].first, QStringLiteral("名前?"));
    QCOMPARE(s.serial.replies[3].second, QStringLiteral("カメラ"));
}

void TestSimIni::sampleFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* file, const char* name, const char* expected) {
        QTest::newRow(
            qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(file), QLatin1String(name))))
            << QString::fromLatin1(file) << QString::fromLatin1(name)
            << QString::fromLatin1(expected);
    };
    row("HLD42_VGA_Mono.ini", "Image.Width", "640");
    row("HLD42_VGA_Mono.ini", "Image.Height", "480");
    row("HLD42_VGA_Mono.ini", "Image.PixelFormat", "Mono8");
    row("HLD42_VGA_Mono.ini", "Board.Type", "10");
    row("HLD42_2048_Mono.ini", "Image.Width", "2048");
    row("HLD42_2048_Mono.ini", "Image.Height", "2048");
    row("HLD42_VGA_RGB.ini", "Image.PixelFormat", "Rgb24");
    row("HLD42_VGA_Mono12.ini", "Image.PixelFormat", "Mono12");
    row("HLD42_ExternalBurst.ini", "Trigger.Mode", "3");
    row("OtherBoard_Type9.ini", "Board.Type", "9");
    row("Fault_OpenError.ini", "Faults.OpenError", "3");
    row("Fault_GrabFail50.ini", "Faults.GrabFailAfter", "50");
    row("Fault_GrabFail50.ini", "Faults.GrabFailCode", "5");
    row("Fault_LockRefused.ini", "Faults.LockRefused", "27");
    row("Fault_FrameCountRefused.ini", "Faults.FrameCountRefused", "21");
    row("Fault_StopGrabFails.ini", "Faults.StopGrabFails", "42");
    row("Fault_SerialError.ini", "Faults.SerialError", "5");
}

void TestSimIni::sampleFiles() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QDir samples(QStringLiteral(HLD_SAMPLE_DIR));
    // Every shipped file of the simulated board must parse, whatever row asks (the camera
    // backend's suite reads the others).
    for (const QString& each : samples.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
        if (backendChoice(IniDocument::load(samples.filePath(each))).name != kDefaultBackend) {
            continue;
        }
        try {
            const SimSettings s = loadSimIni(samples.filePath(each));
            Q_UNUSED(s);
        } catch (const ZelError& error) {
            QFAIL(qPrintable(error.description()));
        }
        QFile text(samples.filePath(each));
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY2(text.readLine().startsWith(';'),
                 qPrintable(each + QStringLiteral(" must start with a comment")));
    }
    QCOMPARE(field(loadSimIni(samples.filePath(file)), name), expected);
}

void TestSimIni::loadFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fragment");
    const auto row = [](const char* tag, const char* kind, int code, const char* fragment = "") {
        QTest::newRow(tag) << QString::fromLatin1(kind) << code << QString::fromUtf8(fragment);
    };
    row("empty path", "empty", ZelCode::kConfigUnreadable);
    row("missing file", "missing", ZelCode::kConfigUnreadable);
    row("a folder", "folder", ZelCode::kConfigUnreadable, "(フォルダです)");
    row("unreadable file", "noaccess", ZelCode::kConfigUnreadable);
    row("malformed file", "malformed", ZelCode::kConfigMalformed);
    row("file over 1 MiB", "huge", ZelCode::kConfigMalformed,
        "board.ini, line 1048577: the file is larger than 1 MiB (1048586 bytes)");
    row("file of 3 MiB, its own size", "3mib", ZelCode::kConfigMalformed,
        "board.ini, line 1: the file is larger than 1 MiB (3145728 bytes)");
    row("a FIFO", "fifo", ZelCode::kConfigUnreadable, "board.ini (通常のファイルではありません)");
    row("a link to a FIFO", "fifolink", ZelCode::kConfigUnreadable,
        "(通常のファイルではありません)");
    row("a device", "device", ZelCode::kConfigUnreadable,
        "/dev/null (通常のファイルではありません)");
    row("a missing file with an override in its name", "missingbidi", ZelCode::kConfigUnreadable,
        "/nothing<U+202E>lmth.ini (");
    row("a malformed file with an override in its name", "malformedbidi", ZelCode::kConfigMalformed,
        "board<U+202E>lmth.ini, line 2: Type must be");
}

void TestSimIni::loadFailures() {
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, fragment);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    const auto write = [&](const QByteArray& bytes) {
        path = dir.filePath(QStringLiteral("board.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    if (kind == QLatin1String("missing")) {
        path = dir.filePath(QStringLiteral("nothing.ini"));
    } else if (kind == QLatin1String("folder")) {
        path = dir.path();
    } else if (kind == QLatin1String("noaccess")) {
        write("[Board]\nType=10\n");
        QFile::setPermissions(path, QFileDevice::Permissions());
        if (QFile(path).open(QIODevice::ReadOnly)) {
            QSKIP("running with rights that read any file");
        }
    } else if (kind == QLatin1String("malformed")) {
        write("[Board]\nType=ten\n");
    } else if (kind == QLatin1String("missingbidi")) {
        path = dir.filePath(QStringLiteral("nothing\u202Elmth.ini"));
    } else if (kind == QLatin1String("malformedbidi")) {
        path = dir.filePath(QStringLiteral("board\u202Elmth.ini"));
        writeFile(path, "[Board]\nType=ten\n");
    } else if (kind == QLatin1String("huge")) {
        write(QByteArray(Ini::kMaxFileBytes + 10, '\n'));
    } else if (kind == QLatin1String("3mib")) {
        write(QByteArray(3 << 20, 'x'));
    } else if (kind.startsWith(QLatin1String("fifo"))) {
        path = dir.filePath(QStringLiteral("board.ini"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == QLatin1String("fifolink")) {
            QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("link.ini"))));
            path = dir.filePath(QStringLiteral("link.ini"));
        }
    } else if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");
    }
    const FifoRelease release(path);
    try {
        loadSimIni(path);
        QFAIL("the file was accepted");
    } catch (const ZelError& error) {
        QCOMPARE(error.code(), code);
        QVERIFY(!error.description().isEmpty());
        QVERIFY2(error.description().contains(fragment), qPrintable(error.description()));
        QVERIFY2(!hasHiddenCharacter(error.description()), qPrintable(error.description()));
        if (kind == QLatin1String("malformed")) {
            QCOMPARE(error.description(), QStringLiteral("board.ini, line 2: Type must be a whole "
                                                         "number from 0 to 65535, not \"ten\""));
        }
    }
}

// The docs are read from the source tree at test time, so that neither the table nor the docs
// can change alone: every key both ways, with its range and default, in the same order.
void TestSimIni::tableMatchesTheDocs() {
    const QString path = QStringLiteral(HLD_SAMPLE_DIR "/../docs/simulated-board.md");
    QCOMPARE(documentedKeys(path, QStringLiteral("### Keys")), tableKeys(simIniTable().rules()));
    // The limits the reader's rules name.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString flat = QString::fromUtf8(file.readAll()).simplified();
    QVERIFY(flat.contains(QStringLiteral("a line longer than %1 bytes").arg(Ini::kMaxLineBytes)));
    QCOMPARE(Ini::kMaxFileBytes, 1 << 20);
    QVERIFY(flat.contains(QStringLiteral("a file larger than 1 MiB")));
}

QTEST_GUILESS_MAIN(TestSimIni)
#include "tst_simini.moc"
