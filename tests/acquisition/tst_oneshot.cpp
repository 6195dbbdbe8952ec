/*
 * Presses the cmd1Shot button of the main window against fake devices and checks what one
 * acquisition does. The click reads a handle from the text of the selected row, starts the
 * counter, grabs, reads the elapsed time, shows frame 0 of the matching memory and writes the time
 * and lGrabSlot. The fakes and the message boxes record into one shared log, so a single list
 * comparison proves both the calls and their order; tests that compare it clear it after their
 * setup. Several failure tests first make a good shot, so that values left alone differ from
 * values not yet set.
 */
#include "MainRig.h"
#include "RigActions.h"

#include "device/ErrorCodes.h"
#include "toolkit/Messages.h"

#include <QTest>

namespace {
// The counter is started before the grab and read after it, so the measured time spans the whole
// StartGrab call.
QStringList grabCalls(qint32 handle) {
    return {QStringLiteral("Counter.Start"), QStringLiteral("StartGrab(%1,1,False)").arg(handle),
            QStringLiteral("Counter.GetElapsedTime")};
}

// CurrentFrame is written twice: first to choose the frame for Display, then to put the memory
// back on frame 0. Here both are 0; steppingIndexUntouched shows the difference with 4 and then 0.
QStringList frameZeroShown(int slot) {
    const QString m = QStringLiteral("mem%1").arg(slot);
    return {m + ".CurrentFrame=0", QStringLiteral("Display(%1@0)").arg(m), m + ".CurrentFrame=0"};
}
}  // namespace

class TestOneShot : public OpenedRigTest {
    Q_OBJECT
  private slots:
    void init() {
        // This slot hides the base class's init(), so that one has to be called by hand, and
        // first, because rig is used on the next line. Qt Test runs init() before each data row,
        // so handles start from 100 every time.
        OpenedRigTest::init();
        rig->video->nextHandle = 100;
    }

    // Memories of 10 frames each: one frame is acquired, frame 0 shown, the time written.
    void oneClick() {
        lockThree();
        // Locking leaves the last row selected; moving to row 1 proves that the click follows the
        // selection, hence handle 101 and slot 1.
        selectRow(*rig, 1);
        rig->counter->elapsed = 12.3;
        rig->log.clear();
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(rig->log.calls(), grabCalls(101) + frameZeroShown(1));
        QCOMPARE(grabTime()->text(), QStringLiteral("12.30ms"));
        QCOMPARE(state().lGrabSlot, 1);
        QCOMPARE(rig->memory(1)->CurrentFrame(), 0);
    }

    void grabTimeText_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::newRow("12.3") << 12.3 << "12.30ms";
        QTest::newRow("5") << 5.0 << "5.00ms";
        QTest::newRow("1234.5") << 1234.5 << "1234.50ms";
        QTest::newRow("0") << 0.0 << "0.00ms";
        // Two decimals are kept and the rest is rounded: 0.456 becomes 0.46, where cutting off
        // would give 0.45.
        QTest::newRow("below one") << 0.456 << "0.46ms";
    }
    void grabTimeText() {
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        lockThree();
        rig->counter->elapsed = elapsed;
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(grabTime()->text(), text);
    }

    // An acquisition leaves the stepping index alone: the next "→" goes on from it.
    void steppingIndexUntouched() {
        lockThree();
        // Three steps bring lDispFrame to 3. The shot displays frame 0 of the same memory, yet the
        // next step must show frame 4, not 1.
        for (int i = 0; i < 3; ++i) {
            clickButton(*rig, "cmdDisp_1");
        }
        rig->log.clear();
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(rig->log.calls(), grabCalls(102) + frameZeroShown(2));
        QCOMPARE(state().lDispFrame, 3);
        QCOMPARE(dispNo()->text(), QStringLiteral("3"));
        rig->log.clear();
        clickButton(*rig, "cmdDisp_1");
        QCOMPARE(rig->log.calls(),
                 (QStringList{"mem2.CurrentFrame=4", "Display(mem2@4)", "mem2.CurrentFrame=0"}));
    }

    void noUsableRow_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("empty list") << "empty list";
        QTest::newRow("no row selected") << "no row selected";
        QTest::newRow("row text not a number") << "row text not a number";
    }
    void noUsableRow() {
        QFETCH(QString, situation);
        if (situation != QLatin1String("empty list")) {
            lockThree();
            earlierShot();
            // A click on the empty area below the rows clears the selection while the three rows
            // stay in the list.
            if (situation == QLatin1String("no row selected")) {
                QTest::mouseClick(imageList(*rig)->viewport(), Qt::LeftButton, {},
                                  belowTheRows(*rig));
                QVERIFY(selectedRowTexts(*rig).isEmpty());
            } else {
                // Row 0 is still selected from earlierShot(), so this changes the text that the
                // click will read. The leading digit checks that the whole text has to be a
                // number, as "1x" must not pass for handle 1.
                imageList(*rig)->topLevelItem(0)->setText(0, QStringLiteral("1x"));
            }
        }
        // Taken from the window rather than written as constants, because the empty list has had
        // no earlier shot while the other two cases have.
        const QString timeBefore = grabTime()->text();
        const qint32 slotBefore = state().lGrabSlot;
        rig->log.clear();
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(rig->prompter->take(), Messages::oneShotFailed());
        QCOMPARE(rig->log.calls(), QStringList{msgBoxCall(Messages::oneShotFailed())});
        QCOMPARE(grabTime()->text(), timeBefore);
        QCOMPARE(state().lGrabSlot, slotBefore);
    }

    // The device handed out a handle below 1: nothing is measured or acquired.
    void handleBelowOne_data() {
        QTest::addColumn<qint32>("handle");
        QTest::newRow("0") << 0;
        QTest::newRow("-5") << -5;
    }
    void handleBelowOne() {
        QFETCH(qint32, handle);
        lockThree();
        earlierShot();
        // Set after the earlier shot, so just the fourth memory gets this handle. Locking it also
        // selects its row, which the next comparison confirms before the click.
        rig->video->nextHandle = handle;
        lockMemory(*rig);
        QCOMPARE(selectedRowTexts(*rig).value(0), QString::number(handle));
        rig->log.clear();
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(rig->prompter->take(), Messages::noImageSelected());
        QCOMPARE(rig->log.calls(), QStringList{msgBoxCall(Messages::noImageSelected())});
        QCOMPARE(grabTime()->text(), QStringLiteral("5.00ms"));
        QCOMPARE(state().lGrabSlot, 0);
    }

    // A failure anywhere after the row was read ends the click with one message; what was done
    // stays done, and the device is not asked for its error code.
    void failingCall_data() {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("StartGrab")
            << "video"
            << "StartGrab" << QStringList{"Counter.Start", "StartGrab(102,1,False)"};
        QTest::newRow("Counter.Start") << "counter"
                                       << "Start" << QStringList{"Counter.Start"};
        QTest::newRow("GetElapsedTime") << "counter"
                                        << "GetElapsedTime" << grabCalls(102);
        // The frame was grabbed and the time read, but Display fails: the second CurrentFrame=0 is
        // missing from the list, and time and slot keep their earlier values. Both are therefore
        // written after the display succeeded.
        QTest::newRow("Display") << "display"
                                 << "Display"
                                 << grabCalls(102) +
                                        QStringList{"mem2.CurrentFrame=0", "Display(mem2@0)"};
    }
    void failingCall() {
        QFETCH(QString, component);
        QFETCH(QString, operation);
        QFETCH(QStringList, calls);
        lockThree();
        earlierShot();
        // Row 2 differs from the row of the earlier shot, so a wrongly updated lGrabSlot would
        // read 2 instead of 0.
        selectRow(*rig, 2);
        if (component == QLatin1String("video")) {
            // Failures are armed after earlierShot(), which needs the same calls to succeed. A
            // failing call is still logged, so it ends the expected list.
            rig->video->failures().fail(operation, 12);
        } else if (component == QLatin1String("counter")) {
            rig->counter->failures().fail(operation, 12);
        } else {
            rig->display->failures().fail(operation, 12);
        }
        // Unlike the 5 ms of the earlier shot, so a time written despite the failure would show as
        // 40.00ms.
        rig->counter->elapsed = 40;
        rig->log.clear();
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(rig->prompter->take(), Messages::oneShotFailed());
        QCOMPARE(rig->log.calls(), calls + QStringList{msgBoxCall(Messages::oneShotFailed())});
        QCOMPARE(grabTime()->text(), QStringLiteral("5.00ms"));
        QCOMPARE(state().lGrabSlot, 0);
    }

    // A camera's or a trigger's failure of StartGrab: the fixed message first, then what the
    // device said, so "no trigger came" or "camera lost" is not read as a lock problem. Codes
    // below 100 keep the fixed message alone (failingCall).
    void deviceDetailFollows_data() {
        QTest::addColumn<qint32>("code");
        QTest::newRow("no trigger came") << ZelCode::kNoTrigger;
        QTest::newRow("camera lost") << ZelCode::kCameraLost;
        QTest::newRow("frame of another size") << ZelCode::kTransferError;
    }
    void deviceDetailFollows() {
        QFETCH(qint32, code);
        lockThree();
        selectRow(*rig, 1);
        rig->video->failures().fail("StartGrab", code);
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(rig->prompter->take(), Messages::oneShotFailed());
        // Messages are taken in the order they appeared, so this second take() also proves that
        // the fixed text came first.
        const Message detail = rig->prompter->take();
        QCOMPARE(detail.text, QStringLiteral("StartGrab failed (fake) (ErrorCode=%1)").arg(code));
        QCOMPARE(detail.icon, MsgIcon::Warning);
        QCOMPARE(detail.title, QStringLiteral("エラー"));
        // No earlier shot is made here, so the field still holds its starting text.
        QCOMPARE(grabTime()->text(), QStringLiteral("0ms"));
    }

    // The device acquires into whatever memory it holds under the handle; the tool has no slot
    // for it, so nothing is shown.
    void handleInNoSlot() {
        lockThree();
        // lockThree() left row 2 selected, so the click reads 999, a handle none of the three
        // slots holds. The time is still written, and lGrabSlot becomes -1 instead of keeping an
        // old slot.
        imageList(*rig)->topLevelItem(2)->setText(0, QStringLiteral("999"));
        rig->counter->elapsed = 7.5;
        rig->log.clear();
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(rig->log.calls(), grabCalls(999));
        QCOMPARE(grabTime()->text(), QStringLiteral("7.50ms"));
        QCOMPARE(state().lGrabSlot, -1);
    }

  private:
    // A reference to the window's own state, so a test can plant a value in it as well as read it.
    SessionState& state() { return rig->window->state(); }
    QLineEdit* grabTime() { return rig->find<QLineEdit>("txtGrabTime"); }
    QLineEdit* dispNo() { return rig->find<QLineEdit>("txtDispNo"); }

    // Slots 0, 1 and 2 hold handles 100, 101 and 102 of 10 frames; the last row is selected.
    void lockThree() {
        for (int i = 0; i < 3; ++i) {
            lockMemory(*rig);
        }
        QCOMPARE(selectedRowTexts(*rig).value(0), QStringLiteral("102"));
    }

    // A successful shot into slot 0 (5 ms) before the one under test; row 0 stays selected.
    void earlierShot() {
        // 9 is none of the three slots, so finding 0 afterwards proves that this click wrote it.
        state().lGrabSlot = 9;
        selectRow(*rig, 0);
        rig->counter->elapsed = 5;
        clickButton(*rig, "cmd1Shot");
        QCOMPARE(grabTime()->text(), QStringLiteral("5.00ms"));
        QCOMPARE(state().lGrabSlot, 0);
        // A leftover message would be the first one the calling test takes, in place of its own.
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
    }
};

QTEST_MAIN(TestOneShot)
#include "tst_oneshot.moc"
