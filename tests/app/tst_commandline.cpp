#include "ChildProcess.h"

#include <QProcessEnvironment>
#include <QTest>

// The program's command line, run as an operator runs it: the built executable in a process of
// its own with no display at all (no X server, no Wayland, no platform chosen).

namespace {
struct Outcome {
    int exitCode = -1;
    bool exited = false;
    QString out;
    QString err;
};

Outcome run(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    ChildProcess process(QStringLiteral(HLD_PROGRAM), arguments, environment);
    Outcome outcome;
    if (!process.waitForFinished(20000)) {
        return outcome;
    }
    outcome.exitCode = process.exitCode();
    outcome.exited = process.exited();
    outcome.out = QString::fromUtf8(process.output());
    outcome.err = QString::fromUtf8(process.errors());
    return outcome;
}
}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
  private slots:
    // What ends the program before it needs a display: its exit code, and the first line of
    // what it prints where. The program never reaches the window on these.
    void endsWithoutDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString help = QStringLiteral("Usage: hld42-capture [OPTION]...");
        const QString version = QStringLiteral("hld42-capture " HLD_VERSION);
        const QString usage = QStringLiteral("Usage: hld42-capture [-h | --help] [-v | --version]");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QString();
        QTest::newRow("after Qt's options")
            << QStringList{"-platform", "xcb", "-reverse", "-v"} << 0 << version << QString();
        QTest::newRow("Qt's option with =")
            << QStringList{"--style=Fusion", "--version"} << 0 << version << QString();
        QTest::newRow("unknown option") << QStringList{"--frames"} << 2 << QString() << usage;
        QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << QString() << usage;
        QTest::newRow("an argument") << QStringList{"camera.ini"} << 2 << QString() << usage;
        QTest::newRow("unknown before help")
            << QStringList{"--frames", "--help"} << 2 << QString() << usage;
        QTest::newRow("Qt's option without its value")
            << QStringList{"-style"} << 2 << QString() << usage;
        QTest::newRow("value on a flag") << QStringList{"--reverse=1"} << 2 << QString() << usage;
    }
    void endsWithoutDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Outcome outcome = run(arguments);
        QVERIFY(outcome.exited);
        QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.out + outcome.err));
        if (out.isEmpty()) {
            QCOMPARE(outcome.out, QString());
        } else {
            QVERIFY2(outcome.out.startsWith(out + QLatin1Char('\n')), qPrintable(outcome.out));
        }
        if (err.isEmpty()) {
            QCOMPARE(outcome.err, QString());
        } else {
            // The reason first, naming the argument, then the usage line.
            const QStringList lines = outcome.err.split(QLatin1Char('\n'));
            QVERIFY2(lines.size() >= 2, qPrintable(outcome.err));
            QVERIFY2(lines[0].startsWith(QStringLiteral("hld42-capture: ")) &&
                         lines[0].contains(arguments.first()),
                     qPrintable(outcome.err));
            QCOMPARE(lines[1], err);
        }
    }

    // The help names both options, so an operator finds --version from --help.
    void helpListsTheOptions() {
        const Outcome outcome = run({QStringLiteral("--help")});
        QVERIFY(outcome.out.contains(QStringLiteral("-h, --help")));
        QVERIFY(outcome.out.contains(QStringLiteral("-v, --version")));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
