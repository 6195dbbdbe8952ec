/*
 * Clicks the start/stop button and runs the timer's tick against fake devices, then checks what a
 * continuous grab called, showed and left behind. Devices, message boxes and dialogs write to one
 * log, so comparing it checks the order across them too. runState() folds the run flag, timer,
 * control group and button into one line to compare with kIdle or kRunning. A run needs a selected
 * row, which lockMemory() leaves behind or addHandMadeRow() makes. The log is cleared just before
 * the step under test, so that preparation does not count.
 */
#include "MainRig.h"
#include "RigActions.h"

#include "device/ErrorCodes.h"
#include "toolkit/Messages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {
const QString kIni = QStringLiteral("/ini/camera.ini");
// The controls a run must lock and its end must release together. runState() reports "on" or "off"
// for them only when all agree, so one forgotten control makes the line differ from both kIdle and
// kRunning.
const QStringList kGroup = {"cmd1Shot",     "txtNum",      "udNum",      "Frame5",
                            "Label8",       "txtImageNum", "udImageNum", "cmdImageLock",
                            "lsvImageData", "Frame1",      "Label2",     "cmbTriggerMode",
                            "Label4"};

// The four things that change together, plus the button's own enabled state, as one line.
const QString kIdle =
    QStringLiteral("bContinuous=0 timer=off group=on button=enabled caption=連続取り込み開始");
// The button stays enabled during a run because it is also what stops it; only its caption
// changes.
const QString kRunning =
    QStringLiteral("bContinuous=-1 timer=on group=off button=enabled caption=連続取り込み終了");

// The calls of one tick that shows `frame` of `mem`, up to the activity read.
QStringList shownTick(const QString& mem, int frame) {
    // The order is part of the expectation: the frame number is set, the memory is displayed at
    // that number, and the number goes back to 0 before the activity is read. tickFailure_data()
    // cuts this list short by position, so a call added here shifts its slices.
    return {QStringLiteral("GetGrabStatus"),
            QStringLiteral("%1.CurrentFrame=%2").arg(mem).arg(frame),
            QStringLiteral("Display(%1@%2)").arg(mem).arg(frame),
            QStringLiteral("%1.CurrentFrame=0").arg(mem), QStringLiteral("GrabActive")};
}
}  // namespace

class TestContinuousGrab : public OpenedRigTest {
    Q_OBJECT
  private slots:
    // Runs before every data row, so each starts with a fresh state. The base version comes first
    // because the next line already uses the rig. With grabActive at 1 a run goes on until a test
    // sets it to 0 or queues a sequence that ends in 0.
    void init() {
        OpenedRigTest::init();
        rig->video->grabActive = 1;
    }

    // Idle + click that does not start: which message, which calls, and nothing else changes.
    void startRefused_data() {
        QTest::addColumn<QString>("list");  // "locked", "deselected" or "empty"
        QTest::addColumn<qint32>("handle");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<bool>("startGrabFails");
        QTest::addColumn<Message>("message");
        // Holds the device calls alone; the test appends the message box that every refusal ends
        // with.
        QTest::addColumn<QStringList>("calls");
        const QStringList none;
        // The counter is started before the count text is converted, so a refusal over the count
        // still leaves this call in the log. A bad handle or a missing row is refused earlier and
        // leaves none.
        const QStringList counted{"Counter.Start"};
        QTest::newRow("handle 0") << "locked" << 0 << "5" << false << Messages::noImageSelected()
                                  << none;
        QTest::newRow("negative handle")
            << "locked" << -3 << "5" << false << Messages::noImageSelected() << none;
        QTest::newRow("no row selected")
            << "deselected" << 1 << "5" << false << Messages::notLocked() << none;
        QTest::newRow("empty list")
            << "empty" << 1 << "5" << false << Messages::notLocked() << none;
        QTest::newRow("empty count")
            << "locked" << 1 << "" << false << Messages::notLocked() << counted;
        QTest::newRow("count not a number")
            << "locked" << 1 << "abc" << false << Messages::notLocked() << counted;
        // One more than 2147483647, the largest signed 32-bit number.
        QTest::newRow("count beyond 32 bits")
            << "locked" << 1 << "2147483648" << false << Messages::notLocked() << counted;
        QTest::newRow("StartGrab fails") << "locked" << 1 << "5" << true << Messages::notLocked()
                                         << QStringList{"Counter.Start", "StartGrab(1,5,True)"};
    }
    void startRefused() {
        QFETCH(QString, list);
        QFETCH(qint32, handle);
        QFETCH(QString, frames);
        QFETCH(bool, startGrabFails);
        QFETCH(Message, message);
        QFETCH(QStringList, calls);
        // Must be set before the lock, which takes its handle from here and puts it in the new
        // row.
        rig->video->nextHandle = handle;
        if (list != QLatin1String("empty")) {
            lockMemory(*rig);
        }
        // The lock leaves its row selected, and a click with Ctrl held takes the selection away
        // while the row stays in the list. That separates "no row selected" from "empty list".
        if (list == QLatin1String("deselected")) {
            QTreeWidget* rows = imageList(*rig);
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              rowCentre(rows, 0));
            QVERIFY(rows->selectedItems().isEmpty());
        }
        typeInto(rig->find<QLineEdit>("txtNum"), frames);
        if (startGrabFails) {
            rig->video->failures().fail("StartGrab", 5);
        }
        // A marker no real slot in this test has: the one locked memory sits in slot 0. If a
        // refused start wrote the slot before it failed, the 9 would be gone at the end.
        rig->window->state().lGrabSlot = 9;
        rig->log.clear();

        clickStartStop();

        // The capture control is never asked for an error code here.
        QCOMPARE(rig->log.calls(), calls + QStringList{msgBoxCall(message)});
        // Comparing the whole state line shows that a refused start leaves no trace, even when
        // StartGrab itself was reached: the flag is clear, the timer off and the controls enabled.
        QCOMPARE(rig->prompter->take(), message);
        QCOMPARE(runState(), kIdle);
        QCOMPARE(rig->window->state().lGrabSlot, 9);
    }

    void startSucceeds_data() {
        QTest::addColumn<QString>("frames");
        QTest::addColumn<int>("count");
        QTest::newRow("5") << "5" << 5;
        // Zero and negative counts are not refused by the window; the device receives them as
        // typed.
        QTest::newRow("0 passes unchanged") << "0" << 0;
        QTest::newRow("negative passes unchanged") << "-4" << -4;
        QTest::newRow("blanks around") << " 12 " << 12;
        // A tie goes to the even neighbour, so 2.5 becomes 2 where ordinary rounding would give 3.
        QTest::newRow("half to even") << "2.5" << 2;
    }
    void startSucceeds() {
        QFETCH(QString, frames);
        QFETCH(int, count);
        // Three locks hand out handles 7, 8 and 9 in slots 0, 1 and 2. Handle and slot differ on
        // purpose, so mixing them up, or taking the last row instead of the selected one, fails
        // the test.
        rig->video->nextHandle = 7;
        lockMemory(*rig);
        lockMemory(*rig);
        lockMemory(*rig);
        selectRow(*rig, 1);  // handle 8, in slot 1: not the row added last
        typeInto(rig->find<QLineEdit>("txtNum"), frames);
        rig->log.clear();

        clickStartStop();

        // The counter starts before the grab, so the measured time covers the StartGrab call as
        // well.
        QCOMPARE(rig->log.calls(),
                 (QStringList{"Counter.Start", QStringLiteral("StartGrab(8,%1,True)").arg(count)}));
        QCOMPARE(rig->window->state().lGrabSlot, 1);
        QCOMPARE(runState(), kRunning);
    }

    // A row whose handle no slot holds still starts, with lGrabSlot -1.
    void startWithAHandleInNoSlot() {
        addHandMadeRow(QStringLiteral("42"));
        typeInto(rig->find<QLineEdit>("txtNum"), QStringLiteral("3"));
        rig->log.clear();
        clickStartStop();
        QCOMPARE(rig->log.calls(), (QStringList{"Counter.Start", "StartGrab(42,3,True)"}));
        // The slot is looked up by handle, and -1 records that none matched. Ticks of such a run
        // count frames but display nothing, as tickWhileRunning() checks.
        QCOMPARE(rig->window->state().lGrabSlot, -1);
        QCOMPARE(runState(), kRunning);
    }

    // Running + click. The figures of the ended first run and this run's count must stay.
    void stopByTheOperator_data() {
        QTest::addColumn<bool>("stopFails");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("StopGrab succeeds") << false << kIdle << QStringList{"StopGrab(0)"};
        // With a failed stop the expected state is still kRunning: the window must not claim to be
        // idle while the device may go on grabbing.
        QTest::newRow("StopGrab fails")
            << true << kRunning << QStringList{"StopGrab(0)", msgBoxCall(Messages::notLocked())};
    }
    void stopByTheOperator() {
        QFETCH(bool, stopFails);
        QFETCH(QString, state);
        QFETCH(QStringList, calls);
        lockMemory(*rig);
        // Leaves "42.00ms" in the time box, so that the second run has an earlier figure to
        // preserve.
        QVERIFY(finishOneRun(42.0));
        QVERIFY(startRun());
        rig->video->capturedCount = 3;
        tick();
        // A trap: a stop that read the counter would show "99.00ms" instead of the first run's
        // "42.00ms".
        rig->counter->elapsed = 99.0;
        if (stopFails) {
            rig->video->failures().fail("StopGrab", 6);
        }
        rig->log.clear();

        clickStartStop();

        // The operator's stop makes the one StopGrab call. It neither reads the counter nor calls
        // CompleteGrab, which belong to a run that ends by itself.
        QCOMPARE(rig->log.calls(), calls);
        QCOMPARE(runState(), state);
        QCOMPARE(totalCount(), QStringLiteral("3"));
        QCOMPARE(grabTime(), QStringLiteral("42.00ms"));
        if (stopFails) {
            QCOMPARE(rig->prompter->take(), Messages::notLocked());
            // Still polling, and the button still stops the run once StopGrab works.
            rig->log.clear();
            tick();
            // Frame 0 is expected because no latest frame was set. What matters is that the tick
            // still polls and displays after the failed stop.
            QCOMPARE(rig->log.calls(), shownTick("mem0", 0));
            rig->video->failures().clear("StopGrab");
            clickStartStop();
            QCOMPARE(runState(), kIdle);
        }
    }

    void tickWhileRunning_data() {
        QTest::addColumn<int>("latest");
        QTest::addColumn<bool>("notDisp");
        QTest::addColumn<bool>("handleInNoSlot");
        QTest::addColumn<QStringList>("calls");
        // A tick without a display still asks for the status and the activity; otherwise the count
        // would freeze and the end of the run would go unnoticed.
        const QStringList nothingShown{"GetGrabStatus", "GrabActive"};
        QTest::newRow("latest frame shown") << 3 << false << false << shownTick("mem1", 3);
        // Slot 1 is locked with 10 frames, numbered 0 to 9. So 9 is the last that can be shown,
        // and 10 is already one past the end.
        QTest::newRow("last frame of the memory") << 9 << false << false << shownTick("mem1", 9);
        QTest::newRow("frame at the memory's count") << 10 << false << false << nothingShown;
        QTest::newRow("frame beyond the count") << 500 << false << false << nothingShown;
        QTest::newRow("Not disp checked") << 3 << true << false << nothingShown;
        QTest::newRow("no slot holds the handle") << 3 << false << true << nothingShown;
    }
    void tickWhileRunning() {
        QFETCH(int, latest);
        QFETCH(bool, notDisp);
        QFETCH(bool, handleInNoSlot);
        QFETCH(QStringList, calls);
        // Slot 0 holds more frames than slot 1, so the limit must come from the running slot.
        lockMemory(*rig, QStringLiteral("20"));
        lockMemory(*rig, QStringLiteral("10"));
        if (handleInNoSlot) {
            // The new row becomes the selected one, so the run starts on handle 42 and not on
            // either locked memory.
            addHandMadeRow(QStringLiteral("42"));
        }
        if (notDisp) {
            clickNotDisp();
        }
        QVERIFY(startRun());
        rig->video->capturedCount = 7;
        rig->video->latestFrame = latest;
        rig->log.clear();

        tick();

        QCOMPARE(rig->log.calls(), calls);
        // The count is written in every row of the table, including those where no frame is shown.
        QCOMPARE(totalCount(), QStringLiteral("7"));
        // Both paths end at 0: a shown frame is reset after the display, and a skipped one does
        // not touch the memory.
        QCOMPARE(rig->memory(1)->CurrentFrame(), 0);
        QCOMPARE(runState(), kRunning);
    }

    // A tick shows the frame and then writes the count: while its frame is being shown, the
    // label still reads the count of the tick before.
    void tickShowsTheFrameBeforeTheCount() {
        lockMemory(*rig);
        QVERIFY(startRun());
        QStringList countWhileDisplaying;
        // Called from inside the fake display, so it reads the label at the very moment the frame
        // is drawn.
        rig->display->whileDisplaying = [&] { countWhileDisplaying << totalCount(); };
        rig->video->capturedCount = 3;
        rig->video->latestFrame = 2;
        tick();
        rig->video->capturedCount = 7;
        rig->video->latestFrame = 6;
        tick();
        QCOMPARE(rig->log.only({"Display"}), (QStringList{"Display(mem0@2)", "Display(mem0@6)"}));
        // The first entry is empty because no tick had written a count yet. The second is the 3 of
        // the first tick, although the device already reports 7.
        QCOMPARE(countWhileDisplaying, (QStringList{"", "3"}));
        QCOMPARE(totalCount(), QStringLiteral("7"));
    }

    void notDispTakesEffectAtTheNextTick() {
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->latestFrame = 2;
        tick();
        QCOMPARE(rig->log.only({"Display"}), QStringList{"Display(mem0@2)"});
        // Checked in the middle of a run: the next tick logs no further display but still brings
        // the count to 4. Unchecking it below lets frame 5 through, so the box is read on each
        // tick and not just at the start.
        clickNotDisp();
        rig->video->capturedCount = 4;
        tick();
        QCOMPARE(rig->log.only({"Display"}), QStringList{"Display(mem0@2)"});
        QCOMPARE(totalCount(), QStringLiteral("4"));
        clickNotDisp();
        rig->video->latestFrame = 5;
        tick();
        QCOMPARE(rig->log.only({"Display"}), (QStringList{"Display(mem0@2)", "Display(mem0@5)"}));
    }

    // The run ends by itself: the ticks run as the timer would, while it is enabled.
    void runEndsByItself_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("notDisp");
        QTest::newRow("1234.5 ms") << 1234.5 << "1234.50ms" << false;
        QTest::newRow("no thousands separator") << 1000000.0 << "1000000.00ms" << false;
        QTest::newRow("Not disp for the whole run") << 7.0 << "7.00ms" << true;
    }
    void runEndsByItself() {
        QFETCH(double, elapsed);
        QFETCH(QString, time);
        QFETCH(bool, notDisp);
        lockMemory(*rig);
        if (notDisp) {
            clickNotDisp();
        }
        QVERIFY(startRun());
        // One answer for each tick: two keep the run going and the third ends it.
        rig->video->grabActiveSequence = {1, 1, 0};
        rig->video->capturedCount = 5;
        rig->video->latestFrame = 4;
        rig->counter->elapsed = elapsed;
        rig->log.clear();

        // Stops as soon as the tick has switched the timer off. The limit of 10 turns a run that
        // does not end into a failed comparison instead of an endless loop.
        for (int i = 0; i < 10 && rig->window->timer1().isActive(); ++i) {
            tick();
        }

        const QStringList active =
            notDisp ? QStringList{"GetGrabStatus", "GrabActive"} : shownTick("mem0", 4);
        // Three equal blocks, because the tick that finds the run over has already shown its frame
        // and written its count. Then the elapsed time is read before CompleteGrab, so the time of
        // the completion call is not included.
        QCOMPARE(rig->log.calls(), active + active + active +
                                       (QStringList{"Counter.GetElapsedTime", "CompleteGrab"}));
        QCOMPARE(runState(), kIdle);
        QCOMPARE(grabTime(), time);
        QCOMPARE(totalCount(), QStringLiteral("5"));
    }

    // A run that missed frames says so once its own end steps are done, how many of how many;
    // a run that missed none, or one the operator stopped without a miss, says nothing.
    void missedFramesReported_data() {
        QTest::addColumn<bool>("byOperator");
        QTest::addColumn<qint64>("incomplete");
        QTest::addColumn<qint64>("lost");
        // The first row makes 295 + 3 + 2 = 300 frames in all, of which 5 were missed.
        QTest::newRow("ends by itself, 3 incomplete 2 lost") << false << qint64(3) << qint64(2);
        QTest::newRow("ends by itself, 1 lost") << false << qint64(0) << qint64(1);
        QTest::newRow("ends by itself, none missed") << false << qint64(0) << qint64(0);
        QTest::newRow("stopped, 4 incomplete") << true << qint64(4) << qint64(0);
        QTest::newRow("stopped, none missed") << true << qint64(0) << qint64(0);
    }
    void missedFramesReported() {
        QFETCH(bool, byOperator);
        QFETCH(qint64, incomplete);
        QFETCH(qint64, lost);
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->statistics.captured = 295;
        rig->video->statistics.incomplete = incomplete;
        rig->video->statistics.lost = lost;
        // Lets the next tick end the run. The operator's rows do not tick, so there the click does
        // it.
        rig->video->grabActive = 0;
        rig->log.clear();
        QString stateWhileOpen;
        // Records the state while the message is open. If no box opened the string would stay
        // empty and fail the comparison with kIdle below.
        rig->prompter->whileOpen = [&](const Message&) { stateWhileOpen = runState(); };
        if (byOperator) {
            clickButton(*rig, "cmdContinuousGrabEx");
        } else {
            tick();
        }
        QCOMPARE(runState(), kIdle);
        // A run without a miss must show no box at all, so the row ends here and there is no
        // message to take.
        if (incomplete + lost == 0) {
            QCOMPARE(rig->log.only({"MsgBox"}), QStringList());
            return;
        }
        const Message expected = Messages::framesMissed(295, incomplete, lost);
        // The report comes after all device calls, so the operator does not hold up the end of the
        // run by leaving the box open.
        QCOMPARE(rig->log.calls().last(), msgBoxCall(expected));
        QCOMPARE(rig->prompter->take(), expected);
        QCOMPARE(stateWhileOpen, kIdle);
        // Spells the text out, since the comparison above takes both sides from framesMissed() and
        // could not detect wrong figures in it.
        QCOMPARE(
            expected.text,
            QStringLiteral("%1 枚中 %2 枚の画像が取り込めませんでした (不完全 %3 枚、欠落 %4 枚)")
                .arg(295 + incomplete + lost)
                .arg(incomplete + lost)
                .arg(incomplete)
                .arg(lost));
        QCOMPARE(expected.icon, MsgIcon::Warning);
    }

    // A camera's failure met by the tick: the code's message, then what the camera said.
    void tickFailureDetail() {
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->failures().fail("GetGrabStatus", ZelCode::kCameraLost);
        rig->log.clear();
        tick();
        // Messages are taken in the order they were shown. This failure gives two, the code and
        // then the camera's own text, whereas the code 5 used in tickFailure() gives just one.
        QCOMPARE(rig->prompter->take(), Messages::grabFailed(ZelCode::kCameraLost));
        QCOMPARE(rig->prompter->take().text,
                 QStringLiteral("GetGrabStatus failed (fake) (ErrorCode=108)"));
        QCOMPARE(runState(), kIdle);
    }

    // The real 10 ms timer drives the tick until the device reports the run over.
    void timerDrivesTheTicks() {
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->grabActiveSequence = {1, 0};
        rig->counter->elapsed = 25.0;
        rig->log.clear();
        // Waiting here runs the event loop, which lets the window's timer fire; elsewhere the tick
        // is called by hand. The 5 seconds are a ceiling, not a delay.
        QTRY_VERIFY_WITH_TIMEOUT(!rig->window->timer1().isActive(), 5000);
        // One poll for each queued answer, 1 and then 0. A third would mean that the timer
        // outlived the run.
        QCOMPARE(rig->log.count("GetGrabStatus"), 2);
        QCOMPARE(rig->log.count("CompleteGrab"), 1);
        QCOMPARE(grabTime(), QStringLiteral("25.00ms"));
        QCOMPARE(runState(), kIdle);
    }

    // The start branch clears neither figure: the count waits for the first tick, the time for
    // the end of the run.
    void nextRunKeepsThePreviousFigures() {
        lockMemory(*rig);
        rig->video->capturedCount = 5;
        QVERIFY(finishOneRun(12.5));
        QCOMPARE(totalCount(), QStringLiteral("5"));
        QCOMPARE(grabTime(), QStringLiteral("12.50ms"));

        // From here the second run is under way, yet both figures are still those of the first: 5
        // frames and 12.50ms.
        QVERIFY(startRun());
        QCOMPARE(totalCount(), QStringLiteral("5"));
        QCOMPARE(grabTime(), QStringLiteral("12.50ms"));
        rig->video->capturedCount = 2;
        tick();
        QCOMPARE(totalCount(), QStringLiteral("2"));
        // The tick has replaced the count with 2 but not the time, which changes when the run is
        // over, as the last tick shows with 9 and 30.00ms.
        QCOMPARE(grabTime(), QStringLiteral("12.50ms"));
        rig->video->capturedCount = 9;
        rig->video->grabActive = 0;
        rig->counter->elapsed = 30.0;
        tick();
        QCOMPARE(totalCount(), QStringLiteral("9"));
        QCOMPARE(grabTime(), QStringLiteral("30.00ms"));
    }

    // A failure in any step of the tick ends the run through the polling error path. Failures of
    // the display, the memory and the counter carry their own code, but the message shows what
    // the capture control reports: 0 after its successful calls.
    void tickFailure_data() {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint32>("grabActive");
        // The calls up to and including the one that fails, since a failing call is logged too.
        // The calls of the error path are appended by the test.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<int>("currentFrame");
        const QStringList shown = shownTick("mem0", 3);
        QTest::newRow("GetGrabStatus")
            << "video"
            << "GetGrabStatus" << 1 << QStringList{"GetGrabStatus"} << 5 << 0;
        QTest::newRow("CurrentFrame") << "memory"
                                      << "mem0.CurrentFrame" << 1 << shown.mid(0, 2) << 0 << 0;
        // The one case that leaves the memory at frame 3: the number was set, the display failed,
        // and the step that puts it back to 0 was skipped. When setting the number itself fails,
        // it stays at 0.
        QTest::newRow("Display") << "display"
                                 << "Display" << 1 << shown.mid(0, 3) << 0 << 3;
        QTest::newRow("GrabActive") << "video"
                                    << "GrabActive" << 1 << shown << 5 << 0;
        // Needs grabActive at 0, as does the next row: the elapsed time and CompleteGrab are
        // reached only when the device reports the run over.
        QTest::newRow("GetElapsedTime")
            << "counter"
            << "GetElapsedTime" << 0 << shown + QStringList{"Counter.GetElapsedTime"} << 0 << 0;
        QTest::newRow("CompleteGrab")
            << "video"
            << "CompleteGrab" << 0 << shown + QStringList{"Counter.GetElapsedTime", "CompleteGrab"}
            << 5 << 0;
    }
    void tickFailure() {
        QFETCH(QString, component);
        QFETCH(QString, operation);
        QFETCH(qint32, grabActive);
        QFETCH(QStringList, before);
        QFETCH(qint32, code);
        QFETCH(int, currentFrame);
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->latestFrame = 3;
        rig->video->grabActive = grabActive;
        rig->counter->elapsed = 99.0;
        if (component == QLatin1String("video")) {
            rig->video->failures().fail(operation, 5);
        } else if (component == QLatin1String("memory")) {
            // The value 77 must not reach the message. The code shown is read from the capture
            // control, which has had no failure of its own, so these rows expect 0.
            rig->memory(0)->failures().fail(operation, 77);
        } else if (component == QLatin1String("display")) {
            rig->display->failures().fail(operation, 77);
        } else {
            rig->counter->failures().fail(operation, 77);
        }
        QString stateWhileOpen;
        rig->prompter->whileOpen = [&](const Message&) { stateWhileOpen = runState(); };
        rig->log.clear();

        tick();

        // The code is read before StopGrab is called, so that the stop cannot replace the code
        // being reported.
        QCOMPARE(rig->log.calls(), before + (QStringList{"GetLastError", "StopGrab(0)",
                                                         msgBoxCall(Messages::grabFailed(code))}));
        QCOMPARE(rig->prompter->take(), Messages::grabFailed(code));
        // Polling has stopped and the window is idle before the operator reads the message.
        QCOMPARE(stateWhileOpen, kIdle);
        QCOMPARE(runState(), kIdle);
        // No run has ended properly, so the box keeps its first text. In the CompleteGrab row the
        // counter had already been read as 99, which shows that the time is written only after the
        // completion succeeds.
        QCOMPARE(grabTime(), QStringLiteral("0ms"));
        QCOMPARE(rig->memory(0)->CurrentFrame(), currentFrame);
    }

    void errorCodeShown_data() {
        QTest::addColumn<qint32>("reported");
        QTest::newRow("5") << 5;
        QTest::newRow("0") << 0;
        QTest::newRow("negative") << -7;
        // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value
        // cannot be given as a plain negated int literal.
        QTest::newRow("lowest 32-bit") << qint32(-2147483647 - 1);
    }
    void errorCodeShown() {
        QFETCH(qint32, reported);
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->failures().fail("GetGrabStatus", 5);
        // Makes GetLastError answer something other than the 5 of the failed call. The message
        // must follow this answer, even when it is 0 or negative.
        rig->video->reportedLastError = reported;
        tick();
        QCOMPARE(rig->prompter->take(), Messages::grabFailed(reported));
        QCOMPARE(runState(), kIdle);
    }

    // A failing GetLastError or StopGrab inside the error path is skipped: the code stays 0
    // when it could not be read, and the window returns to idle all the same.
    void errorPathFailures_data() {
        QTest::addColumn<bool>("lastErrorFails");
        QTest::addColumn<bool>("stopFails");
        QTest::addColumn<qint32>("code");
        QTest::newRow("GetLastError fails") << true << false << 0;
        // The code was read before the stop failed, so the message still shows the 5 of the status
        // call and not the 6 of StopGrab.
        QTest::newRow("StopGrab fails") << false << true << 5;
        QTest::newRow("both fail") << true << true << 0;
    }
    void errorPathFailures() {
        QFETCH(bool, lastErrorFails);
        QFETCH(bool, stopFails);
        QFETCH(qint32, code);
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->failures().fail("GetGrabStatus", 5);
        if (lastErrorFails) {
            rig->video->failures().fail("GetLastError", 8);
        }
        if (stopFails) {
            rig->video->failures().fail("StopGrab", 6);
        }
        QString stateWhileOpen;
        rig->prompter->whileOpen = [&](const Message&) { stateWhileOpen = runState(); };
        rig->log.clear();

        tick();

        // The same list holds for all three rows: a failed GetLastError does not keep StopGrab
        // from being tried, and neither failure adds a message of its own.
        QCOMPARE(rig->log.calls(), (QStringList{"GetGrabStatus", "GetLastError", "StopGrab(0)",
                                                msgBoxCall(Messages::grabFailed(code))}));
        QCOMPARE(rig->prompter->take(), Messages::grabFailed(code));
        QCOMPARE(stateWhileOpen, kIdle);
        QCOMPARE(runState(), kIdle);
    }

    // After a successful stop the window is fully idle while the dialog is open.
    void reselectStopsBeforeTheDialog() {
        lockMemory(*rig);
        QVERIFY(startRun());
        QString stateInDialog;
        rig->confDialog->whileOpen = [&] { stateInDialog = runState(); };
        rig->confDialog->choices.push_back(std::nullopt);
        rig->log.clear();
        clickReselect();
        QCOMPARE(stateInDialog, kIdle);
        // No tick ran between the click and the end of the dialog, so the timer was off in time.
        QCOMPARE(rig->log.only({"GetGrabStatus", "GrabActive"}), QStringList{});
        QCOMPARE(runState(), kIdle);
    }

    // A failing StopGrab: the re-select button shows the start/stop button's message, skips the
    // remaining stop steps, and the still enabled timer ends the run through the polling error
    // path while the dialog is open (the device no longer answers the status call).
    void failedStopThroughReselect() {
        lockMemory(*rig);
        QVERIFY(startRun());
        rig->video->failures().fail("StopGrab", 6);
        clickStartStop();
        const Message fromButton = rig->prompter->take();
        QCOMPARE(fromButton, Messages::notLocked());
        QCOMPARE(runState(), kRunning);

        // Set after the first click, so the failure waits for the first tick, which comes while
        // the dialog is open.
        rig->video->failures().fail("GetGrabStatus", 9);
        QString stateInDialog;
        rig->confDialog->whileOpen = [&] {
            stateInDialog = runState();
            // Keeps the dialog open and runs the event loop inside it, so the still enabled timer
            // gets its chance to tick.
            QTRY_VERIFY_WITH_TIMEOUT(!rig->window->timer1().isActive(), 5000);
        };
        rig->confDialog->choices.push_back(std::nullopt);
        rig->log.clear();
        clickReselect();

        // The first StopGrab comes from the re-select button, the second from the error path of
        // the tick. The message carries 9, the status failure, because the code is read before the
        // second StopGrab fails with 6.
        QCOMPARE(rig->log.calls().mid(0, 9),
                 (QStringList{"StopGrab(0)", msgBoxCall(Messages::notLocked()), "Sleep(200)",
                              "Close", "ShowConfDialog", "GetGrabStatus", "GetLastError",
                              "StopGrab(0)", msgBoxCall(Messages::grabFailed(9))}));
        // The first failed tick switches the timer off, so there is no second poll and no second
        // message.
        QCOMPARE(rig->log.count("GetGrabStatus"), 1);
        QCOMPARE(rig->prompter->take(), fromButton);
        QCOMPARE(rig->prompter->take(), Messages::grabFailed(9));
        // A half-stopped state that neither kIdle nor kRunning describes: the flag is already
        // cleared, while the timer, the controls and the caption still belong to the run.
        QCOMPARE(stateInDialog, QStringLiteral("bContinuous=0 timer=on group=off "
                                               "button=enabled caption=連続取り込み終了"));
        QCOMPARE(runState(), kIdle);
    }

  private:
    QPushButton* startStop() const { return rig->find<QPushButton>("cmdContinuousGrabEx"); }
    void clickStartStop() { QTest::mouseClick(startStop(), Qt::LeftButton); }
    void clickReselect() { QTest::mouseClick(rig->find("cmdResetVideoConfFile"), Qt::LeftButton); }
    void clickNotDisp() {
        auto* box = rig->find<QCheckBox>("chkNotDisp");
        const bool before = box->isChecked();
        // Clicks near the left edge, on the box itself. The default spot is the widget's centre,
        // which can lie beyond the box and its text, where a check box ignores the mouse.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked() != before);
    }
    // Calls the timer's handler directly, whether or not the timer is enabled. A test that depends
    // on the run having stopped must check the timer itself, as runEndsByItself() does.
    void tick() { rig->window->onTimer1Timer(); }
    QString totalCount() const { return rig->find<QLabel>("lbTotalCount")->text(); }
    QString grabTime() const { return rig->find<QLineEdit>("txtGrabTime")->text(); }

    // A row whose handle no slot holds, selected by the operator.
    void addHandMadeRow(const QString& handle) {
        QTreeWidget* rows = imageList(*rig);
        new QTreeWidgetItem(rows, QStringList{handle, "10", "(1,2,3)"});
        // The new row is appended, so it has the highest index. It has to be selected because a
        // start takes its handle from the selected row.
        selectRow(*rig, rows->topLevelItemCount() - 1);
    }

    // Starts a run of 100 frames on the selected row.
    bool startRun() {
        // The count of 100 is only passed to the fake, which ends a run by grabActive and not by
        // the number of frames.
        typeInto(rig->find<QLineEdit>("txtNum"), QStringLiteral("100"));
        clickStartStop();
        return runState() == kRunning;
    }
    // A whole run on the selected row that ends by itself after `elapsed` milliseconds.
    bool finishOneRun(double elapsed) {
        if (!startRun()) {
            return false;
        }
        // One tick is enough to end the run. The value goes back to 1 afterwards, or the first
        // tick of the next run would end that one too; elapsed and the captured count stay as they
        // are.
        rig->video->grabActive = 0;
        rig->counter->elapsed = elapsed;
        tick();
        rig->video->grabActive = 1;
        return runState() == kIdle;
    }

    QString runState() const {
        QStringList off;
        for (const QString& name : kGroup) {
            // A control inside a disabled frame counts as off as well, since isEnabled() takes the
            // parents into account. Every name in kGroup must exist in the window.
            if (!rig->window->findChild<QWidget*>(name)->isEnabled()) {
                off << name;
            }
        }
        // When the group disagrees the line names the controls that are off, for example "mixed,
        // off: txtNum,udNum", so a failed comparison shows which ones were left behind.
        const QString group = off.isEmpty()                 ? QStringLiteral("on")
                              : off.size() == kGroup.size() ? QStringLiteral("off")
                                                            : "mixed, off: " + off.join(',');
        return QStringLiteral("bContinuous=%1 timer=%2 group=%3 button=%4 caption=%5")
            .arg(rig->window->state().bContinuous)
            .arg(rig->window->timer1().isActive() ? "on" : "off")
            .arg(group)
            .arg(startStop()->isEnabled() ? "enabled" : "disabled")
            .arg(startStop()->text());
    }
};

QTEST_MAIN(TestContinuousGrab)
#include "tst_continuousgrab.moc"
