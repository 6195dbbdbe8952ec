/*
 * Runs the command-line recorder as a child process and judges it by what a caller can see: exit
 * code, stdout, stderr and the files left behind. A typical test writes a board file through
 * inis_, builds arguments with recordArgs and gets an Outcome from run; the two signal tests hold
 * the ChildProcess themselves, because they must act while it is running. checkRecording then
 * reads the TIFF and its table back and holds one against the other. The tests share one
 * directory, emptied by init before each row, so the fixed names run.tif and run.csv can be
 * reused. Tests that depend on script(1), a private mount or Aravis skip themselves where it is
 * not available.
 */
#include "ChildProcess.h"
#include "RecordingReader.h"
#include "TestFiles.h"

#include "device/sim/TestPattern.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <thread>

namespace {
using namespace std::chrono_literals;

// 320x64 16-bit frames: a page of 44 KiB.
QByteArray smallBoard(const char* periodMs) {
    // The text ends with a line end, so a test can append further sections to it, as
    // defaultRingIsASecondOfFrames does with its trigger settings.
    return QByteArray(
               "[Image]\nWidth = 320\nHeight = 64\nPixelFormat = Mono16\n[Timing]\n"
               "FramePeriodMs = ") +
           periodMs + "\n";
}

// What one finished child left behind. The defaults also describe a child that did not finish in
// time: code -1 and no output.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is not a JSON object gives an empty object here, from which a missing number
    // reads as 0 and a missing string as empty. A test that expects 0 dropped frames therefore
    // also checks a value that cannot be 0.
    QJsonObject summary() const { return QJsonDocument::fromJson(out).object(); }
};

// Must stay on the steady clock: the result is compared with the host times that another process,
// the recorder, wrote into its table. Wall-clock time would have a different origin and could
// jump.
qint64 steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// hld42-cli as an operator runs it: its exit codes, its summary, its files, its messages.
class TestCli : public QObject {
    Q_OBJECT

  private slots:
    void init();

    void recordsTheFramesAndSummarises();
    void defaultRingIsASecondOfFrames_data();
    void defaultRingIsASecondOfFrames();
    void progressOnlyOnATerminal_data();
    void progressOnlyOnATerminal();
    void endsCleanlyOnASignal_data();
    void endsCleanlyOnASignal();
    void killedLeavesTheFramesOfMoreThanASecondBefore();
    void fullDiskEndsWithTheSystemsReason();
    void refusesAnOutputThatIsThere_data();
    void refusesAnOutputThatIsThere();
    void overwriteReplacesIt();
    void badArguments_data();
    void badArguments();
    void deviceFailures_data();
    void deviceFailures();
    void helpAndVersionWithoutADisplay();
    void listsTheCamerasAravisSees();

  private:
    Outcome run(const QStringList& arguments, const QProcessEnvironment& env = {});
    Outcome runProgram(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& env = {});
    // A frame count of 0 makes the recorder run until something ends it: a signal or a failed
    // write in these tests.
    QStringList recordArgs(const QString& ini, qint64 frames) const;
    QString tiff() const { return dir_.filePath(QStringLiteral("run.tif")); }
    QString table() const { return dir_.filePath(QStringLiteral("run.csv")); }
    // Plain files alone, sorted by name, so a test can compare the whole directory with an
    // expected list and notice a file that should not be there.
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files); }
    // The recording read back: readable, one row per page, each page carrying its row's number.
    RecordingContent checkRecording(qint64 expectedPages = -1);

    IniFiles inis_;
    QTemporaryDir dir_;
};

// Qt Test calls this before each test function and again for each data row. Without the clean-up,
// the run.tif of one row would make the next recording refuse its output. The directory itself
// lives as long as the test object.
void TestCli::init() {
    QVERIFY(dir_.isValid());
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) {
        QFile::remove(dir_.filePath(name));
    }
}

Outcome TestCli::run(const QStringList& arguments, const QProcessEnvironment& env) {
    return runProgram(QStringLiteral(HLD_CLI_PATH), arguments, env);
}

// An empty environment, the default argument, means the test's own environment and not one without
// variables. A child still running after 60 seconds yields the untouched Outcome, so the caller's
// check of the exit code fails on -1.
Outcome TestCli::runProgram(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& env) {
    ChildProcess process(program, arguments,
                         env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env);
    Outcome o;
    if (!process.waitForFinished(60000)) {
        return o;
    }
    o.exitCode = process.exitCode();  // -1 for a child a signal ended
    o.out = process.output();
    o.err = process.errors();
    return o;
}

QStringList TestCli::recordArgs(const QString& ini, qint64 frames) const {
    return {QStringLiteral("record"), QStringLiteral("--config"), ini,   QStringLiteral("--frames"),
            QString::number(frames),  QStringLiteral("--output"), tiff()};
}

// The checks sit in a lambda because QVERIFY and QCOMPARE leave the enclosing function with a
// plain return, which a function returning a value does not allow. A failure thus ends the lambda
// alone and the content is still returned: a caller that goes on to use the rows has to ask
// QTest::currentTestFailed() first.
RecordingContent TestCli::checkRecording(qint64 expectedPages) {
    RecordingContent c = readRecording(tiff(), table());
    [&] {
        QVERIFY2(c.opened && c.tiffComplaints.isEmpty(), qPrintable(c.tiffComplaints.join('\n')));
        QCOMPARE(
            c.tableHeader,
            QStringLiteral("page,frame_number,host_time_ns,device_time_ns,exposure_us,complete"));
        QVERIFY(c.tableWellFormed);
        QCOMPARE(c.rows.size(), c.pages.size());
        // A negative count means the caller cannot know it, as after a SIGKILL, when no summary
        // was printed. Pages and rows must still match in number.
        if (expectedPages >= 0) {
            QCOMPARE(qint64(c.pages.size()), expectedPages);
        }
        // Indexing rows by page is valid because the sizes were compared above. The frame number
        // is read out of the page's own pixels, so a row paired with the wrong picture is caught
        // even when both counts agree.
        for (size_t i = 0; i < c.pages.size(); ++i) {
            QCOMPARE(c.rows[i].page, qint64(i));
            QCOMPARE(readFrameNumber(c.pages[i]), std::optional<qint64>(c.rows[i].frameNumber));
        }
    }();
    return c;
}

void TestCli::recordsTheFramesAndSummarises() {
    // A ring that holds the whole run: no frame can be lost to a slow disk.
    const Outcome o = run(recordArgs(inis_.write(smallBoard("2")), 60) +
                          QStringList{QStringLiteral("--memory"), QStringLiteral("64")});
    QCOMPARE(o.exitCode, 0);
    QVERIFY2(o.err.isEmpty(), o.err.constData());  // no progress: stderr is not a terminal
    const QJsonObject s = o.summary();
    QCOMPARE(s.value(QLatin1StringView("frames_written")).toInteger(), 60);
    QCOMPARE(s.value(QLatin1StringView("frames_dropped")).toInteger(), 0);
    QCOMPARE(s.value(QLatin1StringView("frames_incomplete")).toInteger(), 0);
    // The byte count covers the TIFF alone; the table's size is not part of it.
    QCOMPARE(s.value(QLatin1StringView("bytes_written")).toInteger(), QFileInfo(tiff()).size());
    QVERIFY(s.value(QLatin1StringView("seconds")).toDouble() > 0);
    QCOMPARE(s.value(QLatin1StringView("output")).toString(), tiff());
    QCOMPARE(s.value(QLatin1StringView("metadata")).toString(), table());
    QCOMPARE(s.value(QLatin1StringView("ring_frames")).toInteger(), 64);
    const RecordingContent c = checkRecording(60);
    // After a failed check the rows may be empty, and front() and back() need at least one. With
    // nothing dropped, 60 frames carry the numbers 0 to 59.
    if (!QTest::currentTestFailed()) {
        QCOMPARE(c.rows.front().frameNumber, 0);
        QCOMPARE(c.rows.back().frameNumber, 59);
    }
}

void TestCli::defaultRingIsASecondOfFrames_data() {
    QTest::addColumn<QByteArray>("timing");
    QTest::addColumn<qint64>("ringFrames");
    // Trigger mode 1 fires at the cycle time: a second of its frames, at least 16.
    QTest::newRow("cycle time 20 ms")
        << QByteArray("[Trigger]\nMode = 1\n[CycleTime]\nTime = 20\n") << qint64(50);
    // 1000 / 3 is 333.3, and the ring is rounded up to 334 so that it holds a full second.
    QTest::newRow("cycle time 3 ms")
        << QByteArray("[Trigger]\nMode = 1\n[CycleTime]\nTime = 3\n") << qint64(334);
    // A second at this rate is 1000 / 250 = 4 frames, so the minimum of 16 decides.
    QTest::newRow("cycle time 250 ms")
        << QByteArray("[Trigger]\nMode = 1\n[CycleTime]\nTime = 250\n") << qint64(16);
    // The device's own rate is not known to the capture control: 100 frames/s is assumed.
    QTest::newRow("the device's own rate") << QByteArray("[Trigger]\nMode = 0\n") << qint64(100);
}

void TestCli::defaultRingIsASecondOfFrames() {
    QFETCH(QByteArray, timing);
    QFETCH(qint64, ringFrames);
    // Three frames are enough, since the ring follows the trigger settings and not the length of
    // the run. The board's period of 2 ms would give 500 frames a second; the last row still
    // expects 100, which shows that this period is not consulted.
    const Outcome o = run(recordArgs(inis_.write(smallBoard("2") + timing), 3));
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.summary().value(QLatin1StringView("ring_frames")).toInteger(), ringFrames);
}

void TestCli::progressOnlyOnATerminal_data() {
    QTest::addColumn<bool>("quiet");
    QTest::newRow("a terminal") << false;
    QTest::newRow("a terminal, --quiet") << true;
}

void TestCli::progressOnlyOnATerminal() {
    QFETCH(bool, quiet);
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty()) {
        QSKIP("no script(1) to give the program a terminal");
    }
    // script(1) gives the program a terminal for stderr; stdout goes to a file.
    const QString summary = dir_.filePath(QStringLiteral("summary.json"));
    // The redirection is part of the command that script(1) runs, so stdout alone leaves the
    // terminal and stderr stays on it. The single quotes keep a path with spaces in one piece.
    // Passing the values to a single arg() call replaces them in one pass, so a percent sign in a
    // path is not taken for a marker.
    const QString command =
        QStringLiteral("'%1' record --config '%2' --frames 90 --output '%3'%4 > '%5'")
            .arg(QStringLiteral(HLD_CLI_PATH), inis_.write(smallBoard("2")), tiff(),
                 quiet ? QStringLiteral(" --quiet") : QString(), summary);
    // With -e, script(1) returns the exit code of the command instead of its own, which the check
    // below relies on. It copies what appears on the terminal to its stdout, so o.out holds the
    // recorder's stderr here. The typescript goes to /dev/null.
    const Outcome o = runProgram(QStringLiteral("script"),
                                 {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    QCOMPARE(o.exitCode, 0);
    // The terminal turns a line end into "\r\n", which is why the progress is expected to finish
    // with both characters.
    if (quiet) {
        QCOMPARE(o.out, QByteArray());
    } else {
        // Rewritten in place: a carriage return before each line, a line end after the last.
        QVERIFY2(o.out.startsWith("\r") && o.out.contains(" frames  ") &&
                     o.out.contains(" MB/s  0 dropped") && o.out.endsWith("\r\n"),
                 o.out.constData());
    }
    QFile json(summary);
    QVERIFY(json.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(json.readAll())
                 .object()
                 .value(QLatin1StringView("frames_written"))
                 .toInteger(),
             90);
}

void TestCli::endsCleanlyOnASignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestCli::endsCleanlyOnASignal() {
    QFETCH(int, signal);
    // A frame every 5 ms into the default ring of 100: half a second for a slow flush.
    ChildProcess process(QStringLiteral(HLD_CLI_PATH), recordArgs(inis_.write(smallBoard("5")), 0));
    QVERIFY2(process.started(), qPrintable(process.startError()));
    // The table's header takes 66 characters, so more than 200 bytes means that rows have reached
    // the file. Signalling earlier could hit the program before it is recording and would test
    // something else.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(table()).size() > 200, 10000);  // rows are coming
    process.kill(signal);
    QVERIFY(process.waitForFinished(10000));
    // Tells a normal exit from a death by the signal: a program that did not handle SIGINT or
    // SIGTERM would be ended by it and leave no summary.
    QVERIFY2(process.exited(), qPrintable(QString::number(process.terminatingSignal())));
    QCOMPARE(process.exitCode(), 0);
    const QJsonObject s = QJsonDocument::fromJson(process.output()).object();
    QCOMPARE(s.value(QLatin1StringView("stopped_by_signal")).toBool(), true);
    const qint64 written = s.value(QLatin1StringView("frames_written")).toInteger();
    QVERIFY(written > 0);
    // The summary's count must equal the pages and rows that read back, so frames counted but
    // still unwritten at the signal would fail here.
    checkRecording(written);
}

// SIGKILL cannot be caught, so the program gets no chance to finish its files. What reads back is
// what it had already put there while running, and that must still be a well-formed TIFF with a
// matching table.
void TestCli::killedLeavesTheFramesOfMoreThanASecondBefore() {
    ChildProcess process(QStringLiteral(HLD_CLI_PATH), recordArgs(inis_.write(smallBoard("3")), 0));
    QVERIFY2(process.started(), qPrintable(process.startError()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(table()).size() > 200, 10000);
    // Longer than the second of loss that is allowed. Had the files stopped growing after the
    // first rows, the last row would be about 1.5 s old at the kill and the check on its host time
    // would fail.
    std::this_thread::sleep_for(1500ms);
    // Taken before the kill, so the time the signal and the wait need is not added to the age of
    // the last frame. A frame taken in between only makes the difference negative, which passes.
    const qint64 killedAt = steadyNowNs();
    process.kill(SIGKILL);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.terminatingSignal(), SIGKILL);

    const RecordingContent c = checkRecording();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(!c.rows.empty());
    // Every frame written more than a second before the kill is in the file (the board and the
    // test share the monotonic clock), in the order the board took them. A frame the board
    // overwrote before the writer came to it (a machine under a sanitizer's load) is a gap in
    // the numbers, never a page out of place.
    QVERIFY2(c.rows.back().hostTimeNs >= killedAt - 1'000'000'000,
             qPrintable(QStringLiteral("the last page came %1 ms before the kill")
                            .arg((killedAt - c.rows.back().hostTimeNs) / 1'000'000)));
    // Strictly rising, with gaps allowed: 7, 8, 11 passes, while 7, 7 or 8, 7 fails.
    for (size_t i = 1; i < c.rows.size(); ++i) {
        QVERIFY(c.rows[i].frameNumber > c.rows[i - 1].frameNumber);
    }
}

void TestCli::fullDiskEndsWithTheSystemsReason() {
    // A 2 MiB tmpfs of its own, mounted in a private mount namespace; the files are copied out
    // before the namespace goes.
    if (runProgram(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")})
            .exitCode != 0) {
        QSKIP("no private mount namespace can be made here");
    }
    // Serves as the mount point alone. The tmpfs is visible inside the child's namespace and
    // vanishes with it, so this directory stays empty on the outside and needs no unmounting.
    QTemporaryDir mount;
    QVERIFY(mount.isValid());
    // The exit code is kept in rc before cp runs, because cp would replace $?. The copies keep the
    // names run.tif and run.csv, which is where checkRecording looks for them in dir_.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=2m tmpfs \"$1\" || exit 99\n"
        "\"$2\" record --config \"$3\" --frames 0 --output \"$1/run.tif\"\n"
        "rc=$?\ncp \"$1/run.tif\" \"$1/run.csv\" \"$4/\"\nexit $rc\n");
    // The "sh" after the script fills $0, so the four values that follow become $1 to $4: mount
    // point, program, board file and the directory for the copies.
    const Outcome o =
        runProgram(QStringLiteral("unshare"),
                   {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                    QStringLiteral("sh"), mount.path(), QStringLiteral(HLD_CLI_PATH),
                    inis_.write(smallBoard("1")), dir_.path()});
    // 99 lies outside the codes 0 to 4 that the recorder's help lists, so a failed mount cannot be
    // mistaken for a result of the recording.
    if (o.exitCode == 99) {
        QSKIP("no tmpfs can be mounted here");
    }
    QCOMPARE(o.exitCode, 4);
    QVERIFY2(o.err.contains("No space left on device"), o.err.constData());
    const QJsonObject s = QJsonDocument::fromJson(o.out).object();
    const qint64 written = s.value(QLatin1StringView("frames_written")).toInteger();
    // At 44 KiB a page, 2 MiB has room for about 46, less the share of the table. The low bound of
    // 10 shows that the recording was well under way when the space ran out, without depending on
    // the exact layout.
    QVERIFY(written > 10);
    QCOMPARE(s.value(QLatin1StringView("failure")).toString(),
             mount.path() + QStringLiteral("/run.tif: No space left on device"));
    // The page that no longer fitted must be neither counted nor left in the file: pages, rows and
    // the summary's count have to agree although the last write failed.
    checkRecording(written);
}

void TestCli::refusesAnOutputThatIsThere_data() {
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("absent");
    QTest::newRow("the TIFF") << QStringLiteral("run.tif") << QStringLiteral("run.csv");
    QTest::newRow("the table") << QStringLiteral("run.csv") << QStringLiteral("run.tif");
}

// Either file on its own is enough for a refusal, so the pair is never half replaced. The refusal
// has to come before anything is created: the directory must still hold just the one file, with
// its old content, and no summary may be printed.
void TestCli::refusesAnOutputThatIsThere() {
    QFETCH(QString, present);
    QFETCH(QString, absent);
    writeFile(dir_.filePath(present), "keep");
    const Outcome o = run(recordArgs(inis_.write(smallBoard("2")), 5));
    QCOMPARE(o.exitCode, 2);
    QVERIFY(o.out.isEmpty());
    QVERIFY2(o.err.contains(QFile::encodeName(dir_.filePath(present)) + " exists"),
             o.err.constData());
    QVERIFY(o.err.contains("--overwrite"));
    QVERIFY(o.err.contains("Usage: hld42-cli record"));
    QCOMPARE(files(), QStringList{present});
    QFile kept(dir_.filePath(present));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    Q_UNUSED(absent);
}

void TestCli::overwriteReplacesIt() {
    // Larger than the new recording of five pages (5 x 44 KiB is 225,280 bytes), so the old file
    // cannot be mistaken for the new one by its size. The old line in the table would break the
    // header check if rows were appended to it.
    writeFile(tiff(), QByteArray(300000, 'x'));
    writeFile(table(), "old\n");
    const Outcome o = run(recordArgs(inis_.write(smallBoard("2")), 5) +
                          QStringList{QStringLiteral("--overwrite")});
    QCOMPARE(o.exitCode, 0);
    checkRecording(5);
}

void TestCli::badArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");
    // A valid board file, so that a refusal comes from the arguments and not from the
    // configuration.
    const QString ini = QStringLiteral(HLD_SAMPLE_DIR "/HLD42_VGA_Mono.ini");
    // The OUT/ prefix is replaced with the test directory in badArguments, which lets that test
    // see whether a refused command created a file.
    const QString out = QStringLiteral("OUT/run.tif");
    QTest::newRow("nothing") << QStringList{} << QByteArray("no command given");
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("play")} << QByteArray("unknown command 'play'");
    QTest::newRow("no --config") << QStringList{QStringLiteral("record"),
                                                QStringLiteral("--frames"), QStringLiteral("5"),
                                                QStringLiteral("--output"), out}
                                 << QByteArray("record needs --config FILE");
    QTest::newRow("no --frames") << QStringList{QStringLiteral("record"),
                                                QStringLiteral("--config"), ini,
                                                QStringLiteral("--output"), out}
                                 << QByteArray("record needs --frames N");
    QTest::newRow("no --output") << QStringList{QStringLiteral("record"),
                                                QStringLiteral("--config"), ini,
                                                QStringLiteral("--frames"), QStringLiteral("5")}
                                 << QByteArray("record needs --output PATH.tif");
    // Complete except for --frames, so a row adds its own form of that option and, where needed,
    // the one further argument that is wrong.
    const QStringList base{QStringLiteral("record"), QStringLiteral("--config"), ini,
                           QStringLiteral("--output"), out};
    QTest::newRow("negative frames") << base + QStringList{QStringLiteral("--frames=-1")}
                                     << QByteArray("--frames takes a whole number from 0");
    QTest::newRow("frames not a number")
        << base + QStringList{QStringLiteral("--frames"), QStringLiteral("ten")}
        << QByteArray("not 'ten'");
    QTest::newRow("frames without value")
        << base + QStringList{QStringLiteral("--frames")} << QByteArray("--frames needs a value");
    QTest::newRow("memory 0") << base + QStringList{QStringLiteral("--frames"), QStringLiteral("5"),
                                                    QStringLiteral("--memory"), QStringLiteral("0")}
                              << QByteArray("--memory takes a whole number from 1");
    QTest::newRow("unknown option")
        << base + QStringList{QStringLiteral("--frames"), QStringLiteral("5"),
                              QStringLiteral("--fast")}
        << QByteArray("record has no option --fast");
    QTest::newRow("stray argument")
        << base + QStringList{QStringLiteral("--frames"), QStringLiteral("5"), QStringLiteral("x")}
        << QByteArray("unexpected argument 'x'");
    // The two spellings, with a space and with an equals sign, count as the same option: the
    // second is refused and does not override the first.
    QTest::newRow("option twice") << base + QStringList{QStringLiteral("--frames"),
                                                        QStringLiteral("5"),
                                                        QStringLiteral("--frames=6")}
                                  << QByteArray("--frames is given twice");
    QTest::newRow("flag with a value")
        << base + QStringList{QStringLiteral("--frames"), QStringLiteral("5"),
                              QStringLiteral("--quiet=yes")}
        << QByteArray("--quiet takes no value");
    QTest::newRow("not a TIFF") << QStringList{QStringLiteral("record"),
                                               QStringLiteral("--config"),
                                               ini,
                                               QStringLiteral("--frames"),
                                               QStringLiteral("5"),
                                               QStringLiteral("--output"),
                                               QStringLiteral("OUT/run.bmp")}
                                << QByteArray("--output names a .tif or .tiff file");
    QTest::newRow("unknown interface")
        << QStringList{QStringLiteral("cameras"), QStringLiteral("--interface"),
                       QStringLiteral("Wifi")}
        << QByteArray("--interface is GigEVision, USB3Vision or Fake, not 'Wifi'");
}

void TestCli::badArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    arguments.replaceInStrings(QStringLiteral("OUT/"), dir_.path() + u'/');
    const Outcome o = run(arguments);
    // Code 2 covers every mistake in the arguments. The reason goes to stderr together with the
    // usage, and stdout stays empty so that a caller parsing the summary gets nothing to misread.
    QCOMPARE(o.exitCode, 2);
    QVERIFY(o.out.isEmpty());
    QVERIFY2(o.err.startsWith("hld42-cli: ") && o.err.contains(reason), o.err.constData());
    QVERIFY(o.err.contains("Usage: hld42-cli record"));
    QCOMPARE(files(), QStringList{});
}

// The rows fail at successive stages: reading the file, opening the board, locking the memory.
// They share exit code 3, and the number in the message tells them apart. The last row is
// recognised by its board type.
void TestCli::deviceFailures_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no such file") << QStringLiteral("/nonexistent/board.ini")
                                  << QByteArray("hld42-cli: error 1: ");
    QTest::newRow("open refused") << QStringLiteral(HLD_SAMPLE_DIR "/Fault_OpenError.ini")
                                  << QByteArray("hld42-cli: error 3: ");
    QTest::newRow("lock refused") << QStringLiteral(HLD_SAMPLE_DIR "/Fault_LockRefused.ini")
                                  << QByteArray("hld42-cli: error 27: ");
    QTest::newRow("not an HLD42") << QStringLiteral(HLD_SAMPLE_DIR "/OtherBoard_Type9.ini")
                                  << QByteArray("is not an HLD42 (board type 9)");
}

void TestCli::deviceFailures() {
    QFETCH(QString, ini);
    QFETCH(QByteArray, message);
    const Outcome o = run(recordArgs(ini, 5));
    QCOMPARE(o.exitCode, 3);
    QVERIFY2(o.err.contains(message), o.err.constData());
    QVERIFY(o.out.isEmpty());
    // Even when the failure comes as late as the lock, no empty TIFF or table may remain, or the
    // next attempt would be refused because its output exists.
    QCOMPARE(files(), QStringList{});
}

void TestCli::helpAndVersionWithoutADisplay() {
    // The test's own session may have a display or a platform plugin set, which would hide a
    // dependency on one. Removing the variables makes the program start as it would on a machine
    // without a screen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    const Outcome help = run({QStringLiteral("--help")}, env);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(
        help.out.startsWith("Usage: hld42-cli record --config FILE --frames N --output PATH.tif"));
    // The exit codes that the other tests compare against are documented in this text, so a change
    // to one of them has to be made in both places.
    for (const char* code :
         {"  0  all requested frames written, none dropped",
          "  1  finished, but frames were dropped", "  2  bad arguments",
          "  3  the device or the configuration failed", "  4  a write failed"}) {
        QVERIFY2(help.out.contains(code), code);
    }
    QCOMPARE(run({QStringLiteral("record"), QStringLiteral("--help")}, env).out, help.out);
    const Outcome version = run({QStringLiteral("--version")}, env);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("hld42-cli " HLD_VERSION "\n"));
}

void TestCli::listsTheCamerasAravisSees() {
#if HLD_WITH_ARAVIS
    // Aravis's in-process fake alone: nothing leaves the machine.
    const Outcome o =
        run({QStringLiteral("cameras"), QStringLiteral("--interface"), QStringLiteral("Fake")});
    QCOMPARE(o.exitCode, 0);
    // One camera per line with tab-separated fields. The whole output is compared, so a heading or
    // a second camera would fail the test.
    QCOMPARE(o.out, QByteArray("Fake_1\tAravis\tFake\t1\t0.0.0.0\n"));
#else
    QSKIP("built without Aravis");
#endif
}

// A main without a GUI application, so the test itself also runs where there is no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
