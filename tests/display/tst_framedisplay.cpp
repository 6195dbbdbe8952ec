#include "MainRig.h"
#include "RigActions.h"

#include "display/FrameDisplay.h"
#include "toolkit/Messages.h"

#include <QTest>

namespace {
// The three calls that show one frame of slot `slot`'s memory.
QStringList shown(int slot, int frame) {
    // Log entries name a memory by its slot: shown(2, 5) gives "mem2.CurrentFrame=5",
    // "Display(mem2@5)", "mem2.CurrentFrame=0".
    const QString m = QStringLiteral("mem%1").arg(slot);
    // The order counts, because the tests compare whole lists: the frame is selected, displayed,
    // and then the memory is set back to frame 0.
    return {QStringLiteral("%1.CurrentFrame=%2").arg(m).arg(frame),
            QStringLiteral("Display(%1@%2)").arg(m).arg(frame), m + ".CurrentFrame=0"};
}
}  // namespace

class TestFrameDisplay : public OpenedRigTest {
    Q_OBJECT
  private slots:
    // Qt runs this before each data row, so an index or table entry changed by one row does not
    // reach the next. The base init comes first because the next line already uses rig. Handles
    // start at 100, which clickWithoutAMemory relies on when it expects the unlock question for
    // 100.
    void init() {
        OpenedRigTest::init();
        rig->video->nextHandle = 100;
    }

    // The rows lie just outside the limits: slots 0 to 15 are usable, and a memory locked with the
    // default settings has frames 0 to 9, so frame 10 is the first one refused. Slot 3 is within
    // range but nothing has been locked into it.
    void displayFrameShowsNothing_data() {
        QTest::addColumn<qint32>("slot");
        QTest::addColumn<qint32>("frame");
        QTest::newRow("slot 16") << 16 << 0;
        QTest::newRow("slot 17") << 17 << 0;
        QTest::newRow("slot -1") << -1 << 0;
        QTest::newRow("frame at the count") << 0 << 10;
        QTest::newRow("frame beyond the count") << 0 << 11;
        QTest::newRow("free slot") << 3 << 0;
    }
    void displayFrameShowsNothing() {
        QFETCH(qint32, slot);
        QFETCH(qint32, frame);
        lockMemory(*rig);
        rig->log.clear();
        // Slot 16 has no memory: reaching it would raise.
        table()(16).lImageNum = 5;
        FrameDisplay frames = displayer();
        // With a count of 5 in entry 16, frame 0 would pass the frame limit, so only the slot
        // limit can stop that row. The catch reports the text of a raised error as the failure.
        try {
            frames.DisplayFrame(slot, frame);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(rig->log.calls().isEmpty());
    }

    void displayFrameShowsTheFrame_data() {
        QTest::addColumn<qint32>("slot");
        QTest::addColumn<qint32>("frame");
        QTest::newRow("slot 2, frame 5") << 2 << 5;
        QTest::newRow("slot 0, frame 0") << 0 << 0;
        QTest::newRow("slot 1, last frame") << 1 << 9;
    }
    void displayFrameShowsTheFrame() {
        QFETCH(qint32, slot);
        QFETCH(qint32, frame);
        // Three locks fill slots 0 to 2, the highest slot the rows use.
        for (int i = 0; i < 3; ++i) {
            lockMemory(*rig);
        }
        rig->log.clear();
        displayer().DisplayFrame(slot, frame);
        QCOMPARE(rig->log.calls(), shown(slot, frame));
        // Checks the memory itself as well as the log: after a successful showing it is back on
        // frame 0.
        QCOMPARE(rig->memory(slot)->CurrentFrame(), 0);
    }

    // The limit is the frame count in the slot table, whatever the memory says.
    void limitIsTheTableCount() {
        lockMemory(*rig);
        // The memory still has its 10 frames; only the table entry is lowered. Frame 3 must then
        // be refused although the memory could supply it, and frame 2 becomes the last one shown.
        table()(0).lImageNum = 3;
        rig->log.clear();
        FrameDisplay frames = displayer();
        frames.DisplayFrame(0, 3);
        QVERIFY(rig->log.calls().isEmpty());
        frames.DisplayFrame(0, 2);
        QCOMPARE(rig->log.calls(), shown(0, 2));
    }

    // Called directly, DisplayFrame lets the error out to its caller. The setting back to 0 is
    // skipped, so the log ends after two entries and the memory stays on frame 4.
    void failingDisplayRaisesAndKeepsTheFrame() {
        lockMemory(*rig);
        lockMemory(*rig);
        rig->log.clear();
        rig->display->failures().fail(QStringLiteral("Display"), 6);
        FrameDisplay frames = displayer();
        QVERIFY_THROWS_EXCEPTION(ZelError, frames.DisplayFrame(1, 4));
        QCOMPARE(rig->log.calls(), (QStringList{"mem1.CurrentFrame=4", "Display(mem1@4)"}));
        QCOMPARE(rig->memory(1)->CurrentFrame(), 4);
    }

    // Each click steps, wraps against the selected memory's frame count, and shows the frame.
    void arrows_data() {
        QTest::addColumn<QList<int>>(
            "memories");  // frame counts locked in turn; the last is selected
        QTest::addColumn<qint32>("start");
        QTest::addColumn<QString>("clicks");     // L is "←", R is "→"
        QTest::addColumn<QList<int>>("frames");  // the index after each click
        // False where a click still updates the index and the box but no call reaches the memory
        // or the display.
        QTest::addColumn<bool>("displayed");

        // From 9, "→" steps to 10, which equals the count and becomes 0; "←" then steps to -1,
        // which becomes 9.
        QTest::newRow("10 frames, → wraps from 9, ← wraps back")
            << QList<int>{10} << 9 << "RL" << QList<int>{0, 9} << true;
        QTest::newRow("10 frames, steps")
            << QList<int>{10} << 0 << "RRL" << QList<int>{1, 2, 1} << true;
        QTest::newRow("10 frames, ← from 0") << QList<int>{10} << 0 << "L" << QList<int>{9} << true;
        QTest::newRow("1 frame") << QList<int>{1} << 0 << "RLR" << QList<int>{0, 0, 0} << true;
        // The index is stepped before the wrap: 8 and 6 both lie outside 5 frames.
        QTest::newRow("7 on a newly selected 5-frame memory, →")
            << QList<int>{10, 5} << 7 << "R" << QList<int>{0} << true;
        QTest::newRow("7 on a newly selected 5-frame memory, ←")
            << QList<int>{10, 5} << 7 << "L" << QList<int>{0} << true;
        // The index ends at 0, and frame 0 is already at the count of 0, so nothing is displayed.
        QTest::newRow("0 frames, →") << QList<int>{0} << 0 << "R" << QList<int>{0} << false;
    }
    void arrows() {
        QFETCH(QList<int>, memories);
        QFETCH(qint32, start);
        QFETCH(QString, clicks);
        QFETCH(QList<int>, frames);
        QFETCH(bool, displayed);
        for (int count : memories) {
            lockMemory(*rig, QString::number(count));
        }
        // Memories fill the slots from 0 upwards, so the last one locked, which is the selected
        // one, sits in slot size - 1.
        const int slot = int(memories.size()) - 1;
        // The start index goes straight into the session state, which lets a row begin at 7 on a
        // memory of only 5 frames.
        state().lDispFrame = start;
        for (qsizetype i = 0; i < clicks.size(); ++i) {
            rig->log.clear();
            clickButton(*rig, clicks[i] == QLatin1Char('L') ? "cmdDisp_0" : "cmdDisp_1");
            QCOMPARE(rig->log.calls(), displayed ? shown(slot, frames[i]) : QStringList{});
            QCOMPARE(state().lDispFrame, frames[i]);
            QCOMPARE(dispNo()->text(), QString::number(frames[i]));
        }
    }

    // The index belongs to the session and not to a memory: three steps on the first memory leave
    // 3, selecting the second row keeps it, and the next step shows frame 4 of slot 1.
    void oneIndexForAllMemories() {
        lockMemory(*rig);
        lockMemory(*rig);
        selectRow(*rig, 0);
        for (int i = 0; i < 3; ++i) {
            clickButton(*rig, "cmdDisp_1");
        }
        selectRow(*rig, 1);
        QCOMPARE(state().lDispFrame, 3);
        QCOMPARE(dispNo()->text(), QStringLiteral("3"));
        rig->log.clear();
        clickButton(*rig, "cmdDisp_1");
        QCOMPARE(rig->log.calls(), shown(1, 4));
    }

    // The step starts from the index in the state, which is 0, so the click shows frame 1 and
    // overwrites the typed 7; reading the box would have given 8.
    void typedFrameNumberIsNotRead() {
        lockMemory(*rig);
        typeInto(dispNo(), QStringLiteral("7"));
        rig->log.clear();
        clickButton(*rig, "cmdDisp_1");
        QCOMPARE(rig->log.calls(), shown(0, 1));
        QCOMPARE(dispNo()->text(), QStringLiteral("1"));
    }

    // Without a memory to step through, a click changes nothing and says nothing.
    void clickWithoutAMemory_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("button");
        // Crosses four situations with both arrow buttons, giving eight rows named like "empty
        // list, cmdDisp_0".
        for (const char* situation :
             {"empty list", "no row selected", "handle in no slot", "row text not a number"}) {
            for (const char* button : {"cmdDisp_0", "cmdDisp_1"}) {
                QTest::addRow("%s, %s", situation, button) << situation << button;
            }
        }
    }
    void clickWithoutAMemory() {
        QFETCH(QString, situation);
        QFETCH(QString, button);
        lockMemory(*rig);
        // Moves the index to 3 first, so that a step to 2 or 4 or a reset to 0 would be noticed
        // below.
        for (int i = 0; i < 3; ++i) {
            clickButton(*rig, "cmdDisp_1");
        }
        if (situation == QLatin1String("empty list")) {
            rightClickList(*rig, rowCentre(imageList(*rig), 0));  // unlocks the only memory
            QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(100));
            QCOMPARE(imageList(*rig)->topLevelItemCount(), 0);
        } else if (situation == QLatin1String("no row selected")) {
            QTest::mouseClick(imageList(*rig)->viewport(), Qt::LeftButton, {}, belowTheRows(*rig));
            QVERIFY(selectedRowTexts(*rig).isEmpty());
        } else if (situation == QLatin1String("handle in no slot")) {
            // Column 0 holds the handle as text. 999 is a valid number that matches no slot, while
            // the "x" of the last case cannot be converted at all.
            imageList(*rig)->topLevelItem(0)->setText(0, QStringLiteral("999"));
        } else {
            imageList(*rig)->topLevelItem(0)->setText(0, QStringLiteral("x"));
        }
        rig->log.clear();
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the call.
        clickButton(*rig, button.toLatin1().constData());
        QVERIFY(rig->log.calls().isEmpty());
        QCOMPARE(state().lDispFrame, 3);
        QCOMPARE(dispNo()->text(), QStringLiteral("3"));
    }

    // The box shows the frame that was asked for; the next click goes on from it.
    void failingDisplayOnAClick() {
        lockMemory(*rig);
        clickButton(*rig, "cmdDisp_1");
        clickButton(*rig, "cmdDisp_1");
        // The third click asks for frame 3. The index and the box move on despite the failure, and
        // the memory is left on frame 3 because it is not set back.
        rig->display->failures().fail(QStringLiteral("Display"), 6);
        rig->log.clear();
        clickButton(*rig, "cmdDisp_1");
        QCOMPARE(rig->log.calls(), (QStringList{"mem0.CurrentFrame=3", "Display(mem0@3)"}));
        QCOMPARE(state().lDispFrame, 3);
        QCOMPARE(dispNo()->text(), QStringLiteral("3"));
        QCOMPARE(rig->memory(0)->CurrentFrame(), 3);

        rig->display->failures().clearAll();
        rig->log.clear();
        clickButton(*rig, "cmdDisp_1");
        QCOMPARE(rig->log.calls(), shown(0, 4));
        QCOMPARE(dispNo()->text(), QStringLiteral("4"));
    }

  private:
    // These return references to the window's own table and state, so a value written by a test is
    // the one the click handlers work with.
    SlotTable& table() { return rig->window->tImgInfo(); }
    SessionState& state() { return rig->window->state(); }
    QLineEdit* dispNo() { return rig->find<QLineEdit>("txtDispNo"); }

    // A DisplayFrame over the window's own display, memories, table and controls.
    FrameDisplay displayer() {
        return FrameDisplay(*rig->display, rig->window->objImageMemory(), table(), state(),
                            *imageList(*rig), *dispNo());
    }
};

QTEST_MAIN(TestFrameDisplay)
#include "tst_framedisplay.moc"
