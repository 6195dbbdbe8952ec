/*
 * Drives the camera-open sequence of the main window against a fake video device and compares the
 * recorded call log, message boxes, control texts and window state with what each case should
 * leave. A test first sets the fake's return values or failures, then opens through loadOpen() or,
 * for a re-open, queues a dialog choice and clicks the reselect button. The dialog, video,
 * memories and window write to one shared log, so the order of calls is tested as well as their
 * presence. Tests that care only about the second open clear that log in between.
 */
#include "MainRig.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "toolkit/Messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {
const QString kIni = QStringLiteral("/ini/camera.ini");
// The position in the list is the trigger mode number, so mode 2 must select the third entry.
// Modes outside 0 to 3 have no entry to select.
const QStringList kTriggerEntries = {"ノーマル", "内部トリガ", "外部トリガ1", "外部トリガ2"};
// The controls that a failed open disables together. The continuous grab and reselect buttons are
// left out on purpose, because they must stay usable after a failure.
const QStringList kGroup = {"cmd1Shot",     "txtNum",      "udNum",      "Frame5",
                            "Label8",       "txtImageNum", "udImageNum", "cmdImageLock",
                            "lsvImageData", "Frame1",      "Label2",     "cmbTriggerMode",
                            "Label4"};

// Each memory is bound and then gets its frame count before the next one is handled, so the list
// alternates between the two calls: 16 memories give 32 entries.
QStringList bindCalls() {
    QStringList calls;
    for (int i = 0; i < 16; ++i) {
        calls << QStringLiteral("BindImageMemory(mem%1)").arg(i)
              << QStringLiteral("mem%1.FrameCount=1").arg(i);
    }
    return calls;
}

// The complete log of an open that succeeds, from the dialog to the last memory. SetTriggerMode
// stands between two reads because filling the combo box selects the mode just read, and that
// selection sends it back to the device. An earlier Close or Initialize is not included; callers
// put it in front.
QStringList openCalls(int triggerMode = 0) {
    return QStringList{"ShowConfDialog", "ConfigFilePath=" + kIni,
                       "Open",           "GetLastError",
                       "Sleep(200)",     "GetBoardType",
                       "GetTriggerMode", QStringLiteral("SetTriggerMode(%1)").arg(triggerMode),
                       "RetryMode",      "GetCycleTime",
                       "GetExposureTime"} +
           bindCalls();
}
}  // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no row
// inherits failures, log entries or slots from the one before.
class TestOpenSequence : public QObject {
    Q_OBJECT
  private slots:
    void init() { rig = std::make_unique<MainRig>(); }
    void cleanup() {
        // The prompter belongs to the rig, so leftover messages have to be checked before the rig
        // is destroyed. A test that expects a message must therefore take it itself.
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        rig.reset();
    }

    // No choice is queued, so the dialog ends without a file. The sequence stops right after
    // ShowConfDialog: Open is not called, the combo box stays empty and the control group keeps
    // its enabled state.
    void firstStartWithTheCloseBox() {
        rig->load();
        QCOMPARE(rig->log.calls(), (QStringList{"Initialize", "ShowConfDialog"}));
        QCOMPARE(rig->window->state().bVideoOpen, kFalse);
        QVERIFY(rig->window->state().strVideoConfFile.isEmpty());
        QVERIFY(groupIs(true));
        QCOMPARE(combo()->count(), 0);
    }

    void successfulOpen() {
        rig->video->triggerMode = 2;
        rig->video->retryMode = 3;
        rig->video->cycleTimeMode = 1;
        rig->video->cycleTime = 33.5;
        rig->video->exposure = 1200;
        // The group is disabled first, so that finding it enabled afterwards proves the open
        // switched it on.
        rig->window->SetInputEnabled(false);
        rig->loadOpen(kIni);
        QCOMPARE(rig->log.calls(), QStringList{"Initialize"} + openCalls(2));
        QCOMPARE(entries(), kTriggerEntries);
        QCOMPARE(combo()->currentIndex(), 2);
        QCOMPARE(rig->find<QLineEdit>("txtRetryMode")->text(), QStringLiteral("3"));
        QCOMPARE(rig->find<QLineEdit>("txtCycleTimeMode")->text(), QStringLiteral("1"));
        QCOMPARE(rig->find<QLineEdit>("txtCycleTime")->text(), QStringLiteral("33.5"));
        QCOMPARE(rig->find<QSlider>("sldExpTime")->value(), 1200);
        QCOMPARE(rig->find<QLabel>("lbExpTime")->text(), QStringLiteral("1200"));
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        QCOMPARE(rig->window->state().strVideoConfFile, kIni);
        QVERIFY(groupIs(true));
        QVERIFY(rig->find("cmdContinuousGrabEx")->isEnabled());
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(rig->memory(i)->FrameCount(), 1);
        }
    }

    void failedOpens_data() {
        QTest::addColumn<qint32>("lastError");
        QTest::addColumn<qint32>("boardType");
        QTest::addColumn<Message>("message");
        QTest::addColumn<QStringList>("calls");
        // The calls shared by the failure rows. GetLastError follows Open even when Open fails,
        // and the code it gives decides the message.
        const QStringList start{"ShowConfDialog", "ConfigFilePath=" + kIni, "Open", "GetLastError"};
        QTest::newRow("error code 3") << 3 << 10 << Messages::openFailed(3)
                                      << start + QStringList{msgBoxCall(Messages::openFailed(3))};
        QTest::newRow("negative code")
            << -12 << 10 << Messages::openFailed(-12)
            << start + QStringList{msgBoxCall(Messages::openFailed(-12))};
        // A camera's code: the fixed message, then the camera library's reason.
        const Message notFound = *Messages::deviceDetail(
            ZelError(ZelCode::kCameraNotFound, QStringLiteral("Open failed (fake)")));
        QTest::newRow("camera not found")
            << ZelCode::kCameraNotFound << 10 << Messages::openFailed(ZelCode::kCameraNotFound)
            << start + QStringList{msgBoxCall(Messages::openFailed(ZelCode::kCameraNotFound)),
                                   msgBoxCall(notFound)};
        // Open itself succeeds here, so the device has to be closed again after the message. The
        // rows with an error code expect no Close, since nothing was opened.
        QTest::newRow("board type 9")
            << 0 << 9 << Messages::notHld42()
            << start + QStringList{"Sleep(200)", "GetBoardType", msgBoxCall(Messages::notHld42()),
                                   "Close"};
    }
    void failedOpens() {
        QFETCH(qint32, lastError);
        QFETCH(qint32, boardType);
        QFETCH(Message, message);
        QFETCH(QStringList, calls);
        // A code of 0 means that Open succeeds, and the row then depends on the board type alone.
        if (lastError != 0) {
            rig->video->failures().fail("Open", lastError);
        }
        rig->video->boardType = boardType;
        rig->loadOpen(kIni);
        // The first entry is Initialize from loading the window; mid(1) drops it so that the rows
        // list only the open sequence.
        QCOMPARE(rig->log.calls().mid(1), calls);
        QCOMPARE(rig->prompter->take(), message);
        // Codes from kCameraNotFound upwards bring a second message with the library's reason,
        // taken after the fixed one. Codes 3 and -12 lie below that bound and bring just one.
        if (lastError >= ZelCode::kCameraNotFound) {
            QCOMPARE(rig->prompter->take().text,
                     QStringLiteral("Open failed (fake) (ErrorCode=%1)").arg(lastError));
        }
        QCOMPARE(rig->window->state().bVideoOpen, kFalse);
        // The group stays enabled when the dialog is merely closed, so a disabled group here is
        // the result of the failed open.
        QVERIFY(groupIs(false));
        QCOMPARE(combo()->count(), 0);
        // The acquisition controls outside the group stay usable.
        QVERIFY(rig->find("cmdContinuousGrabEx")->isEnabled());
        QVERIFY(rig->find("cmdResetVideoConfFile")->isEnabled());
    }

    // The board type is checked before any control is filled, so a re-open that stops there leaves
    // the entries, the selection and the retry text of the first open on screen.
    void failedReopenKeepsTheEarlierControls() {
        rig->video->triggerMode = 3;
        rig->video->retryMode = 4;
        rig->loadOpen(kIni);
        rig->video->boardType = 9;
        rig->confDialog->choices.push_back(QStringLiteral("/ini/other.ini"));
        clickReselect();
        QCOMPARE(rig->prompter->take(), Messages::notHld42());
        QCOMPARE(entries(), kTriggerEntries);
        QCOMPARE(combo()->currentIndex(), 3);
        QCOMPARE(rig->find<QLineEdit>("txtRetryMode")->text(), QStringLiteral("4"));
        QCOMPARE(rig->log.count("Close"), 2);  // the re-open's own, then the wrong board's
    }

    // Each statement that fails is skipped; the rest of the sequence runs.
    void skippedFailures_data() {
        // An empty failing name means that no call fails and the row tests an odd value instead.
        // An empty setTrigger means that SetTriggerMode must not be called at all. cycleTexts
        // holds the cycle mode and cycle time texts joined by a blank.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("triggerMode");
        QTest::addColumn<int>("exposure");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<QString>("setTrigger");
        QTest::addColumn<QString>("retryText");
        QTest::addColumn<QString>("cycleTexts");
        QTest::addColumn<int>("sliderPosition");
        QTest::addColumn<QString>("exposureText");
        QTest::addColumn<bool>("open");
        QTest::newRow("GetLastError") << "GetLastError" << 1 << 500 << 1 << "SetTriggerMode(1)"
                                      << "2"
                                      << "1 33.5" << 500 << "500" << true;
        // A board type that cannot be read counts as the wrong board. Nothing is filled
        // afterwards, so Text1, Text2, slider position 30 and the empty label are the values the
        // controls had before the open.
        QTest::newRow("GetBoardType") << "GetBoardType" << 1 << 500 << -1 << ""
                                      << "Text1"
                                      << "Text1 Text2" << 30 << "" << false;
        // The device is set to mode 1, but the failed read leaves 0, so entry 0 is selected and
        // SetTriggerMode(0) is sent.
        QTest::newRow("GetTriggerMode") << "GetTriggerMode" << 1 << 500 << 0 << "SetTriggerMode(0)"
                                        << "2"
                                        << "1 33.5" << 500 << "500" << true;
        // Only modes 0 to 3 have an entry. Mode 7 leaves the combo box without a selection, and
        // with no selection nothing is sent to the device.
        QTest::newRow("mode 7") << "" << 7 << 500 << -1 << ""
                                << "2"
                                << "1 33.5" << 500 << "500" << true;
        QTest::newRow("mode -1") << "" << -1 << 500 << -1 << ""
                                 << "2"
                                 << "1 33.5" << 500 << "500" << true;
        // 65536 has only zeros in its low 16 bits, so cutting it to 16 bits would select entry 0.
        // The expected index -1 shows that the full value is judged.
        QTest::newRow("mode not 16-bit") << "" << 65536 << 500 << -1 << ""
                                         << "2"
                                         << "1 33.5" << 500 << "500" << true;
        // The selection in code sends the mode; its failure is skipped without a message.
        QTest::newRow("SetTriggerMode") << "SetTriggerMode" << 2 << 500 << 2 << "SetTriggerMode(2)"
                                        << "2"
                                        << "1 33.5" << 500 << "500" << true;
        // The failed read also skips writing the text, so Text1 remains. A failing GetCycleTime
        // differs: its two fields are still written, with zeros.
        QTest::newRow("RetryMode") << "RetryMode" << 1 << 500 << 1 << "SetTriggerMode(1)"
                                   << "Text1"
                                   << "1 33.5" << 500 << "500" << true;
        QTest::newRow("GetCycleTime") << "GetCycleTime" << 1 << 500 << 1 << "SetTriggerMode(1)"
                                      << "2"
                                      << "0 0" << 500 << "500" << true;
        // The slider refuses 20000 and stays at 30, while the label still shows the value read
        // from the device.
        QTest::newRow("exposure beyond the slider") << "" << 1 << 20000 << 1 << "SetTriggerMode(1)"
                                                    << "2"
                                                    << "1 33.5" << 30 << "20000" << true;
        // The failed read leaves 0, and both the slider and the label take it. The device's 500
        // does not appear anywhere.
        QTest::newRow("GetExposureTime")
            << "GetExposureTime" << 1 << 500 << 1 << "SetTriggerMode(1)"
            << "2"
            << "1 33.5" << 0 << "0" << true;
    }
    void skippedFailures() {
        QFETCH(QString, failing);
        QFETCH(int, triggerMode);
        QFETCH(int, exposure);
        QFETCH(int, expectedIndex);
        QFETCH(QString, setTrigger);
        QFETCH(QString, retryText);
        QFETCH(QString, cycleTexts);
        QFETCH(int, sliderPosition);
        QFETCH(QString, exposureText);
        QFETCH(bool, open);
        rig->video->triggerMode = triggerMode;
        rig->video->retryMode = 2;
        rig->video->cycleTimeMode = 1;
        rig->video->cycleTime = 33.5;
        rig->video->exposure = exposure;
        if (!failing.isEmpty()) {
            rig->video->failures().fail(failing, 99);
        }
        rig->loadOpen(kIni);
        // Only the GetBoardType row ends closed, and it is the only one that brings a message. In
        // the other rows a failed step is silent, which cleanup() confirms by finding no message
        // left.
        if (!open) {
            QCOMPARE(rig->prompter->take(), Messages::notHld42());
        }
        QCOMPARE(rig->window->state().bVideoOpen, open ? kTrue : kFalse);
        QCOMPARE(combo()->currentIndex(), expectedIndex);
        // Comparing the whole filtered list also catches a second SetTriggerMode call, which a
        // search for one entry would miss.
        QCOMPARE(rig->log.only({"SetTriggerMode"}),
                 setTrigger.isEmpty() ? QStringList{} : QStringList{setTrigger});
        QCOMPARE(rig->find<QLineEdit>("txtRetryMode")->text(), retryText);
        QCOMPARE(rig->find<QLineEdit>("txtCycleTimeMode")->text() + " " +
                     rig->find<QLineEdit>("txtCycleTime")->text(),
                 cycleTexts);
        QCOMPARE(rig->find<QSlider>("sldExpTime")->value(), sliderPosition);
        QCOMPARE(rig->find<QLabel>("lbExpTime")->text(), exposureText);
        QVERIFY(groupIs(open));
        if (open) {
            // A failure earlier in the sequence must not cost a binding: the 32 bind entries are
            // expected in full and in order.
            QCOMPARE(rig->log.only({"BindImageMemory", "mem"}), bindCalls());
        }
    }

    // Three different failures hit the binding loop of one re-open: memory 5 was never created,
    // memory 3 refuses its frame count and a BindImageMemory call fails. The loop has to go on
    // past each of them, and the open still counts as successful.
    void oneMemoryThatCannotBeBound() {
        rig->failMemoryCreation = {5};
        rig->loadOpen(kIni);
        rig->log.clear();
        rig->memory(3)->failures().fail("mem3.FrameCount");
        rig->video->failures().fail("BindImageMemory", 4, 1);
        rig->confDialog->choices.push_back(std::nullopt);
        clickReselect();
        // Only the two entries of the missing memory 5 disappear, leaving 30. Refused calls are
        // logged too, so the entries of memory 3 and of the failed binding stay in the expected
        // list.
        QStringList expected = bindCalls();
        expected.removeAll("BindImageMemory(mem5)");
        expected.removeAll("mem5.FrameCount=1");
        QCOMPARE(rig->log.only({"BindImageMemory", "mem"}), expected);
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        QVERIFY(groupIs(true));
        QCOMPARE(rig->memory(3)->FrameCount(), 1);  // from the first open; this one was refused
    }

    void reopenAfterCloseBoxUsesTheSameFile() {
        rig->loadOpen(kIni);
        // A memory locked before: the re-open empties the list and the slots.
        rig->window->tImgInfo()(0) = ImgInfo{kTrue, 7, 3, 1, 2, 3, 4};
        rig->window->tImgInfo()(1) = ImgInfo{kTrue, -1, 3, 0, 0, 0, 0};
        auto* list = rig->find<QTreeWidget>("lsvImageData");
        new QTreeWidgetItem(list, QStringList{"7", "3", "(1,2,3)"});
        // A count other than 1 is needed here; otherwise the check for 1 below would pass even if
        // the re-open did not set it.
        rig->memory(0)->setFrameCount(3);
        // Setting up the slots and the frame count writes to the log as well, so it is cleared
        // just before the click.
        rig->log.clear();
        rig->confDialog->choices.push_back(std::nullopt);  // the close box keeps the old path
        clickReselect();
        QCOMPARE(rig->log.calls(), QStringList{"Close"} + openCalls());
        QCOMPARE(list->topLevelItemCount(), 0);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(rig->window->tImgInfo()(i), ImgInfo{});
            QCOMPARE(rig->memory(i)->FrameCount(), 1);
        }
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
    }

    // The image table must be emptied even though Close fails with code 8. The empty path then
    // stops the sequence before a new open, so the window ends up closed. A nullopt choice would
    // have kept the old path and opened again.
    void reopenFailingCloseStillEmptiesTheTable() {
        rig->loadOpen(kIni);
        rig->window->tImgInfo()(2) = ImgInfo{kTrue, 9, 1, 0, 0, 0, 0};
        rig->video->failures().fail("Close", 8);
        rig->confDialog->choices.push_back(QString());  // OK is impossible with no file: empty
        clickReselect();
        QCOMPARE(rig->window->tImgInfo()(2), ImgInfo{});
        QCOMPARE(rig->window->state().bVideoOpen, kFalse);
    }

    void reselectWhileIdleDoesNotWait() {
        rig->loadOpen(kIni);
        rig->log.clear();
        rig->confDialog->choices.push_back(std::nullopt);
        clickReselect();
        // Close comes first, with neither StopGrab nor the 200 ms wait in front of it. Only the
        // first two entries are compared because the open that follows contains a Sleep(200) of
        // its own.
        QCOMPARE(rig->log.calls().mid(0, 2), (QStringList{"Close", "ShowConfDialog"}));
        QCOMPARE(rig->log.count("StopGrab(0)"), 0);
    }

    void reselectDuringARun_data() {
        QTest::addColumn<bool>("stopFails");
        QTest::newRow("StopGrab succeeds") << false;
        QTest::newRow("StopGrab fails") << true;
    }
    // Reselecting during a run must stop the grab and wait 200 ms before Close. If StopGrab fails,
    // its message comes before the wait, and closing and choosing a file still go on.
    void reselectDuringARun() {
        QFETCH(bool, stopFails);
        rig->loadOpen(kIni);
        startRun();
        if (stopFails) {
            rig->video->failures().fail("StopGrab", 6);
        }
        rig->log.clear();
        // Starts as true so that the success case fails if the dialog hook never runs.
        bool timerDuringDialog = true;
        // The timer is sampled while the dialog is open, which shows whether it was stopped before
        // the operator chooses a file and not just by the end of the click.
        rig->confDialog->whileOpen = [&] { timerDuringDialog = rig->window->timer1().isActive(); };
        rig->confDialog->choices.push_back(std::nullopt);
        clickReselect();
        if (stopFails) {
            QCOMPARE(rig->log.calls().mid(0, 5),
                     (QStringList{"StopGrab(0)", msgBoxCall(Messages::notLocked()), "Sleep(200)",
                                  "Close", "ShowConfDialog"}));
            QCOMPARE(rig->prompter->take(), Messages::notLocked());
            // The remaining stop steps were skipped: the timer still polls.
            QVERIFY(timerDuringDialog);
        } else {
            QCOMPARE(rig->log.calls().mid(0, 4),
                     (QStringList{"StopGrab(0)", "Sleep(200)", "Close", "ShowConfDialog"}));
            QVERIFY(!timerDuringDialog);
            QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                     QStringLiteral("連続取り込み開始"));
        }
        // The run flag is cleared in both cases, even when the stop failed and the timer went on.
        QCOMPARE(rig->window->state().bContinuous, kFalse);
        // After a failed stop the timer is still active, so it is stopped by hand before the rig
        // is checked and destroyed.
        rig->window->timer1().stop();
    }

    void triggerChoiceInCodeRunsTheClickOnce() {
        rig->video->triggerMode = 3;
        rig->loadOpen(kIni);
        QCOMPARE(rig->log.only({"SetTriggerMode"}), QStringList{"SetTriggerMode(3)"});
        QCOMPARE(combo()->currentText(), QStringLiteral("外部トリガ2"));
    }

  private:
    QComboBox* combo() const { return rig->find<QComboBox>("cmbTriggerMode"); }
    QStringList entries() const {
        QStringList result;
        for (int i = 0; i < combo()->count(); ++i)
            result << combo()->itemText(i);
        return result;
    }
    // Stops at the first control in the wrong state and names it in a warning, since the QVERIFY
    // around the call reports only true or false. isEnabled() also covers the parents: a control
    // inside a disabled frame counts as disabled.
    bool groupIs(bool enabled) const {
        for (const QString& name : kGroup) {
            if (rig->window->findChild<QWidget*>(name)->isEnabled() != enabled) {
                qWarning() << name << "is not" << enabled;
                return false;
            }
        }
        return true;
    }
    void clickReselect() { QTest::mouseClick(rig->find("cmdResetVideoConfFile"), Qt::LeftButton); }
    // A running continuous acquisition on the memory of a locked row.
    void startRun() {
        // The order matters: the image has to be locked before the run starts, and the fake must
        // report an active grab by the time the button is clicked.
        QTest::mouseClick(rig->find("cmdImageLock"), Qt::LeftButton);
        rig->find<QLineEdit>("txtNum")->setText("100");
        rig->video->grabActive = 1;
        QTest::mouseClick(rig->find("cmdContinuousGrabEx"), Qt::LeftButton);
        // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
        // continues with its next statement.
        QVERIFY(rig->window->state().bContinuous == kTrue);
        QVERIFY(rig->window->timer1().isActive());
    }

    std::unique_ptr<MainRig> rig;
};

// The Q_OBJECT class is defined in this source, so its generated moc file has to be included after
// the class.
QTEST_MAIN(TestOpenSequence)
#include "tst_opensequence.moc"
