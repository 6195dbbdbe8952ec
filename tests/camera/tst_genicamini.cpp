/*
 * Exercises the reader of the camera backend's INI text: defaults, accepted values, exact error
 * messages, unreadable paths, the shipped samples and the documented key table. Accepted text goes
 * through parseGenicamIni(), and field() turns one resulting setting into a string, so a single
 * table of strings can cover numbers, names and optional values alike. Refused text must throw a
 * ZelError whose code and description both match. The sample and document tests read real files
 * below HLD_SAMPLE_DIR, so they depend on the source tree being present when they run.
 */
#include "CameraTest.h"
#include "DocTable.h"
#include "ZelFailures.h"

#include "device/BackendRegistry.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/genicam/GenicamIni.h"

#include <QDir>
#include <QtTest>

namespace {
// One setting of a parsed file as text, by its "Section.Key" name.
QString field(const GenicamSettings& s, const QString& name) {
    // Keeps a key that was left out apart from one set to 0: the first reads "unset", the second
    // "0".
    const auto optional = [](const std::optional<qint32>& v) {
        return v ? QString::number(*v) : QStringLiteral("unset");
    };
    // Each entry is a function, so only the requested setting is formatted. The functions hold the
    // settings by reference and are called before field() returns, so a temporary argument is
    // fine.
    const QMap<QString, std::function<QString()>> fields{
        {QStringLiteral("Board.Camera"), [&] { return s.camera; }},
        {QStringLiteral("Image.Width"), [&] { return optional(s.width); }},
        {QStringLiteral("Image.Height"), [&] { return optional(s.height); }},
        {QStringLiteral("Image.PixelFormat"),
         [&] {
             // The pointer is null when no format was given. The bit count is printed beside the
             // name so that a format with the right name but the wrong memory depth fails too.
             return s.pixelFormat
                        ? QString::fromLatin1("%1 (%2 bits)")
                              .arg(QLatin1String(s.pixelFormat->name))
                              .arg(FrameFormat{1, 1, s.pixelFormat->memory}.bitsPerPixel())
                        : QStringLiteral("unset");
         }},
        {QStringLiteral("Exposure.Value"), [&] { return optional(s.exposure); }},
        {QStringLiteral("Exposure.UnitUs"), [&] { return QString::number(s.exposureUnitUs); }},
        {QStringLiteral("Trigger.Mode"), [&] { return QString::number(s.triggerMode); }},
        {QStringLiteral("Trigger.Source"), [&] { return s.triggerSource; }},
        {QStringLiteral("Trigger.BurstFrames"), [&] { return QString::number(s.burstFrames); }},
        {QStringLiteral("Retry.Mode"), [&] { return QString::number(s.retryMode); }},
        {QStringLiteral("CycleTime.Mode"), [&] { return QString::number(s.cycleTimeMode); }},
        {QStringLiteral("CycleTime.Time"), [&] { return QString::number(s.cycleTime); }},
        {QStringLiteral("Stream.Buffers"), [&] { return QString::number(s.buffers); }},
        {QStringLiteral("Stream.FrameTimeoutMs"),
         [&] { return QString::number(s.frameTimeoutMs); }},
        {QStringLiteral("Stream.PacketSize"), [&] { return optional(s.packetSize); }},
        {QStringLiteral("Trigger.WaitMs"), [&] { return QString::number(s.triggerWaitMs); }},
    };
    // The fallback is a callable as well: without it an unknown name would yield an empty
    // std::function, and calling that throws. With it a misspelt row gives "?" and fails as an
    // ordinary mismatch.
    return fields.value(name, [] { return QStringLiteral("?"); })();
}

const QByteArray kCamera = "[Board]\nBackend=aravis\nCamera=Fake_1\n";
}  // namespace

// The camera backend's configuration keys: read as strictly as the simulated board's.
class TestGenicamIni : public QObject {
    Q_OBJECT
  private slots:
    void defaults_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The key name serves as the row's tag too, so a failing row names its setting.
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Image.Width", "unset"},
                 {"Image.PixelFormat", "unset"},
                 {"Exposure.Value", "unset"},
                 {"Exposure.UnitUs", "1"},
                 {"Trigger.Mode", "0"},
                 {"Trigger.Source", "Line0"},
                 {"Trigger.BurstFrames", "5"},
                 {"Retry.Mode", "0"},
                 {"CycleTime.Mode", "1"},
                 {"CycleTime.Time", "100"},
                 {"Stream.Buffers", "8"},
                 {"Stream.FrameTimeoutMs", "5000"},
                 {"Stream.PacketSize", "unset"}}) {
            QTest::newRow(name) << name << value;
        }
    }
    void defaults() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(field(parseGenicamIni(kCamera), name), expected);
    }

    void values_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The text is wrapped in QByteArray because a bare string literal streamed into a test row
        // becomes a QString and would not fit the column. The row also shows that blanks around
        // the equals sign are dropped and that Backend may be left out.
        QTest::newRow("camera id")
            << QByteArray("[Board]\nCamera = Basler-21234567\n") << "Board.Camera"
            << "Basler-21234567";
        QTest::newRow("width") << kCamera + "[Image]\nWidth=2048\n"
                               << "Image.Width"
                               << "2048";
        // Each name selects its own format: the packed ones are not taken for their neighbours.
        for (const auto& [name, expected] :
             std::initializer_list<std::pair<const char*, const char*>>{
                 {"rgb8", "RGB8 (24 bits)"},
                 {"Mono8", "Mono8 (8 bits)"},
                 {"Mono10", "Mono10 (10 bits)"},
                 {"mono10p", "Mono10p (10 bits)"},
                 {"Mono10Packed", "Mono10Packed (10 bits)"},
                 {"Mono12", "Mono12 (12 bits)"},
                 {"Mono12p", "Mono12p (12 bits)"},
                 {"MONO12PACKED", "Mono12Packed (12 bits)"},
                 {"Mono16", "Mono16 (16 bits)"}}) {
            // Section and key are in lower case here and several values differ in case from the
            // expected name, so the lookup has to ignore case while the result keeps the table's
            // own spelling: "rgb8" comes back as "RGB8 (24 bits)".
            QTest::newRow(qPrintable(QStringLiteral("PixelFormat %1").arg(QLatin1String(name))))
                << kCamera + "[image]\npixelformat = " + name + "\n"
                << "Image.PixelFormat" << expected;
        }
        QTest::newRow("exposure unit") << kCamera + "[Exposure]\nUnitUs=10\n"
                                       << "Exposure.UnitUs"
                                       << "10";
        QTest::newRow("trigger line") << kCamera + "[Trigger]\nSource=Line_2\n"
                                      << "Trigger.Source"
                                      << "Line_2";
        // A decimal without a leading zero is accepted; printing it back as 0.5 shows that it was
        // read as a number.
        QTest::newRow("cycle time") << kCamera + "[CycleTime]\nTime=.5\n"
                                    << "CycleTime.Time"
                                    << "0.5";
        // The upper limit itself is allowed; the row "buffers 1" in malformed_data() sits just
        // below the lower limit of 2.
        QTest::newRow("buffers") << kCamera + "[Stream]\nBuffers=256\n"
                                 << "Stream.Buffers"
                                 << "256";
        QTest::newRow("packet size") << kCamera + "[Stream]\nPacketSize=8192\n"
                                     << "Stream.PacketSize"
                                     << "8192";
        // Auto is stored as 0, which differs from leaving the key out: that reads "unset" in
        // defaults_data().
        QTest::newRow("packet size negotiated") << kCamera + "[Stream]\nPacketSize=Auto\n"
                                                << "Stream.PacketSize"
                                                << "0";
        QTest::newRow("trigger wait") << kCamera + "[Trigger]\nWaitMs=250\n"
                                      << "Trigger.WaitMs"
                                      << "250";
        // The byte order mark stands directly before the first bracket and must be skipped for
        // [Board] to be seen as a section, and the carriage returns must not end up in the values.
        QTest::newRow("BOM and CR LF")
            << QByteArray("\xEF\xBB\xBF[Board]\r\nCamera=Fake_1\r\n[Retry]\r\nMode=3\r\n")
            << "Retry.Mode"
            << "3";
    }
    void values() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(field(parseGenicamIni(ini), name), expected);
    }

    void malformed_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("message");
        // A missing key has no line to point to, so this message carries no line number, whereas
        // the empty value in the next row does.
        QTest::newRow("no camera") << QByteArray("[Board]\nBackend=aravis\n")
                                   << "the camera backend needs [Board] Camera = <camera id>";
        QTest::newRow("empty camera")
            << QByteArray("[Board]\nCamera=\n") << "line 2: Camera needs a camera id";
        QTest::newRow("simulated board's key")
            << kCamera + "[Timing]\nFramePeriodMs=10\n"
            << "line 4: unknown section [Timing]; known: Board, Image, Exposure, Trigger, Retry, "
               "CycleTime, Stream, Control";
        QTest::newRow("unknown key") << kCamera + "[Image]\nDepth=8\n"
                                     << "line 5: unknown key \"Depth\" in [Image]";
        // Keys that differ only in case are the same key, and the message quotes the second one as
        // it was written.
        QTest::newRow("duplicate key") << QByteArray("[Board]\nCamera=a\ncamera=b\n")
                                       << "line 3: duplicate key \"camera\" in [Board]";
        QTest::newRow("section twice") << kCamera + "[Board]\n"
                                       << "line 4: section [Board] appears twice";
        QTest::newRow("other backend") << QByteArray("[Board]\nBackend=gige\n")
                                       << "line 2: Backend must be one of aravis, not \"gige\"";
        QTest::newRow("Mono14") << kCamera + "[Image]\nPixelFormat=Mono14\n"
                                << "line 5: PixelFormat must be one of Mono8, RGB8, Mono10, "
                                   "Mono10p, Mono10Packed, Mono12, Mono12p, Mono12Packed, "
                                   "Mono16, not \"Mono14\"";
        QTest::newRow("width 0") << kCamera + "[Image]\nWidth=0\n"
                                 << "line 5: Width must be a whole number from 1 to 65535, not "
                                    "\"0\"";
        QTest::newRow("buffers 1") << kCamera + "[Stream]\nBuffers=1\n"
                                   << "line 5: Buffers must be a whole number from 2 to 256, not "
                                      "\"1\"";
        // 1e3 would be 1000 and within the range, so it is the notation that is refused, not the
        // size.
        QTest::newRow("exponent")
            << kCamera + "[CycleTime]\nTime=1e3\n"
            << "line 5: Time must be a number from 0 to 60000 (a point for decimals), not "
               "\"1e3\"";
        QTest::newRow("a line that is not a name")
            << kCamera + "[Trigger]\nSource=Line 1\n"
            << "line 5: Source must be a GenICam name (letters, digits, _), not \"Line 1\"";
        QTest::newRow("key before section")
            << QByteArray("Camera=Fake_1\n") << "line 1: key \"Camera\" comes before any [Section]";
        // The escape ends after 01 because k is not a hex digit, so the file holds one control
        // byte between "Fa" and "ke".
        QTest::newRow("control character")
            << QByteArray("[Board]\nCamera=Fa\x01ke\n") << "line 2: control character 0x01";
        // The doubled backslash puts the characters \x000 into the file rather than a NUL byte.
        // The raw text therefore has no control character to find, and the check has to look at
        // the value after escapes are decoded.
        QTest::newRow("NUL in the camera id, written as an escape")
            << QByteArray("[Board]\nCamera=Fake_1\\x000\n")
            << "line 2: Camera must not hold a NUL character";
        // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
        QTest::newRow("not UTF-8")
            << QByteArray("[Board]\nCamera=\xC3\x28\n") << "line 2: not valid UTF-8";
        QTest::newRow("no equals sign") << kCamera + "Camera\n"
                                        << "line 4: expected key=value or [Section], found "
                                           "\"Camera\"";
    }
    void malformed() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, message);
        try {
            parseGenicamIni(ini);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here either and would fail the test too.
            QFAIL("the reader took it");
        } catch (const ZelError& error) {
            // All rows share this code, so the description is what shows that the intended rule
            // refused the text.
            QCOMPARE(error.code(), ZelCode::kConfigMalformed);
            QCOMPARE(error.description(), message);
        }
    }

    void aMissingFileIsUnreadable() {
        QCOMPARE(codeOf([] { loadGenicamIni(QStringLiteral("/nonexistent/camera.ini")); }),
                 ZelCode::kConfigUnreadable);
        // A null path must end in the same error as a missing file, not in an empty document that
        // would count as malformed.
        QCOMPARE(codeOf([] { loadGenicamIni(QString()); }), ZelCode::kConfigUnreadable);
    }

    // Every shipped file that names the camera backend is one its reader takes.
    void theCameraSamplesParse() {
        const QDir samples(QStringLiteral(HLD_SAMPLE_DIR));
        QStringList camera;
        // QDir lists by name unless told otherwise, and the comparison and the indexes after the
        // loop rely on that order.
        for (const QString& each : samples.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            // Files for other backends are loaded as well, since the backend is known only from
            // the document; those are not bound.
            const IniDocument document = IniDocument::load(samples.filePath(each));
            if (backendChoice(document).name == QStringLiteral("aravis")) {
                camera << each;
                // Caught per file so that the failure names the sample, which the error's
                // description alone might not.
                try {
                    bindGenicamIni(backendPart(document, "aravis"));
                } catch (const ZelError& error) {
                    QFAIL(qPrintable(each + QStringLiteral(": ") + error.description()));
                }
            }
        }
        // Without this list the loop would pass even if it matched no file. It also guards the
        // indexes below, as a mismatch leaves the test here. A new camera sample has to be added
        // to it, in name order.
        QCOMPARE(camera, (QStringList{"Camera_AravisFake.ini", "Camera_AravisFake_Mono16.ini",
                                      "Camera_GigE_Example.ini"}));
        // Reads the name through the format pointer, so this sample must set PixelFormat; the
        // pointer is null when the key is absent.
        QCOMPARE(QLatin1String(loadGenicamIni(samples.filePath(camera[1])).pixelFormat->name),
                 QLatin1String("Mono16"));
        QCOMPARE(loadGenicamIni(samples.filePath(camera[0])).camera, QStringLiteral("Fake_1"));
    }

    // The reference is read from the source tree at test time, so that neither the table nor
    // the reference can change alone: every key both ways, with its range and default, in the
    // same order.
    void tableMatchesTheDocs() {
        // HLD_SAMPLE_DIR has to be a string literal, because it is joined at compile time with the
        // path that steps out to the neighbouring docs directory.
        QCOMPARE(documentedKeys(QStringLiteral(HLD_SAMPLE_DIR "/../docs/camera-backend.md"),
                                QStringLiteral("## The configuration file")),
                 tableKeys(genicamIniTable().rules()));
    }
};

// Supplies main() for this test program. The moc output is included after it because the Q_OBJECT
// class is declared in a source file rather than a header.
QTEST_MAIN(TestGenicamIni)
#include "tst_genicamini.moc"
