/*
 * Runs the simulated board into a ring of frames, has a Recorder write them to a TIFF and a CSV
 * table, and reads both files back. open() sets up the board and locks the ring; record(), or a
 * test's own sequence, then runs the board and the recorder together. The grab starts before the
 * recorder, which needs the run's first frame number, and has ended before finish(), which needs
 * the number of frames captured. verify() redraws the board's pattern for each recorded number and
 * checks that written and dropped frames add up to the frames taken.
 */
#include "RecordingReader.h"
#include "TestFiles.h"

#include "device/ImageMemory.h"
#include "device/sim/SimBoard.h"
#include "device/sim/TestPattern.h"
#include "recording/Recorder.h"

#include <sys/resource.h>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {
using namespace std::chrono_literals;

// The table's first line, compared as a whole, so the order of the columns counts too. It is there
// even when no frame was written.
constexpr char kHeader[] = "page,frame_number,host_time_ns,device_time_ns,exposure_us,complete";

// The period is passed as text; "0" makes the board run as fast as it can. Pattern and speed are
// the same for every test, and verify() reads them back from the board's settings.
QByteArray boardIni(int width, int height, const char* format, const char* periodMs) {
    return QByteArray("[Image]\nWidth = ") + QByteArray::number(width) +
           "\nHeight = " + QByteArray::number(height) + "\nPixelFormat = " + format +
           "\n[Timing]\nFramePeriodMs = " + periodMs + "\n[Pattern]\nKind = bars\nSpeed = 3\n";
}
}  // namespace

// The recorder behind a run of the simulated board: each page against the frame the board made,
// each row against its page, and the frames it could not write accounted for.
class TestRecorder : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void recordsEveryFrameOfASlowRun_data();
    void recordsEveryFrameOfASlowRun();
    void wrapsTheRingAndCountsTheFramesItLost();
    void stopsAfterItsFrameCount_data();
    void stopsAfterItsFrameCount();
    void abortLeavesAReadableFile();
    void refusesFilesThatAreThere_data();
    void refusesFilesThatAreThere();
    void replacesThemWithOverwrite();
    void endsOnAWriteFailureWithTheSystemsReason();
    void tablePathBesideTheTiff_data();
    void tablePathBesideTheTiff();

  private:
    void open(const QByteArray& ini, qint32 ringFrames);
    // Records a run of `frames` frames (0: until the recorder's own count, then stopped).
    RecordingFigures record(qint64 frames, qint64 recorderFrames = 0);
    // Checks the recording against the board's pattern; returns the frame numbers written.
    std::vector<qint64> verify(const RecordingFigures& figures, qint64 taken);
    QString tiffPath() const { return dir_.filePath(QStringLiteral("run.tif")); }
    QString tablePath() const { return dir_.filePath(QStringLiteral("run.csv")); }

    IniFiles inis_;
    // One folder for the whole class, so the files of one test are still there when the next
    // begins.
    QTemporaryDir dir_;
    std::unique_ptr<SimBoard> board_;
    std::unique_ptr<ImageMemory> ring_;
    // Given by the lock in open() and needed for each StartGrab.
    qint32 handle_ = 0;
};

// Removes what the previous test left, because a recorder refuses files that exist. The new board
// counts its frames from 0 again.
void TestRecorder::init() {
    QVERIFY(inis_.isValid());
    QVERIFY(dir_.isValid());
    QFile::remove(tiffPath());
    QFile::remove(tablePath());
    board_ = std::make_unique<SimBoard>();
    ring_ = std::make_unique<ImageMemory>();
}

// The board goes first because it is bound to the ring. Left to the destructor, the order would be
// the reverse, as ring_ is declared after board_.
void TestRecorder::cleanup() {
    board_.reset();
    ring_.reset();
}

// Must come before any grab: the configuration is set before the board opens, and the ring is
// bound and given its size before it is locked. A ring smaller than the run lets the board
// overwrite frames that are not written yet.
void TestRecorder::open(const QByteArray& ini, qint32 ringFrames) {
    QString path = inis_.write(ini);
    board_->setConfigFilePath(path);
    board_->Open();
    board_->BindImageMemory(*ring_);
    ring_->setFrameCount(ringFrames);
    handle_ = board_->LockImageMemory(*ring_, nullptr, nullptr, nullptr);
}

RecordingFigures TestRecorder::record(qint64 frames, qint64 recorderFrames) {
    Recorder recorder(*ring_, RecordingTarget{tiffPath()});
    // Started first, because only then do the statistics hold this run's first number. Frames made
    // before the recorder starts still count, as it is told where the run began.
    board_->StartGrab(handle_, qint32(frames), true);
    recorder.start(board_->runStatistics().firstNumber, recorderFrames);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A counted run is over when the board stops by itself; an endless one when the recorder has
    // reached its own count.
    while (frames > 0 ? board_->runStatistics().running : !recorder.figures().finished) {
        // A run that hangs ends in a warning after 20 seconds, and the caller's checks on the
        // figures then decide.
        if (std::chrono::steady_clock::now() > deadline) {
            qWarning("the run did not end");
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    // Ends the endless run. Only after this is the captured count final, and finish() uses it to
    // account for frames lost at the end.
    board_->StopGrab(0);
    return recorder.finish(board_->runStatistics().captured);
}

std::vector<qint64> TestRecorder::verify(const RecordingFigures& figures, qint64 taken) {
    std::vector<qint64> numbers;
    const RecordingContent c = readRecording(tiffPath(), tablePath());
    // The check macros leave the enclosing function with a plain return, which a function with a
    // result cannot do, so they sit in a lambda that is called at once. After a failed check the
    // numbers are incomplete; callers look at currentTestFailed() before they rely on them.
    [&] {
        // A file without a page is no TIFF a reader opens; its table has the header alone.
        if (figures.framesWritten > 0) {
            QVERIFY2(c.opened, qPrintable(c.tiffComplaints.join('\n')));
            QVERIFY2(c.tiffComplaints.isEmpty(), qPrintable(c.tiffComplaints.join('\n')));
        }
        QCOMPARE(c.tableHeader, QString::fromLatin1(kHeader));
        QVERIFY(c.tableWellFormed);
        QCOMPARE(qint64(c.pages.size()), figures.framesWritten);
        QCOMPARE(qint64(c.rows.size()), figures.framesWritten);
        QCOMPARE(figures.framesWritten + figures.framesDropped, taken);

        const SimSettings sim = board_->settings();
        TestPattern pattern;
        // Prepared from the board's own settings, so it draws the same pixels for the same frame
        // number.
        pattern.prepare(sim.format, sim.patternKind, sim.patternSpeed, sim.exposure);
        FrameImage expected;
        expected.format = sim.format;
        expected.pixels.resize(size_t(sim.format.frameBytes()));
        const qint64 first = board_->runStatistics().firstNumber;
        // One before the first frame, so that frames lost ahead of the first row are counted like
        // any other gap.
        qint64 previous = first - 1;
        qint64 missing = 0;
        for (size_t i = 0; i < c.pages.size(); ++i) {
            const RecordingRow& row = c.rows[i];
            QCOMPARE(row.page, qint64(i));
            QVERIFY2(row.frameNumber > previous, "the rows go up");
            // Adds the frames skipped since the last row. With first = 0, taken = 6 and rows 0, 1
            // and 4, the gaps are 0, 0 and 2; the tail below adds 0 + 6 - 1 - 4 = 1, so three
            // frames must be reported as dropped.
            missing += row.frameNumber - previous - 1;
            previous = row.frameNumber;
            QVERIFY(row.complete);
            QVERIFY(row.hostTimeNs > 0);
            QCOMPARE(row.exposureUs, double(sim.exposure));

            // A copy, because its format is replaced below before the stamp is read.
            FrameImage page = c.pages[i];
            QCOMPARE(page.format.width, sim.format.width);
            QCOMPARE(page.format.height, sim.format.height);
            QCOMPARE(page.format.bytesPerPixel(), sim.format.bytesPerPixel());
            page.format = sim.format;  // a deep frame comes back as 16-bit grey
            QCOMPARE(readFrameNumber(page), std::optional<qint64>(row.frameNumber));
            // The whole page, not only its stamp: nothing torn, samples unchanged.
            pattern.render(row.frameNumber, expected.pixels.data());
            QVERIFY2(
                page.pixels == expected.pixels,
                qPrintable(
                    QStringLiteral("page %1 differs from frame %2").arg(i).arg(row.frameNumber)));
            numbers.push_back(row.frameNumber);
        }
        // The frames lost after the last row. Without any row, previous is still first - 1 and
        // this comes to all the frames taken.
        missing += first + taken - 1 - previous;
        QCOMPARE(missing, figures.framesDropped);
    }();
    return numbers;
}

void TestRecorder::recordsEveryFrameOfASlowRun_data() {
    QTest::addColumn<QByteArray>("ini");
    // Sizes that are whole blocks and sizes that are not (those go through a staging copy
    // under direct I/O).
    QTest::newRow("Mono8 320x40") << boardIni(320, 40, "Mono8", "3");
    // 32768 bytes a frame, and 49152 for the Rgb24 row, are multiples of 4096; the 12800 and 12000
    // bytes of the other two are not.
    QTest::newRow("Mono16 512x32") << boardIni(512, 32, "Mono16", "3");
    QTest::newRow("Mono12 300x20") << boardIni(300, 20, "Mono12", "3");
    QTest::newRow("Rgb24 256x64") << boardIni(256, 64, "Rgb24", "3");
}

void TestRecorder::recordsEveryFrameOfASlowRun() {
    QFETCH(QByteArray, ini);
    open(ini, 48);  // the whole run fits: no frame can be lost to a slow disk
    const RecordingFigures figures = record(40);
    QVERIFY2(figures.failure.isEmpty(), qPrintable(figures.failure));
    QVERIFY(figures.finished);
    QCOMPARE(figures.framesDropped, 0);
    QCOMPARE(figures.framesWritten, 40);
    // The count covers the whole file, header and directories included, and not just the pixels.
    QCOMPARE(figures.bytesWritten, QFileInfo(tiffPath()).size());
    const std::vector<qint64> numbers = verify(figures, 40);
    // front() and back() need a list with entries, which a failed verify() may not return.
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(numbers.front(), 0);
    QCOMPARE(numbers.back(), 39);
}

void TestRecorder::wrapsTheRingAndCountsTheFramesItLost() {
    // A ring of three at the board's fastest: the board laps the writer again and again.
    open(boardIni(512, 512, "Mono16", "0"), 3);
    // Each frame is 512 x 512 x 2 bytes, half a MiB. How many are lost depends on the machine, so
    // the test asks for a correct account and at least one page, not for a fixed number.
    const RecordingFigures first = record(300);
    QVERIFY2(first.failure.isEmpty(), qPrintable(first.failure));
    verify(first, 300);
    QVERIFY(first.framesWritten > 0);
    // A second recording of the same board starts at the board's next running number.
    QFile::remove(tiffPath());
    // Both files have to go, or the second recorder would refuse to start.
    QFile::remove(tablePath());
    const RecordingFigures second = record(300);
    const std::vector<qint64> numbers = verify(second, 300);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(!numbers.empty());
    // Not exactly 300: the first frames of the second run may themselves be lost.
    QVERIFY(numbers.front() >= 300);
}

void TestRecorder::stopsAfterItsFrameCount_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qint32>("ringFrames");
    QTest::newRow("a writer that keeps up") << boardIni(256, 16, "Mono8", "1") << 16;
    // The board laps the writer, which skips ahead: never past its count.
    QTest::newRow("a board flat out") << boardIni(512, 512, "Mono16", "0") << 16;
}

void TestRecorder::stopsAfterItsFrameCount() {
    QFETCH(QByteArray, ini);
    QFETCH(qint32, ringFrames);
    open(ini, ringFrames);
    // The board runs without end here, so the recorder has to stop by itself.
    const RecordingFigures figures = record(0, 25);
    QVERIFY(figures.finished);
    // The limit counts frames of the run and not pages: a dropped frame uses up one of the 25.
    QCOMPARE(figures.framesWritten + figures.framesDropped, 25);
    // 25 and not the captured count, as the board may have gone on past the recorder's last frame.
    verify(figures, 25);
}

void TestRecorder::abortLeavesAReadableFile() {
    open(boardIni(256, 32, "Mono16", "1"), 16);
    RecordingFigures figures;
    {
        // In a block of its own, so the recorder is gone before its files are read.
        Recorder recorder(*ring_, RecordingTarget{tiffPath()});
        board_->StartGrab(handle_, 0, true);
        recorder.start(board_->runStatistics().firstNumber);
        // Waits for some pages, so that the abort comes in the middle of a recording.
        while (recorder.figures().framesWritten < 20) {
            std::this_thread::sleep_for(2ms);
        }
        // Called while the board is still grabbing; the figures it returns are already final.
        figures = recorder.abort();
        QVERIFY(figures.finished);
        board_->StopGrab(0);
    }
    // verify() is not used, since an abort gets no captured count to balance against. Pages and
    // rows must still match the figures.
    const RecordingContent c = readRecording(tiffPath(), tablePath());
    QVERIFY(c.tiffComplaints.isEmpty());
    QCOMPARE(qint64(c.pages.size()), figures.framesWritten);
    QCOMPARE(qint64(c.rows.size()), figures.framesWritten);
}

void TestRecorder::refusesFilesThatAreThere_data() {
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("absent");
    QTest::newRow("the TIFF") << QStringLiteral("run.tif") << QStringLiteral("run.csv");
    QTest::newRow("the table") << QStringLiteral("run.csv") << QStringLiteral("run.tif");
}

void TestRecorder::refusesFilesThatAreThere() {
    QFETCH(QString, present);
    QFETCH(QString, absent);
    open(boardIni(256, 16, "Mono8", "1"), 4);
    writeFile(dir_.filePath(present), "keep");
    try {
        // The constructor itself has to refuse: the recorder is never started here.
        Recorder recorder(*ring_, RecordingTarget{tiffPath()});
        QFAIL("the recorder took a file that was there");
    } catch (const RecordingFailure& failure) {
        QCOMPARE(failure.reason(), dir_.filePath(present) + QStringLiteral(": File exists"));
    }
    // Whichever of the two files is in the way, the other must not be left behind as a new, empty
    // one.
    QVERIFY(!QFile::exists(dir_.filePath(absent)));
    QFile kept(dir_.filePath(present));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
}

void TestRecorder::replacesThemWithOverwrite() {
    open(boardIni(256, 16, "Mono8", "1"), 8);
    // Longer than the recording that replaces it, which has five frames of 4096 bytes.
    writeFile(tiffPath(), QByteArray(100000, 'x'));
    writeFile(tablePath(), "old\n");
    Recorder recorder(*ring_, RecordingTarget{tiffPath(), true});
    board_->StartGrab(handle_, 5, true);
    recorder.start(board_->runStatistics().firstNumber);
    // The board stops by itself after five frames, so no StopGrab is needed before finish().
    while (board_->runStatistics().running) {
        std::this_thread::sleep_for(2ms);
    }
    const RecordingFigures figures = recorder.finish(board_->runStatistics().captured);
    verify(figures, 5);
}

void TestRecorder::endsOnAWriteFailureWithTheSystemsReason() {
    // A file-size limit stands in for a full disk: the write past it fails with EFBIG.
    open(boardIni(512, 64, "Mono16", "1"), 16);
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ kills the process. Ignored, it lets the write return an error that the
    // recorder can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // below.
    rlimit limit = before;
    // 1 << 20 is 1048576 bytes, exactly sixteen pages of 65536. The header takes some of that, so
    // the sixteenth page no longer fits.
    limit.rlim_cur = 1 << 20;  // room for fifteen pages of 64 KiB and the header
    setrlimit(RLIMIT_FSIZE, &limit);
    RecordingFigures figures;
    {
        Recorder recorder(*ring_, RecordingTarget{tiffPath()});
        board_->StartGrab(handle_, 0, true);
        recorder.start(board_->runStatistics().firstNumber);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The write failure has to finish the recorder although the board keeps running; the
        // deadline ends the wait if it does not.
        while (!recorder.figures().finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        board_->StopGrab(0);
        figures = recorder.finish(board_->runStatistics().captured);
    }
    // Limit and signal are restored before the first check, because a failed check returns at once
    // and would leave them in place for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);

    QCOMPARE(figures.failure, tiffPath() + QStringLiteral(": ") + QString(std::strerror(EFBIG)));
    QCOMPARE(figures.framesWritten, 15);
    const RecordingContent c = readRecording(tiffPath(), tablePath());
    // The page that failed must not spoil the fifteen before it: the file still reads without
    // complaint.
    QVERIFY2(c.tiffComplaints.isEmpty(), qPrintable(c.tiffComplaints.join('\n')));
    QCOMPARE(qint64(c.pages.size()), figures.framesWritten);
    QCOMPARE(qint64(c.rows.size()), figures.framesWritten);
}

void TestRecorder::tablePathBesideTheTiff_data() {
    QTest::addColumn<QString>("tiff");
    QTest::addColumn<QString>("table");
    QTest::newRow(".tif") << QStringLiteral("/d/run.tif") << QStringLiteral("/d/run.csv");
    QTest::newRow(".TIFF") << QStringLiteral("/d/Run.TIFF") << QStringLiteral("/d/Run.csv");
    QTest::newRow("no suffix") << QStringLiteral("/d/run") << QStringLiteral("/d/run.csv");
    QTest::newRow("another suffix")
        << QStringLiteral("/d/run.raw") << QStringLiteral("/d/run.raw.csv");
}

void TestRecorder::tablePathBesideTheTiff() {
    QFETCH(QString, tiff);
    QFETCH(QString, table);
    // Only the name is worked out; no recorder is made and no file touched.
    QCOMPARE(RecordingTarget{tiff}.tablePath(), table);
}

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
