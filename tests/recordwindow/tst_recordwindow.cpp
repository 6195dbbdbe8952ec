/*
 * Exercises recording as a user would, with clicks and key presses, then compares what the windows
 * show with the TIFF and CSV files left on disk. Each test starts with a fresh folder and main
 * window from init(), and cleanup() checks that no message, window or board thread is left behind.
 * A typical test locks image memory, opens the record dialog, enters a target, clicks the record
 * button and polls until the run has ended. The private helpers hold the widget lookups and input
 * steps. Those that read the dialog or the statistics window need that window to have been opened
 * earlier in the same test.
 */
#include "BoardThreads.h"
#include "ModalDriver.h"
#include "RealRig.h"
#include "RecordingReader.h"
#include "RigActions.h"

#include "device/BoardCore.h"
#include "device/sim/TestPattern.h"
#include "display/DisplayWidget.h"
#include "toolkit/Messages.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <csignal>

// Test data columns keep their values in QVariant, so the key type has to be known to Qt's
// meta-type system. The macro specializes a template and therefore stands outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Qt::Key)

namespace {
const QString kVga = QStringLiteral("HLD42_VGA_Mono.ini");
// Compared as a whole line with the CSV's first line, so a renamed, added or reordered column has
// to be changed here as well.
const QString kTableHeader =
    QStringLiteral("page,frame_number,host_time_ns,device_time_ns,exposure_us,complete");
// An upper bound, not a delay: the QTRY macros poll and go on as soon as the condition holds.
constexpr int kRunTimeoutMs = 15000;

// While it lives, no file of the process may grow beyond `bytes`: a write past it fails with
// EFBIG ("File too large") instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process; only with the signal ignored does the
        // write return an error that the recording can report. The destructor restores the limit
        // but leaves the signal ignored.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before_);
        // Starting from a copy keeps the hard limit as it was. Only the soft limit is lowered, and
        // an unprivileged process may raise that again up to the hard one, which the destructor
        // depends on.
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }
    // A copy would restore the limit when it died, while the other object was still meant to hold
    // it down.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit before_{};
};

// Text that is not a whole number gives 0, so a label showing "-" cannot be told from one showing
// "0" here. Tests that care about the difference compare the text.
qint64 number(const QLabel* label) {
    return label->text().toLongLong();
}
// Gives 0 for text that does not parse, so a check for "> 0" also proves that the label holds a
// plain number.
double rate(const QLabel* label) {
    return label->text().toDouble();
}
}  // namespace

// The record dialog and the statistics window, reached through the real main window on the
// simulated board, recording into real files.
class TestRecordWindow : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test and each data row. The wait for activation matters because the tests
    // send shortcuts to this window; if it fails, the test body is skipped.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        rig = std::make_unique<RealRig>();
        rig->load(kVga);
        rig->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    }
    // Runs after each test and data row. Messages are checked while the rig still exists, then the
    // window is closed and the rig destroyed, and only after that must the thread count fall to
    // zero. A test that expects a message has to take() it first, or this check fails.
    void cleanup() {
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        rig->window->close();
        HLD_VERIFY_NO_WINDOW_SHOWN();
        rig.reset();
        // The board's worker never outlives the window.
        QTRY_COMPARE(boardThreadCount(), 0);
    }

    void theDisplaysMenuOffersBothWindows() {
        QMenu* menu = openDisplayMenu();
        QVERIFY(menu);
        QStringList entries;
        // Text and shortcut are joined so that one comparison covers wording, keys, order and the
        // absence of further entries.
        for (const QAction* action : menu->actions()) {
            entries << action->text() + ' ' + action->shortcut().toString();
        }
        QCOMPARE(entries, (QStringList{"記録... Ctrl+R", "統計... Ctrl+I"}));
        menu->close();
    }

    void menuAndKeysOpenNonModalWindows_data() {
        QTest::addColumn<QString>("entry");  // of the display's menu, or empty for the key
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("title");
        QTest::newRow("menu 記録...") << "記録..." << Qt::Key_R << "frmRecord"
                                      << "記録";
        QTest::newRow("Ctrl+R") << "" << Qt::Key_R << "frmRecord"
                                << "記録";
        QTest::newRow("menu 統計...") << "統計..." << Qt::Key_I << "frmStatistics"
                                      << "統計";
        QTest::newRow("Ctrl+I") << "" << Qt::Key_I << "frmStatistics"
                                << "統計";
    }
    // Runs the same steps for the menu and for the key: open, check, hide, open again. The window
    // is looked up by object name below the main window, so it must be owned by it and still be a
    // top-level window of its own.
    void menuAndKeysOpenNonModalWindows() {
        QFETCH(QString, entry);
        QFETCH(Qt::Key, key);
        QFETCH(QString, window);
        QFETCH(QString, title);
        // An empty entry selects the shortcut; otherwise the menu entry is clicked and the key
        // column goes unused.
        auto open = [&] {
            if (entry.isEmpty()) {
                pressOnMainWindow(key);
            } else {
                chooseFromDisplayMenu(entry);
            }
        };
        open();
        QWidget* shown = rig->window->findChild<QWidget*>(window);
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QVERIFY(shown->isWindow());
        QCOMPARE(shown->windowTitle(), title);
        QVERIFY(!shown->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // The main window stays usable beside it: a lock goes through.
        rig->lock(2);
        QCOMPARE(imageList(*rig)->topLevelItemCount(), 1);
        // Asked again, the same window comes to the front; none is added.
        shown->hide();
        // Hiding the window moves the activation, and the second request has to reach an active
        // main window.
        QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
        open();
        QTRY_VERIFY(shown->isVisible());
        // A window built anew on each request would make this 2, since the hidden first one would
        // still be a child of the main window.
        QCOMPARE(rig->window->findChildren<QWidget*>(window).size(), 1);
    }

    // Walks all child widgets of both windows and requires a readable name for those that take
    // focus and for the labels that show figures.
    void everyControlOfTheNewWindowsHasAName() {
        pressOnMainWindow(Qt::Key_R);
        pressOnMainWindow(Qt::Key_I);
        for (const char* name : {"frmRecord", "frmStatistics"}) {
            QWidget* shown = rig->find(name);
            QVERIFY(shown);
            for (QWidget* w : shown->findChildren<QWidget*>()) {
                const bool operable = w->focusPolicy() != Qt::NoFocus;
                const bool figure = qobject_cast<QLabel*>(w) && w->objectName().startsWith("lb");
                // Skips plain decoration and the line edit inside a spin box. That inner editor
                // takes focus but is a part of the spin box, which is checked itself.
                if ((!operable && !figure) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) {
                    continue;
                }
                QString read = w->accessibleName();
                if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                    // A button is judged by its caption, even if it also has an accessible name.
                    read = button->text();
                }
                QVERIFY2(!read.isEmpty(), qPrintable(QString::fromLatin1(name) + '/' +
                                                     w->objectName() + " reads as nothing"));
            }
        }
    }

    // A recording of a fixed count is a continuous run of the selected memory: the window's
    // button, count, input group and display behave as in one, and it ends by itself.
    void recordsAFixedCountIntoAFile() {
        rig->lock(20);  // the board never laps the writer: no frame may be dropped
        QWidget* dialog = openRecordDialog();
        const QString tiff = dir->filePath("run.tif");
        setTarget(tiff, 20);
        // Kept to prove a change afterwards: a run that reaches its count writes a new time, while
        // a stopped one leaves the field alone.
        const QString timeBefore = rig->find<QLineEdit>("txtGrabTime")->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QVERIFY(rig->running());
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み終了"));
        QCOMPARE(dialog->findChild<QPushButton*>("cmdRecord")->text(), QStringLiteral("記録停止"));
        for (const char* control : {"cmd1Shot", "txtNum", "cmdImageLock", "lsvImageData"}) {
            QVERIFY2(!rig->find(control)->isEnabled(), control);
        }
        QVERIFY(!dialog->findChild<QLineEdit*>("txtRecordFile")->isEnabled());
        // Nothing is clicked here; the run has to stop by itself on reaching 20 frames.
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), kRunTimeoutMs);

        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み開始"));
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QCOMPARE(rig->find<QLabel>("lbTotalCount")->text(), QStringLiteral("20"));
        // A run that ended by itself writes its time, and the tick showed its frames.
        QVERIFY(rig->find<QLineEdit>("txtGrabTime")->text() != timeBefore);
        QVERIFY(rig->display->hasFrame());
        QCOMPARE(dialog->findChild<QPushButton*>("cmdRecord")->text(), QStringLiteral("記録開始"));
        QCOMPARE(figure("lbFramesWritten"), QStringLiteral("20"));
        QCOMPARE(figure("lbFramesDropped"), QStringLiteral("0"));
        QCOMPARE(figure("lbRecordState"), QStringLiteral("記録を終えました"));
        QVERIFY(dialog->findChild<QLineEdit*>("txtRecordFile")->isEnabled());

        // The table is expected beside the image file, under the same base name with the suffix
        // csv.
        const RecordingContent c = readRecording(tiff, dir->filePath("run.csv"));
        QVERIFY2(c.tiffComplaints.isEmpty(), qPrintable(c.tiffComplaints.join('\n')));
        QCOMPARE(c.tableHeader, kTableHeader);
        QCOMPARE(c.pages.size(), size_t(20));
        QCOMPARE(c.rows.size(), size_t(20));
        for (size_t i = 0; i < c.rows.size(); ++i) {
            QCOMPARE(c.rows[i].page, qint64(i));
            // The number is read back from the page's own image and compared with the table's row,
            // which shows that page and row belong to the same frame. The optional makes a page
            // without a readable number fail instead of matching by chance.
            QCOMPARE(readFrameNumber(c.pages[i]), std::optional<qint64>(c.rows[i].frameNumber));
            if (i > 0) {
                // Successive numbers differ by exactly 1, so a lost frame shows as a gap: 7
                // followed by 9 fails. The first number itself is left open.
                QCOMPARE(c.rows[i].frameNumber, c.rows[i - 1].frameNumber + 1);
            }
        }
    }

    // A recording until stopped shows live figures, and whichever way it is stopped, the
    // window returns to idle and the file holds every frame the figures count.
    void aRecordingUntilStopped_data() {
        QTest::addColumn<QString>("stop");
        QTest::newRow("the dialog's button") << "cmdRecord";
        QTest::newRow("the window's start/stop button") << "cmdContinuousGrabEx";
        QTest::newRow("the re-select button") << "cmdResetVideoConfFile";
    }
    // Starts an open-ended recording, waits until the figures move, stops it in the row's way and
    // then compares the figures with the files.
    void aRecordingUntilStopped() {
        QFETCH(QString, stop);
        rig->lock(4);
        QWidget* dialog = openRecordDialog();
        const QString tiff = dir->filePath("long.tif");
        // A count of 0 records until stopped.
        setTarget(tiff, 0);
        const QString timeBefore = rig->find<QLineEdit>("txtGrabTime")->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        // Live: the figures grow while the run goes on, a few times a second.
        QTRY_VERIFY_WITH_TIMEOUT(number(figureLabel("lbFramesWritten")) >= 3, kRunTimeoutMs);
        // A sample to measure against: one further increase proves that the figures are refreshed
        // during the run, not just set once.
        const qint64 seen = number(figureLabel("lbFramesWritten"));
        QTRY_VERIFY(number(figureLabel("lbFramesWritten")) > seen);
        QTRY_VERIFY(rate(figureLabel("lbMegabytesPerSecond")) > 0);
        QTRY_VERIFY(rate(figureLabel("lbFramesPerSecond")) > 0);
        QVERIFY(number(rig->find<QLabel>("lbTotalCount")) >= 3);
        QVERIFY(rig->running());

        // Re-selecting needs a configuration to choose, so it goes through the rig's helper with
        // the same file as before. The dialog's button is clicked on the dialog itself.
        if (stop == "cmdResetVideoConfFile") {
            rig->reselect(kVga);
        } else if (stop == "cmdRecord") {
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        } else {
            rig->click(qPrintable(stop));
        }
        // Checked without polling: the run must be over by the time the click returns, whichever
        // way it was stopped.
        QVERIFY(!rig->running());
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み開始"));
        QCOMPARE(dialog->findChild<QPushButton*>("cmdRecord")->text(), QStringLiteral("記録開始"));
        // A stop writes no time.
        QCOMPARE(rig->find<QLineEdit>("txtGrabTime")->text(), timeBefore);
        // Read after the stop, so these are the final figures and not a refresh from mid-run.
        const qint64 written = number(figureLabel("lbFramesWritten"));
        const qint64 dropped = number(figureLabel("lbFramesDropped"));
        const RecordingContent c = readRecording(tiff, dir->filePath("long.csv"));
        QVERIFY2(c.tiffComplaints.isEmpty(), qPrintable(c.tiffComplaints.join('\n')));
        // Dropped frames have neither a page nor a row, so both counts are held against the
        // written figure alone.
        QCOMPARE(qint64(c.pages.size()), written);
        QCOMPARE(qint64(c.rows.size()), written);
        QVERIFY(written > seen);
        // Every frame the board captured was written or counted as dropped.
        if (stop != "cmdResetVideoConfFile") {
            // With 40 written and 2 dropped, for example, the board must report 42 captured. The
            // sum can be exact because the run has ended.
            QCOMPARE(written + dropped, rig->board->runStatistics().captured);
        }
        // The figures stay as the recording left them.
        QTest::qWait(300);
        // The pause leaves time for a late refresh, which would show here if it reset or raised
        // the figure.
        QCOMPARE(number(figureLabel("lbFramesWritten")), written);
    }

    void refusedStartsLeaveTheWindowIdle_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("name");     // in the test's folder; "-" for none
        // The data function runs before init() has made the row's folder, so the path can only be
        // filled in by the test itself.
        QTest::addColumn<Message>("message");  // "%1": the test's folder
        QTest::newRow("no memory locked") << false << "a.tif" << Messages::notLocked();
        QTest::newRow("no file") << true << "-" << Messages::noRecordingFile();
        QTest::newRow("no such folder")
            << true << "missing/a.tif"
            << Messages::recordingFailed("%1/missing/a.tif: No such file or directory");
        QTest::newRow("file there")
            << true << "there.tif" << Messages::recordingFailed("%1/there.tif: File exists");
    }
    // Each row tries to start a recording that must be refused, then checks the message, the idle
    // window and an untouched folder.
    void refusedStartsLeaveTheWindowIdle() {
        QFETCH(bool, locked);
        QFETCH(QString, name);
        QFETCH(Message, message);
        message.text = message.text.arg(dir->path());
        // Written for every row, not only for the one that collides with it, so the folder's
        // expected content is the same throughout.
        writeFile("there.tif", "kept");
        if (locked) {
            rig->lock(4);
        }
        QWidget* dialog = openRecordDialog();
        setTarget(name == "-" ? QString() : dir->filePath(name), 5);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QCOMPARE(rig->prompter->take(), message);
        QVERIFY(!rig->running());
        // No polling here: a refused start must not leave a board thread running even for a moment
        // after the click.
        QCOMPARE(boardThreadCount(), 0);
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み開始"));
        QCOMPARE(dialog->findChild<QPushButton*>("cmdRecord")->text(), QStringLiteral("記録開始"));
        // Neither a.tif nor any table may remain from the attempt.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"there.tif"});
        QFile kept(dir->filePath("there.tif"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The old content proves that the refused start did not truncate the existing file.
        QCOMPARE(kept.readAll(), QByteArray("kept"));
    }

    // A run started without recording cannot be turned into one: the request is refused, the run
    // goes on and no file appears.
    void aRunningAcquisitionIsNotRecorded() {
        rig->lock(4);
        // A count of 0 keeps the run going until it is stopped below, so it cannot end before the
        // checks.
        rig->startRun(0);
        QWidget* dialog = openRecordDialog();
        setTarget(dir->filePath("a.tif"), 5);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QCOMPARE(rig->prompter->take(), Messages::recordingWhileRunning());
        QVERIFY(rig->running());
        QVERIFY(QDir(dir->path()).isEmpty());
        rig->click("cmdContinuousGrabEx");
        QVERIFY(!rig->running());
    }

    // Puts unreadable content under both names first, so three pages and three rows can only come
    // from the new recording. Without the tick, an existing file is refused, as the "file there"
    // row shows.
    void overwriteReplacesTheFiles() {
        writeFile("old.tif", "old");
        writeFile("old.csv", "old");
        rig->lock(4);
        QWidget* dialog = openRecordDialog();
        setTarget(dir->filePath("old.tif"), 3);
        auto* overwrite = dialog->findChild<QCheckBox*>("chkOverwrite");
        // On its box: the row is wider than the box and its caption.
        QTest::mouseClick(overwrite, Qt::LeftButton, {}, QPoint(6, overwrite->height() / 2));
        QVERIFY(overwrite->isChecked());
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), kRunTimeoutMs);
        const RecordingContent c =
            readRecording(dir->filePath("old.tif"), dir->filePath("old.csv"));
        QCOMPARE(c.pages.size(), size_t(3));
        QCOMPARE(c.tableHeader, kTableHeader);
        QCOMPARE(c.rows.size(), size_t(3));
    }

    void theChooserFillsInTheFile() {
        QWidget* dialog = openRecordDialog();
        // Set up before the click, because the modal chooser runs its own event loop and the click
        // does not return until the chooser has closed.
        whenModal(QStringLiteral("dlgRecordFile"), [this](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            QVERIFY(chooser);
            chooser->setDirectory(dir->path());
            // Given without a suffix on purpose: the path expected in the field ends in
            // chosen.tif.
            chooser->selectFile(QStringLiteral("chosen"));
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the chooser's own version still runs.
            static_cast<QDialog*>(chooser)->accept();  // as its Save button does
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
        QCOMPARE(dialog->findChild<QLineEdit*>("txtRecordFile")->text(),
                 dir->filePath("chosen.tif"));
    }

    // The statistics window shows how the run goes, a few times a second: the device's rate
    // beside the display's, the run's counts and the recording's figures.
    void statisticsFollowTheRunAndTheRecording() {
        rig->lock(4);
        pressOnMainWindow(Qt::Key_I);
        QWidget* statistics = rig->find("frmStatistics");
        QVERIFY(statistics);
        // Before any run: nothing captured, nothing recorded.
        QCOMPARE(stat("lbFramesCaptured"), 0);
        // Compared as text, since "-" would read as 0 through stat() or statRate().
        for (const char* name : {"lbFramesDropped", "lbRecordingRate", "lbRingFill"}) {
            QCOMPARE(statText(name), QStringLiteral("-"));
        }
        QWidget* dialog = openRecordDialog();
        setTarget(dir->filePath("s.tif"), 0);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(stat("lbFramesCaptured") >= 5, kRunTimeoutMs);
        const qint64 seen = stat("lbFramesCaptured");
        QTRY_VERIFY(stat("lbFramesCaptured") > seen);
        QTRY_VERIFY(statRate("lbDeviceFrameRate") > 10);
        QTRY_VERIFY(statRate("lbDisplayFrameRate") > 5);
        QTRY_VERIFY(statRate("lbRecordingRate") > 0);
        // The percent sign keeps this label from parsing as a number, so only its ending is
        // checked.
        QVERIFY(statText("lbRingFill").endsWith(" %"));
        // With "Not disp" the display shows nothing more, while the board goes on.
        QTest::mouseClick(rig->find("chkNotDisp"), Qt::LeftButton);
        // The rate needs some time to fall to zero. Comparing the text "0.0" makes sure that a
        // rate is shown, where a "-" would also have read as 0.
        QTRY_COMPARE_WITH_TIMEOUT(statText("lbDisplayFrameRate"), QStringLiteral("0.0"), 5000);
        QVERIFY(statRate("lbDeviceFrameRate") > 10);

        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QVERIFY(!rig->running());
        // Once over, the last run's counts stay.
        const RunStatistics last = rig->board->runStatistics();
        // Polls because the window catches up with the final counts at its next refresh; the two
        // counts after it are then read at once.
        QTRY_COMPARE(stat("lbFramesCaptured"), last.captured);
        QCOMPARE(stat("lbFramesIncomplete"), last.incomplete);
        QCOMPARE(stat("lbFramesLost"), last.lost);
        // Both windows have a label of this name, and they must agree once the recording is over.
        QTRY_COMPARE(statText("lbFramesDropped"), figure("lbFramesDropped"));
        QVERIFY(statRate("lbRecordingRate") > 0);

        // A plain run next: its own counts, and no recording's figures.
        QTest::mouseClick(rig->find("chkNotDisp"), Qt::LeftButton);
        rig->startRun(3);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), kRunTimeoutMs);
        // Exactly 3: the count starts afresh with each run and is not added to the recording's.
        QTRY_COMPARE(stat("lbFramesCaptured"), 3);
        for (const char* name : {"lbFramesDropped", "lbRecordingRate", "lbRingFill"}) {
            QCOMPARE(statText(name), QStringLiteral("-"));
        }
    }

    // A write that fails ends the recording and its run, with the system's reason; what was
    // written stays readable. The process's file-size limit makes the write fail.
    void aFailedWriteEndsTheRecording() {
        rig->lock(4);
        QWidget* dialog = openRecordDialog();
        const QString tiff = dir->filePath("full.tif");
        setTarget(tiff, 0);
        {
            // 4 << 20 is 4194304 bytes. At one byte per pixel a 640 by 480 frame takes 307200, so
            // 13 fit and the next write fails. The limit covers the whole process, so the block
            // ends it as soon as the run is over.
            const FileSizeLimit limit(4 << 20);  // about a dozen VGA frames
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), kRunTimeoutMs);
        }
        const Message message = rig->prompter->take();
        QVERIFY2(message.text.endsWith(": File too large"), qPrintable(message.text));
        // Takes what follows the first " : " and builds the expected message from it, which checks
        // the fixed wording without knowing the full reason. The ": " between path and reason has
        // no space before the colon, so it does not split the text.
        QCOMPARE(message, Messages::recordingFailed(message.text.section(" : ", 1)));
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み開始"));
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QCOMPARE(dialog->findChild<QPushButton*>("cmdRecord")->text(), QStringLiteral("記録開始"));
        QVERIFY(figure("lbRecordState").startsWith(QStringLiteral("失敗: ")));
        const RecordingContent c = readRecording(tiff, dir->filePath("full.csv"));
        QVERIFY(c.opened);
        // The frame whose write failed must not be counted, or the figure would exceed the
        // readable pages.
        QCOMPARE(qint64(c.pages.size()), number(figureLabel("lbFramesWritten")));
    }

    // A board that fails mid-run ends the recording through the tick's error path: the tick's
    // message, the window idle, and the frames before the fault in the file.
    void aFaultOfTheBoardEndsTheRecording() {
        rig->reselect(QStringLiteral("Fault_GrabFail50.ini"));
        rig->lock(60);
        QWidget* dialog = openRecordDialog();
        const QString tiff = dir->filePath("fault.tif");
        // Well beyond the point of the fault, so reaching the count cannot be what ends this run.
        setTarget(tiff, 200);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), kRunTimeoutMs);
        QCOMPARE(rig->prompter->take(), Messages::grabFailed(5));
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QCOMPARE(dialog->findChild<QPushButton*>("cmdRecord")->text(), QStringLiteral("記録開始"));
        const qint64 written = number(figureLabel("lbFramesWritten"));
        // The fault caps the count at 50. The exact number is left open, but at least one frame
        // must have reached the file.
        QVERIFY2(written > 0 && written <= 50, qPrintable(QString::number(written)));
        const RecordingContent c = readRecording(tiff, dir->filePath("fault.csv"));
        QVERIFY2(c.tiffComplaints.isEmpty(), qPrintable(c.tiffComplaints.join('\n')));
        QCOMPARE(qint64(c.pages.size()), written);
        QCOMPARE(qint64(c.rows.size()), written);
    }

    // Closing the main window mid-recording ends the recording before the board closes: what
    // was written stays readable and both windows close with it.
    void closingTheWindowEndsTheRecording() {
        rig->lock(4);
        // Opened as well so that closing the main window has both windows to take down.
        pressOnMainWindow(Qt::Key_I);
        QWidget* dialog = openRecordDialog();
        setTarget(dir->filePath("closed.tif"), 0);
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRecord"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(number(figureLabel("lbFramesWritten")) >= 3, kRunTimeoutMs);
        rig->window->close();
        HLD_VERIFY_NO_WINDOW_SHOWN();
        // The files are read only after the board's threads are gone.
        QTRY_COMPARE(boardThreadCount(), 0);
        const RecordingContent c =
            readRecording(dir->filePath("closed.tif"), dir->filePath("closed.csv"));
        QVERIFY2(c.tiffComplaints.isEmpty(), qPrintable(c.tiffComplaints.join('\n')));
        // Frames may still be written between the wait and the close, so 3 is a lower bound. Pages
        // and rows must nevertheless match each other.
        QVERIFY(c.pages.size() >= 3);
        QCOMPARE(c.rows.size(), c.pages.size());
    }

  private:
    // Returns the open menu, or null if no popup appears in time or the popup is a different one.
    // Callers check for null.
    QMenu* openDisplayMenu() {
        // Through the window system, which turns the right button's press into the context
        // menu's event.
        QWidget* area = rig->display->viewport();
        // The click goes to the native window and so needs its coordinates, hence the mapping from
        // the display's viewport.
        QTest::mouseClick(rig->window->windowHandle(), Qt::RightButton, {},
                          area->mapTo(rig->window.get(), QPoint(20, 20)));
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
            return nullptr;
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->objectName() == "mnuDisplay" ? menu : nullptr;
    }
    // Clicks the centre of the entry whose text matches exactly. A failed check here returns from
    // this helper only; the failure is recorded, but the calling test runs on.
    void chooseFromDisplayMenu(const QString& entry) {
        QMenu* menu = openDisplayMenu();
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        QFAIL(qPrintable("no entry " + entry));
    }
    // Activates the main window first, because an earlier step may have left the record dialog or
    // the statistics window active. The Ctrl modifier is added here, so callers pass the bare key.
    void pressOnMainWindow(Qt::Key key) {
        rig->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
        QTest::keyClick(rig->window.get(), key, Qt::ControlModifier);
    }
    QWidget* openRecordDialog() {
        pressOnMainWindow(Qt::Key_R);
        return rig->find("frmRecord");
    }
    // Fills in the open record dialog; an empty path clears the file field. It does not start
    // anything.
    void setTarget(const QString& path, int frames) {
        QWidget* dialog = rig->find("frmRecord");
        typeInto(dialog->findChild<QLineEdit*>("txtRecordFile"), path);
        auto* count = dialog->findChild<QSpinBox*>("spnRecordFrames");
        count->setFocus();
        // Typed digits replace a selection but would otherwise join the old value: 5 typed after
        // 10 would make 105.
        count->selectAll();
        QTest::keyClicks(count, QString::number(frames));
        // Catches a count that the spin box refused or limited to its range, before a test relies
        // on it.
        QCOMPARE(count->value(), frames);
    }
    // Searches from the record dialog, not from the main window, since the statistics window also
    // has a label called lbFramesDropped.
    QLabel* figureLabel(const char* name) const {
        return rig->find("frmRecord")->findChild<QLabel*>(QString::fromLatin1(name));
    }
    QString figure(const char* name) const { return figureLabel(name)->text(); }
    // The counterpart of figure() for the statistics window, which must have been opened before.
    QString statText(const char* name) const {
        return rig->find("frmStatistics")->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    qint64 stat(const char* name) const { return statText(name).toLongLong(); }
    double statRate(const char* name) const { return statText(name).toDouble(); }
    // Creates or replaces a file in the test's folder. It is flushed and closed on return, when
    // the QFile goes out of scope.
    void writeFile(const QString& name, const QByteArray& content) const {
        QFile file(dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Declared before the rig and so destroyed after it: the folder is still there while the rig
    // shuts down.
    std::unique_ptr<QTemporaryDir> dir;  // a fresh one for each test
    std::unique_ptr<RealRig> rig;
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRecordWindow)
#include "tst_recordwindow.moc"
