/*
 * Runs INI text through two stages, IniDocument::parse and then the bind of an IniTable, and
 * checks what comes out of each. Parsing yields sections and entries with their line numbers;
 * binding turns them into a Lens by calling the setter of each setting the table knows. A fault in
 * either stage arrives as a ZelError, which failureOf flattens to one string, so a case compares
 * code, line and wording at once.
 */
#include "device/ErrorCodes.h"
#include "device/IniFile.h"
#include "device/IniTable.h"
#include "device/ZelError.h"
#include "device/sim/SimIni.h"

#include <QtTest>

// The reader and the binder apart from any one backend: what a second backend's table gets,
// and what a caller can read from a document before it chooses the table.

namespace {

// A backend of the test's own, with defaults in the struct that differ from the table's, so
// that the table's are seen to be the ones taken.
struct Lens {
    // The -1 here and below lies outside the table's ranges (0 to 100, 1 to 22), so no bound value
    // can be mistaken for it.
    qint32 focus = -1;
    double aperture = -1;
    QString name = QStringLiteral("struct");
    QString mount = QStringLiteral("struct");
    std::vector<std::pair<QString, qint32>> presets;
};

const IniTable<Lens>& lensTable() {
    // A row holds section, key, type, lowest and highest value and default text, then the setter
    // that stores the value. The last row's `true` makes its key a prefix: "Preset.far = 90"
    // reaches the setter with suffix "far" and integer 90. Its null default means that nothing is
    // stored when no preset is given.
    static const IniTable<Lens> table({
        {{"Lens", "Focus", IniType::Integer, 0, 100, "50"},
         [](Lens& l, const IniValue& v) { l.focus = qint32(v.integer); }},
        {{"Lens", "Aperture", IniType::Number, 1, 22, "2.8"},
         [](Lens& l, const IniValue& v) { l.aperture = v.number; }},
        {{"Lens", "Name", IniType::Text, 0, 0, "table"},
         [](Lens& l, const IniValue& v) { l.name = v.text; }},
        {{"Lens", "Mount", IniType::Name, 0, 0, "C_Mount"},
         [](Lens& l, const IniValue& v) { l.mount = v.text; }},
        {{"Presets", "Preset.", IniType::Integer, 0, 100, nullptr, {}, true},
         [](Lens& l, const IniValue& v) { l.presets.emplace_back(v.suffix, qint32(v.integer)); }},
    });
    return table;
}

// Only ZelError is turned into text; another exception leaves this function and fails the test.
QString failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ZelError& error) {
        return QString::number(error.code()) + QStringLiteral(" ") + error.description();
    }
    return QStringLiteral("accepted");
}

}  // namespace

class TestIniFile : public QObject {
    Q_OBJECT

  private slots:
    void documentKeepsSectionsKeysAndLines();
    void aKeyReadBeforeChoosingTheTable();
    void secondTableBindsItsOwnSettings();
    void secondTableRefuses_data();
    void secondTableRefuses();
};

void TestIniFile::documentKeepsSectionsKeysAndLines() {
    const IniDocument doc = IniDocument::parse(
        "; any names: the reader does not know what they mean\n"
        "[ Anything ]\n"
        "  Some Key =  a value ; not a comment \n"
        "\n"
        "[Other]\n"
        "empty =\n");
    QCOMPARE(doc.sections().size(), size_t(2));
    const IniSection& first = doc.sections()[0];
    QCOMPARE(first.name, QByteArrayView("Anything"));
    QCOMPARE(first.line, 2);
    QCOMPARE(first.entries.size(), size_t(1));
    QCOMPARE(first.entries[0].key, QByteArrayView("Some Key"));
    // The blanks around the value go, but a semicolon after the start of a line belongs to the
    // value.
    QCOMPARE(first.entries[0].value, QByteArrayView("a value ; not a comment"));
    QCOMPARE(first.entries[0].line, 3);
    const IniSection& second = doc.sections()[1];
    QCOMPARE(second.line, 5);
    // A key with nothing after its equals sign is kept as an entry with an empty value.
    QCOMPARE(second.entries[0].value, QByteArrayView(""));
    QCOMPARE(second.entries[0].line, 6);
}

// A file can say which backend it is for; the caller reads that key from the document and then
// binds the whole document with that backend's table.
void TestIniFile::aKeyReadBeforeChoosingTheTable() {
    const IniDocument doc = IniDocument::parse("[Lens]\nFocus=10\n[Presets]\nPreset.near = 5\n");
    // Section and key are both found whatever their case.
    const IniEntry* focus = doc.entry("lens", "FOCUS");
    QVERIFY(focus);
    QCOMPARE(focus->value, QByteArrayView("10"));
    QCOMPARE(focus->line, 2);
    // The key exists, but in [Presets]: the lookup does not go beyond the section it is given.
    QVERIFY(!doc.entry("Lens", "Preset.near"));
    QVERIFY(!doc.entry("Board", "Type"));
    QVERIFY(!doc.section("Board"));

    QCOMPARE(lensTable().bind(doc).focus, 10);
    // The same document that the lens table accepts is refused here, so unknown names are a matter
    // for the table, not for parse.
    QCOMPARE(failureOf([&] { bindSimIni(doc); }),
             QStringLiteral("2 line 1: unknown section [Lens]; known: Board, Image, Timing, "
                            "Trigger, Exposure, Retry, CycleTime, Pattern, Serial, Faults"));
}

void TestIniFile::secondTableBindsItsOwnSettings() {
    // An empty text is a valid document, so what is bound here comes from the defaults alone.
    const Lens defaults = lensTable().bind(IniDocument::parse(""));
    QCOMPARE(defaults.focus, 50);
    QCOMPARE(defaults.aperture, 2.8);
    QCOMPARE(defaults.name, QStringLiteral("table"));
    QCOMPARE(defaults.mount, QStringLiteral("C_Mount"));
    QVERIFY(defaults.presets.empty());

    // The sections come in the reverse of the table's order and in other case; Focus is left out
    // and must still get its 50.
    const Lens lens = lensTable().bind(IniDocument::parse(
        "[presets]\nPreset.far = 90\npreset.NEAR = 5\n[LENS]\nname = a\\tb\naperture = 1.4\n"
        "mount = EF2_\n"));
    QCOMPARE(lens.focus, 50);
    QCOMPARE(lens.aperture, 1.4);
    // The file holds a backslash and a "t", which the Text type reads as a tab.
    QCOMPARE(lens.name, QStringLiteral("a\tb"));
    QCOMPARE(lens.mount, QStringLiteral("EF2_"));
    QCOMPARE(lens.presets.size(), size_t(2));
    QCOMPARE(lens.presets[0], std::make_pair(QStringLiteral("far"), 90));
    // The prefix matches in any case, while the suffix keeps the file's spelling; the presets stay
    // in file order.
    QCOMPARE(lens.presets[1], std::make_pair(QStringLiteral("NEAR"), 5));
}

void TestIniFile::secondTableRefuses_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure");
    QTest::newRow("unknown section, the table's own list")
        << QByteArray("\n[Board]\n") << "2 line 2: unknown section [Board]; known: Lens, Presets";
    QTest::newRow("unknown key, the table's spelling of the section")
        << QByteArray("[lens]\nZoom=2\n") << "2 line 2: unknown key \"Zoom\" in [Lens]";
    QTest::newRow("a prefix alone")
        << QByteArray("[Presets]\nPreset.=1\n") << "2 line 2: unknown key \"Preset.\" in [Presets]";
    QTest::newRow("out of the table's range")
        << QByteArray("[Lens]\nFocus=101\n")
        << "2 line 2: Focus must be a whole number from 0 to 100, not \"101\"";
    QTest::newRow("a number below its range")
        << QByteArray("[Lens]\nAperture=0.5\n")
        << "2 line 2: Aperture must be a number from 1 to 22 (a point for decimals), not \"0.5\"";
    // Refused in turn: no text, a leading digit, a blank, a hyphen, a letter beyond ASCII, and a
    // backslash, which the message quotes undecoded.
    for (const char* mount : {"", "2EF", "E F", "E-F", "Ém", "EF\\x41"}) {
        QTest::newRow(
            qPrintable(QStringLiteral("not a name: \"%1\"").arg(QString::fromUtf8(mount))))
            << QByteArray("[Lens]\nMount=") + mount
            << QStringLiteral(
                   "2 line 2: Mount must be a GenICam name (letters, digits, _), not "
                   "\"%1\"")
                   .arg(QString::fromUtf8(mount));
    }
    QTest::newRow("the reader's fault comes before the table's")
        << QByteArray("[Board]\n[Lens]\n[Lens]\n") << "2 line 3: section [Lens] appears twice";
}

void TestIniFile::secondTableRefuses() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    // Parse and bind share one call so that a refusal by either is caught.
    QCOMPARE(failureOf([&] { lensTable().bind(IniDocument::parse(bytes)); }), failure);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
