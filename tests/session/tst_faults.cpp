#include "BoardThreads.h"
#include "ModalDriver.h"
#include "RealRig.h"
#include "RigActions.h"
#include "TestFiles.h"
#include "ZelFailures.h"
#include "device/ImageMemory.h"

#include "device/BoardCore.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/sim/TestPattern.h"
#include "display/DisplayWidget.h"
#include "toolkit/DriveList.h"
#include "toolkit/Drives.h"
#include "toolkit/FileList.h"
#include "toolkit/FolderList.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

namespace {
const QString kGood = QStringLiteral("good.ini");
const QString kFault = QStringLiteral("fault.ini");
// Fast frames keep every run short; the faults come on top of it.
const QByteArray kFastBoard = "[Timing]\nFramePeriodMs = 2\n";

const QString kIdle = QStringLiteral("連続取り込み開始");
const QString kRunning = QStringLiteral("連続取り込み終了");

constexpr const char* kInputEnableGroup[] = {
    "cmd1Shot",    "txtNum",         "udNum",        "Frame5",       "Label8",
    "txtImageNum", "udImageNum",     "cmdImageLock", "lsvImageData", "Frame1",
    "Label2",      "cmbTriggerMode", "Label4"};

const ImgInfo kFree{};

ImgInfo lockedVga(qint32 handle, qint32 frames) {
    return ImgInfo{kTrue, handle, frames, 640, 480, 8, 640 * 480};
}

QString row(qint32 handle, qint32 frames) {
    return QStringLiteral("%1 %2 (640,480,8)").arg(handle).arg(frames);
}

QLabel* totalCount(const RealRig& rig) {
    return rig.find<QLabel>("lbTotalCount");
}

QString caption(const RealRig& rig) {
    return rig.find<QPushButton>("cmdContinuousGrabEx")->text();
}

QStringList allGroupMembers() {
    QStringList names;
    for (const char* name : kInputEnableGroup) {
        names << QString::fromLatin1(name);
    }
    return names;
}

QStringList enabledGroupMembers(const RealRig& rig) {
    QStringList names;
    for (const char* name : kInputEnableGroup) {
        if (rig.find(name)->isEnabled()) {
            names << QString::fromLatin1(name);
        }
    }
    return names;
}

// Idle after a run or a refused start: the button reads start, the timer is off, the group is
// on and the board has no worker left.
void checkIdle(const RealRig& rig) {
    QVERIFY(!rig.running());
    QCOMPARE(caption(rig), kIdle);
    QVERIFY(!rig.window->timer1().isActive());
    QCOMPARE(enabledGroupMembers(rig), allGroupMembers());
    QTRY_COMPARE(boardThreadCount(), 0);
}

// A run of `frames` frames that ended by itself: the board captured them all and missed none,
// and the count label says so (the board reads active until a status read has delivered the
// final count).
void checkRanToTheEnd(const RealRig& rig, qint32 frames) {
    qint32 captured = -1;
    qint32 missed = -1;
    qint32 latest = -1;
    rig.board->GetGrabStatus(captured, missed, latest);
    QCOMPARE(captured, frames);
    QCOMPARE(missed, 0);
    QCOMPARE(totalCount(rig)->text(), QString::number(frames));
    QVERIFY(rig.find<QLineEdit>("txtGrabTime")->text() != QStringLiteral("0ms"));
}

// A one-shot shows a stamped frame.
void checkOneShotShowsAFrame(const RealRig& rig) {
    rig.click("cmd1Shot");
    QVERIFY(rig.display->hasFrame());
    QVERIFY(readFrameNumber(rig.display->shownFrame()).has_value());
}

// A memory of 10 frames locks into the lowest slot and a one-shot shows a stamped frame.
void checkLockAndShotWork(RealRig& rig) {
    rig.lock(10);
    QCOMPARE(listedRows(rig), QStringList{row(1, 10)});
    QCOMPARE(rig.window->tImgInfo()(0), lockedVga(1, 10));
    checkOneShotShowsAFrame(rig);
}

// One thing the operator does on the window, or one check of what it shows; the rows of the
// fault table are lists of them.
using Step = std::function<void(RealRig&)>;
using Steps = QList<Step>;

// Runs `steps` in order, up to the first that fails.
void perform(const Steps& steps, RealRig& rig) {
    for (const Step& step : steps) {
        step(rig);
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

Step lockTyped(const QString& frames) {
    return [frames](RealRig& rig) { lockMemory(rig, frames); };
}

// Caps at `bytes` what the window's memories may lock.
Step capMemory(std::uint64_t bytes) {
    return [bytes](RealRig& rig) { rig.budget->setCap(bytes); };
}

// Starts a run of `frames` frames and waits until it has ended, however it ends.
Step runUntilItEnds(qint32 frames) {
    return [frames](RealRig& rig) {
        startRun(rig, QString::number(frames));
        QVERIFY(rig.running());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.running(), 10000);
    };
}

// Starts a run of `frames` frames and presses the stop button once a frame has come.
Step stopAfterAFrame(qint32 frames) {
    return [frames](RealRig& rig) {
        startRun(rig, QString::number(frames));
        QTRY_VERIFY(totalCount(rig)->text().toInt() >= 1);
        rig.click("cmdContinuousGrabEx");
    };
}

// The run goes on counting frames and then ends by itself.
Step runGoesOnAndEnds() {
    return [](RealRig& rig) {
        const int before = totalCount(rig)->text().toInt();
        QTRY_VERIFY(totalCount(rig)->text().toInt() > before);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.running(), 10000);
    };
}

Step ranToTheEndAndIdle(qint32 frames) {
    return [frames](RealRig& rig) {
        checkRanToTheEnd(rig, frames);
        checkIdle(rig);
    };
}

// The re-select button opens the working file: the device is open, the group on, every slot
// free.
Step reselectTheGoodFile() {
    return [](RealRig& rig) {
        rig.reselect(kGood);
        QCOMPARE(rig.window->state().bVideoOpen, kTrue);
        QCOMPARE(enabledGroupMembers(rig), allGroupMembers());
        QCOMPARE(rig.window->tImgInfo().FindFreeSlot(), 0);
    };
}

Step rowsAre(const QStringList& rows) {
    return [rows](RealRig& rig) { QCOMPARE(listedRows(rig), rows); };
}

Step lockAndShotWork() {
    return checkLockAndShotWork;
}

Step oneShotShowsAFrame() {
    return checkOneShotShowsAFrame;
}
}  // namespace

Q_DECLARE_METATYPE(Steps)

class TestFaults : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void faultThroughTheWindow_data();
    void faultThroughTheWindow();
    void cameraFaultThroughTheWindow_data();
    void cameraFaultThroughTheWindow();
    void lockSizeTyped_data();
    void lockSizeTyped();
    void frameCountTyped_data();
    void frameCountTyped();
    void unreadableFolderInTheDialog_data();
    void unreadableFolderInTheDialog();
    void configurationFileGoneBeforeTheOpen();

    void closingTheWindowDuringARun();
    void reselectDuringARun();
    void unlockDuringARun();
    void workerFailingMidRunShowsOnlyCompleteFrames();
    void faultBetweenStatusAndActivityIsNotSwallowed();

  private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    QLineEdit* edit(const char* name) const { return rig_->find<QLineEdit>(name); }
    void rightClickRow(int index) { rightClickList(*rig_, rowCentre(imageList(*rig_), index)); }
    // Runs `answer` on the configuration dialog once it shows; the dialog is closed afterwards
    // if `answer` left it open, so a failing check can never leave a modal waiting.
    static void whenDialogShows(std::function<void(QDialog&)> answer);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RealRig> rig_;
};

void TestFaults::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    writeFile(path(kGood), kFastBoard);
    rig_ = std::make_unique<RealRig>(dir_->path());
}

void TestFaults::cleanup() {
    HLD_VERIFY_NO_MESSAGE_LEFT(*rig_->prompter);
    rig_->window->close();
    rig_.reset();
    QTRY_COMPARE(boardThreadCount(), 0);
    dir_.reset();
}

void TestFaults::whenDialogShows(std::function<void(QDialog&)> answer) {
    whenModal(QStringLiteral("frmSelectVideoConfFile"),
              [answer = std::move(answer)](QWidget* modal) {
                  auto* dialog = qobject_cast<QDialog*>(modal);
                  QVERIFY(dialog);
                  answer(*dialog);
                  if (dialog->isVisible()) {
                      dialog->close();
                  }
              });
}

// Each row: the board's faults, what the operator does until the fault shows, the message, the
// window's state right after it, and what the operator does next to show the tool goes on
// working.
void TestFaults::faultThroughTheWindow_data() {
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<Steps>("toTheFault");
    QTest::addColumn<Message>("message");
    QTest::addColumn<bool>("groupOn");
    QTest::addColumn<bool>("running");
    QTest::addColumn<ImgInfo>("slot0");
    QTest::addColumn<qint32>("freeSlot");
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<Steps>("goingOn");
    constexpr qint32 kStoppedRun = 250;
    const Steps reselectAndLock{reselectTheGoodFile(), lockAndShotWork()};

    QTest::newRow("open error") << QByteArray("[Faults]\nOpenError = 3\n") << Steps{}
                                << Messages::openFailed(3) << false << false << kFree << 0
                                << QStringList{} << reselectAndLock;
    QTest::newRow("another board")
        << QByteArray("[Board]\nType = 9\n") << Steps{} << Messages::notHld42() << false << false
        << kFree << 0 << QStringList{} << reselectAndLock;
    // The board refuses after the slot was filled in: taken without a row until a re-select.
    QTest::newRow("lock refused") << QByteArray("[Faults]\nLockRefused = 27\n")
                                  << Steps{lockTyped("10")}
                                  << Messages::lockFailed(
                                         "イメージメモリのロックが拒否されました (LockRefused=27)",
                                         27)
                                  << true << false << ImgInfo{kTrue, -1, 10, 640, 480, 8, 640 * 480}
                                  << 1 << QStringList{} << reselectAndLock;
    // The memory refuses, not the board: the board's last outcome is still a success, and the
    // message shows the refusal's own code.
    QTest::newRow("frame count refused")
        << QByteArray("[Faults]\nFrameCountRefused = 21\n") << Steps{lockTyped("10")}
        << Messages::lockFailed("フレーム数の設定が拒否されました (10)", 21) << true << false
        << kFree << 0 << QStringList{} << reselectAndLock;
    QTest::newRow("memory too large")
        << QByteArray()
        << Steps{capMemory(1 << 20),  // one VGA frame fits, ten do not
                 lockTyped("10")}
        << Messages::lockFailed(
               "メモリが足りません。640 x 480 の画像 10 枚 (2 MiB) は確保できません (空き 1 MiB)",
               22)
        << true << false << kFree << 0 << QStringList{}
        << Steps{lockTyped("1"), rowsAre({row(1, 1)}), oneShotShowsAFrame()};
    QTest::newRow("grab fails after 5 frames")
        << QByteArray("[Faults]\nGrabFailAfter = 5\nGrabFailCode = 7\n")
        << Steps{lockTyped("10"), runUntilItEnds(50)} << Messages::grabFailed(7) << true << false
        << lockedVga(1, 10) << 1 << QStringList{row(1, 10)}  // Fewer frames than the fault needs.
        << Steps{runUntilItEnds(3), ranToTheEndAndIdle(3)};
    QTest::newRow("stop refused") << QByteArray("[Faults]\nStopGrabFails = 42\n")
                                  << Steps{lockTyped("10"), stopAfterAFrame(kStoppedRun)}
                                  << Messages::notLocked() << false << true << lockedVga(1, 10) << 1
                                  << QStringList{row(1, 10)}
                                  << Steps{runGoesOnAndEnds(), ranToTheEndAndIdle(kStoppedRun)};
}

void TestFaults::faultThroughTheWindow() {
    QFETCH(QByteArray, faults);
    QFETCH(Steps, toTheFault);
    QFETCH(Message, message);
    QFETCH(bool, groupOn);
    QFETCH(bool, running);
    QFETCH(ImgInfo, slot0);
    QFETCH(qint32, freeSlot);
    QFETCH(QStringList, rowsAfter);
    QFETCH(Steps, goingOn);

    writeFile(path(kFault), kFastBoard + faults);
    rig_->load(kFault);
    perform(toTheFault, *rig_);
    if (QTest::currentTestFailed()) {
        return;
    }

    QCOMPARE(rig_->prompter->take(), message);
    HLD_VERIFY_NO_MESSAGE_LEFT(*rig_->prompter);
    QCOMPARE(enabledGroupMembers(*rig_), groupOn ? allGroupMembers() : QStringList{});
    QCOMPARE(caption(*rig_), running ? kRunning : kIdle);
    QCOMPARE(rig_->running(), running);
    QCOMPARE(rig_->window->timer1().isActive(), running);
    QCOMPARE(rig_->window->tImgInfo()(0), slot0);
    QCOMPARE(rig_->window->tImgInfo().FindFreeSlot(), freeSlot);
    QCOMPARE(listedRows(*rig_), rowsAfter);

    perform(goingOn, *rig_);
}

// A trigger that never comes, a camera that stops answering, a lossy link: each failure shows
// the window's own message, then what the board says of it; a lossy run that ends by itself
// says how many frames it missed; a lost camera refuses the next 1Shot at once, until the file
// is selected again.
void TestFaults::cameraFaultThroughTheWindow_data() {
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<Steps>("toTheFault");
    QTest::addColumn<QList<Message>>("messages");
    QTest::addColumn<Steps>("goingOn");
    const auto detail = [](qint32 code, const QString& description) {
        return *Messages::deviceDetail(ZelError(code, description));
    };
    const auto oneShot = [](RealRig& rig) { rig.click("cmd1Shot"); };
    const QString noTrigger =
        QStringLiteral("StartGrab: トリガが来ませんでした (トリガモード 2 で 200 ms 待ちました)");
    const QString lost = QStringLiteral("StartGrab: カメラが応答しなくなりました (LostAfter=5)");
    const Message lostDetail = detail(ZelCode::kCameraLost, lost);
    const Step refusedAtOnce = [lostDetail](RealRig& rig) {
        QElapsedTimer took;
        took.start();
        rig.click("cmd1Shot");
        QVERIFY(took.elapsed() < 500);
        QCOMPARE(rig.prompter->take(), Messages::oneShotFailed());
        QCOMPARE(rig.prompter->take(), lostDetail);
    };

    QTest::newRow("no trigger")
        << QByteArray("[Trigger]\nMode = 2\nWaitMs = 200\n[Faults]\nNoTrigger = 1\n")
        << Steps{lockTyped("1"), oneShot}
        << QList<Message>{Messages::oneShotFailed(), detail(ZelCode::kNoTrigger, noTrigger)}
        << Steps{};
    QTest::newRow("camera lost mid-run")
        << QByteArray("[Faults]\nLostAfter = 5\n") << Steps{lockTyped("10"), runUntilItEnds(50)}
        << QList<Message>{Messages::grabFailed(ZelCode::kCameraLost), lostDetail}
        << Steps{refusedAtOnce, reselectTheGoodFile(), lockAndShotWork()};
    QTest::newRow("lossy run") << QByteArray("[Faults]\nLoseEvery = 10\n")
                               << Steps{lockTyped("10"), runUntilItEnds(50)}
                               << QList<Message>{Messages::framesMissed(50, 0, 5)} << Steps{};
}

void TestFaults::cameraFaultThroughTheWindow() {
    QFETCH(QByteArray, faults);
    QFETCH(Steps, toTheFault);
    QFETCH(QList<Message>, messages);
    QFETCH(Steps, goingOn);
    writeFile(path(kFault), kFastBoard + faults);
    rig_->load(kFault);
    perform(toTheFault, *rig_);
    if (QTest::currentTestFailed()) {
        return;
    }
    for (const Message& message : messages) {
        QCOMPARE(rig_->prompter->take(), message);
    }
    HLD_VERIFY_NO_MESSAGE_LEFT(*rig_->prompter);
    checkIdle(*rig_);
    perform(goingOn, *rig_);
}

void TestFaults::lockSizeTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Message>("message");  // no text: the lock succeeds
    QTest::addColumn<ImgInfo>("slot0");
    QTest::addColumn<QStringList>("rowsAfter");

    const auto notANumber = [](const QString& text) {
        return Messages::lockFailed(
            QStringLiteral("型が一致しません。(\"%1\" は整数に変換できません)").arg(text), 0);
    };
    const Message locked;
    for (const QString& text : {QStringLiteral("abc"), QString(), QStringLiteral("99999999999")}) {
        QTest::addRow("\"%s\"", qPrintable(text))
            << text << notANumber(text) << kFree << QStringList{};
    }
    QTest::newRow("-1") << "-1"
                        << Messages::lockFailed("フレーム数は1以上を指定してください (-1)", 21)
                        << kFree << QStringList{};
    QTest::newRow("0") << "0" << Messages::lockFailed("フレーム数は1以上を指定してください (0)", 21)
                       << kFree << QStringList{};
    QTest::newRow("blanks around 12")
        << " 12 " << locked << lockedVga(1, 12) << QStringList{row(1, 12)};
    QTest::newRow("2.5 goes to the even 2")
        << "2.5" << locked << lockedVga(1, 2) << QStringList{row(1, 2)};
}

void TestFaults::lockSizeTyped() {
    QFETCH(QString, typed);
    QFETCH(Message, message);
    QFETCH(ImgInfo, slot0);
    QFETCH(QStringList, rowsAfter);

    rig_->load(kGood);
    lockMemory(*rig_, typed);
    QCOMPARE(edit("txtImageNum")->text(), typed);
    if (!message.text.isEmpty()) {
        QCOMPARE(rig_->prompter->take(), message);
    }
    QCOMPARE(rig_->window->tImgInfo()(0), slot0);
    QCOMPARE(listedRows(*rig_), rowsAfter);
}

void TestFaults::frameCountTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint32>("frames");     // -1: no run; 0: until stopped
    QTest::addColumn<qint32>("lastError");  // the board's, after the click
    for (const QString& text : {QStringLiteral("abc"), QString(), QStringLiteral("99999999999")}) {
        // Refused before the board is asked.
        QTest::addRow("\"%s\"", qPrintable(text)) << text << -1 << 0;
    }
    QTest::newRow("-1, refused by the board") << "-1" << -1 << 41;
    QTest::newRow("0 runs until stopped") << "0" << 0 << 0;
    QTest::newRow("blanks around 12") << " 12 " << 12 << 0;
    QTest::newRow("2.5 goes to the even 2") << "2.5" << 2 << 0;
}

void TestFaults::frameCountTyped() {
    QFETCH(QString, typed);
    QFETCH(qint32, frames);
    QFETCH(qint32, lastError);

    rig_->load(kGood);
    rig_->lock(4);
    startRun(*rig_, typed);
    QCOMPARE(edit("txtNum")->text(), typed);
    qint32 code = -1;
    rig_->board->GetLastError(code);
    QCOMPARE(code, lastError);
    if (frames < 0) {
        QCOMPARE(rig_->prompter->take(), Messages::notLocked());
        QCOMPARE(totalCount(*rig_)->text(), QString());
        checkIdle(*rig_);
        return;
    }
    QVERIFY(rig_->running());
    QCOMPARE(caption(*rig_), kRunning);
    if (frames == 0) {
        QTRY_VERIFY(totalCount(*rig_)->text().toInt() >= 20);  // more than any count would give
        QVERIFY(rig_->running());
        rig_->click("cmdContinuousGrabEx");
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->running(), 10000);
        checkRanToTheEnd(*rig_, frames);
    }
    checkIdle(*rig_);
}

void TestFaults::unreadableFolderInTheDialog_data() {
    QTest::addColumn<bool>("missingDrive");  // else a folder that vanishes while shown
    QTest::newRow("vanished folder") << false;
    QTest::newRow("missing drive") << true;
}

void TestFaults::unreadableFolderInTheDialog() {
    QFETCH(bool, missingDrive);
    const QString shown = Drives::normalizedPath(dir_->path());
    const QString missing = QStringLiteral("/hld42-no-such-drive");
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("gone")));
    if (missingDrive) {
        rig_->drives = [shown, missing] { return QStringList{shown, missing}; };
    }

    QString folderAfter;
    QStringList filesAfter;
    whenDialogShows([&](QDialog& dialog) {
        auto* folders = dialog.findChild<FolderList*>(QStringLiteral("dirConfFile"));
        if (missingDrive) {
            auto* drives = dialog.findChild<DriveList*>(QStringLiteral("drvConfFile"));
            const int from = drives->currentIndex();
            const int to = int(drives->drives().indexOf(missing));
            drives->setFocus();
            for (int i = from; i != to; i += to > from ? 1 : -1) {
                QTest::keyClick(drives, to > from ? Qt::Key_Down : Qt::Key_Up);
            }
        } else {
            int gone = -1;
            for (int i = 0; i < folders->count(); ++i) {
                if (folders->folderAt(i).endsWith(QStringLiteral("/gone"))) {
                    gone = i;
                }
            }
            if (gone < 0 || !QDir(dir_->path()).rmdir(QStringLiteral("gone"))) {
                qWarning("no folder to remove");
                return;
            }
            // The operator's double click: a click, the second press, its release.
            const QPoint at = folders->visualItemRect(folders->item(gone)).center();
            QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(folders->viewport(), Qt::LeftButton, {}, at);
        }
        folderAfter = folders->path();
        filesAfter = dialog.findChild<FileList*>(QStringLiteral("filConfFile"))->fileNames();
        chooseConfFile(&dialog, kGood);
    });
    rig_->window->onFormLoad();

    QCOMPARE(rig_->prompter->take(),
             Messages::confFileSystemFailure(RaisedError(2, "No such file or directory")));
    // The dialog went on showing the folder that works, and its file was chosen and opened.
    QCOMPARE(folderAfter, shown);
    QCOMPARE(filesAfter, QStringList{kGood});
    QCOMPARE(rig_->window->state().bVideoOpen, kTrue);
    QCOMPARE(rig_->window->state().strVideoConfFile, path(kGood));
    checkLockAndShotWork(*rig_);
}

void TestFaults::configurationFileGoneBeforeTheOpen() {
    writeFile(path(kFault), kFastBoard);
    whenDialogShows([this](QDialog& dialog) {
        clickFile(*dialog.findChild<FileList*>(QStringLiteral("filConfFile")), kFault);
        QVERIFY(QFile::remove(path(kFault)));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    });
    rig_->window->onFormLoad();

    QCOMPARE(rig_->window->state().strVideoConfFile, path(kFault));
    QCOMPARE(rig_->prompter->take(), Messages::openFailed(1));
    QCOMPARE(enabledGroupMembers(*rig_), QStringList{});
    QCOMPARE(rig_->window->state().bVideoOpen, kFalse);
    QVERIFY(!rig_->board->isOpen());
    rig_->reselect(kGood);
    QCOMPARE(rig_->window->state().bVideoOpen, kTrue);
    QCOMPARE(enabledGroupMembers(*rig_), allGroupMembers());
    checkLockAndShotWork(*rig_);
}

void TestFaults::closingTheWindowDuringARun() {
    rig_->load(kGood);
    rig_->lock(4);
    startRun(*rig_, QStringLiteral("0"));
    QTRY_VERIFY(totalCount(*rig_)->text().toInt() >= 3);
    QCOMPARE(boardThreadCount(), 1);
    QVERIFY(rig_->window->close());
    // No tick comes after the close to poll the closed board.
    QVERIFY(!rig_->window->timer1().isActive());
    QVERIFY(!rig_->board->isOpen());
    QTRY_COMPARE(boardThreadCount(), 0);
    HLD_VERIFY_NO_MESSAGE_LEFT(*rig_->prompter);
}

void TestFaults::reselectDuringARun() {
    rig_->load(kGood);
    rig_->lock(4);
    rig_->lock(2);
    startRun(*rig_, QStringLiteral("0"));
    QTRY_VERIFY(totalCount(*rig_)->text().toInt() >= 3);
    rig_->log.clear();
    rig_->reselect(kGood);

    // Stopped, with its pause, before the board was opened again and settled.
    QCOMPARE(rig_->log.calls(), (QStringList{"Sleep(200)", "Sleep(200)"}));
    QCOMPARE(listedRows(*rig_), QStringList{});
    QCOMPARE(rig_->window->tImgInfo()(0), kFree);
    QCOMPARE(rig_->window->tImgInfo()(1), kFree);
    QCOMPARE(rig_->window->state().bVideoOpen, kTrue);
    checkIdle(*rig_);
    // The board opened again works: handles start over and a run ends by itself.
    rig_->lock(3);
    QCOMPARE(listedRows(*rig_), QStringList{row(1, 3)});
    startRun(*rig_, QStringLiteral("5"));
    QTRY_VERIFY_WITH_TIMEOUT(!rig_->running(), 10000);
    checkRanToTheEnd(*rig_, 5);
    checkIdle(*rig_);
}

void TestFaults::unlockDuringARun() {
    rig_->load(kGood);
    rig_->lock(4);
    rig_->lock(2);
    selectRow(*rig_, 0);
    startRun(*rig_, QStringLiteral("0"));
    QCOMPARE(rig_->window->state().lGrabSlot, 0);
    QTRY_VERIFY(totalCount(*rig_)->text().toInt() >= 1);

    // The list is off during a run: a right-click reaches nothing.
    rightClickRow(0);
    HLD_VERIFY_NO_MESSAGE_LEFT(*rig_->prompter);
    // With the list usable all the same, the unlock itself keeps the running memory.
    rig_->window->SetInputEnabled(true);
    rightClickRow(0);
    HLD_VERIFY_NO_MESSAGE_LEFT(*rig_->prompter);
    QCOMPARE(listedRows(*rig_), (QStringList{row(1, 4), row(2, 2)}));
    QCOMPARE(rig_->window->tImgInfo()(0), lockedVga(1, 4));
    QVERIFY(rig_->running());
    const int before = totalCount(*rig_)->text().toInt();
    QTRY_VERIFY(totalCount(*rig_)->text().toInt() > before);

    // The other memory is asked about and unlocked while the run goes on.
    rightClickRow(1);
    QCOMPARE(rig_->prompter->take(), Messages::unlockQuestion(2));
    QCOMPARE(listedRows(*rig_), QStringList{row(1, 4)});
    QCOMPARE(rig_->window->tImgInfo()(1), kFree);
    QVERIFY(rig_->running());
    const int after = totalCount(*rig_)->text().toInt();
    QTRY_VERIFY(totalCount(*rig_)->text().toInt() > after);

    rig_->click("cmdContinuousGrabEx");
    checkIdle(*rig_);
    QCOMPARE(rig_->window->tImgInfo()(0), lockedVga(1, 4));
}

void TestFaults::workerFailingMidRunShowsOnlyCompleteFrames() {
    constexpr qint64 kFailAfter = 30;
    writeFile(path(kFault), kFastBoard + "[Faults]\nGrabFailAfter = 30\nGrabFailCode = 5\n");
    rig_->load(kFault);
    rig_->lock(8);
    // Frame 0 of the ring holds a whole frame before the run, so even a first tick that comes
    // before the run's first frame shows a stamped one.
    rig_->click("cmd1Shot");
    QCOMPARE(readFrameNumber(rig_->display->shownFrame()), std::optional<qint64>(0));

    const SimSettings settings = rig_->simSettings();
    TestPattern pattern;
    pattern.prepare(settings.format, settings.patternKind, settings.patternSpeed,
                    settings.exposure);
    std::vector<std::uint8_t> expected(size_t(settings.format.frameBytes()));
    QList<qint64> shown;
    int torn = 0;
    // Runs after the window's own tick: what that tick left on the display.
    connect(&rig_->window->timer1(), &QTimer::timeout, rig_->window.get(), [&] {
        const FrameImage& frame = rig_->display->shownFrame();
        const std::optional<qint64> number = readFrameNumber(frame);
        shown << number.value_or(-1);
        if (number) {
            pattern.render(*number, expected.data());
            torn += frame.pixels != expected || frame.frameNumber != *number;
        }
    });
    startRun(*rig_, QStringLiteral("100"));
    QTRY_VERIFY_WITH_TIMEOUT(!rig_->running(), 10000);

    QCOMPARE(rig_->prompter->take(), Messages::grabFailed(5));
    QVERIFY(!shown.isEmpty());
    QVERIFY2(!shown.contains(-1), qPrintable(QStringLiteral("%1 ticks").arg(shown.size())));
    QCOMPARE(torn, 0);
    // The run's frames are numbered 1 to 30 after the one-shot's 0; the fault wrote none.
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    QVERIFY2(shown.last() <= kFailAfter, qPrintable(QString::number(shown.last())));
    QVERIFY(totalCount(*rig_)->text().toInt() <= kFailAfter);
    checkIdle(*rig_);
    QCOMPARE(rig_->window->tImgInfo()(0), lockedVga(1, 8));
}

// A tick reads the status, then the activity, then completes the run. A fault (or the last
// frame) that falls between the first two reads keeps the run active until the next status read
// has reported it, so the tick never ends on a stale count and never swallows the fault.
void TestFaults::faultBetweenStatusAndActivityIsNotSwallowed() {
    writeFile(path(kFault), kFastBoard + "[Faults]\nGrabFailAfter = 3\nGrabFailCode = 5\n");
    rig_->load(kFault);
    rig_->lock(4);
    BoardCore& board = *rig_->board;
    qint32 handle = 1;
    board.StartGrab(handle, 0, true);
    qint32 captured = -1;
    qint32 requested = -1;
    qint32 latest = -1;
    board.GetGrabStatus(captured, requested, latest);  // long before the fault's frame
    QVERIFY(captured < 3);
    // The worker stops at the fault after three frames; the board still reads active until the
    // fault is reported.
    auto& memory = dynamic_cast<ImageMemory&>(rig_->window->objImageMemory()(0));
    FrameImage third;
    QTRY_VERIFY((memory.copyFrame(2, third), third.frameNumber >= 0));
    QTRY_COMPARE(boardThreadCount(), 0);
    QCOMPARE(board.GrabActive(), 1);
    QCOMPARE(codeOf([&] { board.GetGrabStatus(captured, requested, latest); }), 5);
    qint32 code = 0;
    board.GetLastError(code);
    QCOMPARE(code, 5);
    QCOMPARE(board.GrabActive(), 0);
    board.CompleteGrab();
    board.GetGrabStatus(captured, requested, latest);
    QCOMPARE(captured, 3);
    QTRY_COMPARE(boardThreadCount(), 0);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
