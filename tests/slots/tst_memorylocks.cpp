/*
 * Checks how image memories are locked into numbered slots and unlocked again from the list. A
 * lock takes the lowest free slot, writes the frame count, reads four info values, asks the device
 * for a handle and adds a row; a right click on a selected row asks first and then undoes this.
 * After an action the tests compare the device log, the slot table and the list, which must stay
 * in step except where a failure leaves a slot taken without a row. Handles start at 100 in each
 * test, so on a fresh rig without failures slot i gets handle 100 + i.
 */
#include "MainRig.h"
#include "RigActions.h"

#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QTest>
#include <climits>

namespace {
// Lies far from the answers the rows use, among them 0 and negative codes, so it can stand for
// "leave GetLastError alone".
constexpr int kNoOverride = INT_MIN;

// The slot expected after a successful lock. The defaults are the four info values the rig's
// memories report unless a test changes them.
ImgInfo complete(qint32 handle, qint32 frames, qint32 i1 = 640, qint32 i2 = 480, qint32 i3 = 8,
                 qint32 i4 = 307200) {
    return ImgInfo{kTrue, handle, frames, i1, i2, i3, i4};
}

// The log of one lock in its fixed order: the frame count is written before the info values are
// read, and the device is asked last. For slot 0 and 12 frames it starts with "mem0.FrameCount=12"
// and ends with "LockImageMemory(mem0)".
QStringList lockCalls(int slot, qint32 frames) {
    const QString m = QStringLiteral("mem%1").arg(slot);
    return {QStringLiteral("%1.FrameCount=%2").arg(m).arg(frames),
            m + ".InfoValue1",
            m + ".InfoValue2",
            m + ".InfoValue3",
            m + ".InfoValue4",
            QStringLiteral("LockImageMemory(%1)").arg(m)};
}
}  // namespace

class TestMemoryLocks : public OpenedRigTest {
    Q_OBJECT
  private slots:
    // Qt Test runs init before each test function and each data row. It takes the place of the
    // base class's init, so it has to call that one first: the rig must exist before its device is
    // set up.
    void init() {
        OpenedRigTest::init();
        rig->video->nextHandle = 100;
    }

    void sixteenLocksThenTheLimit() {
        // Slot 5's memory reports its own values, so each row must come from its own slot.
        rig->memory(5)->info[0] = 12;
        // A negative value and a zero show that info values are stored and listed as they come,
        // without a check.
        rig->memory(5)->info[1] = -3;
        rig->memory(5)->info[2] = 0;
        rig->memory(5)->info[3] = 77;
        // Round i locks with i + 1 frames. Round 5 therefore expects handle 105, 6 frames and the
        // changed values; round 6 expects 106, 7 and the defaults again.
        for (int i = 0; i < 16; ++i) {
            lockMemory(*rig, QString::number(i + 1));
            const ImgInfo expected =
                i == 5 ? complete(105, 6, 12, -3, 0, 77) : complete(100 + i, i + 1);
            QCOMPARE(table()(i), expected);
            QCOMPARE(list()->topLevelItemCount(), i + 1);
            // The row shows three of the four info values; the fourth, 77 here, is checked through
            // the table.
            const QString info =
                i == 5 ? QStringLiteral("(12,-3,0)") : QStringLiteral("(640,480,8)");
            QCOMPARE(selectedRowTexts(*rig),
                     (QStringList{QString::number(100 + i), QString::number(i + 1), info}));
            // Each new row becomes the current one, so a right click straight after a lock
            // concerns the newest memory.
            QCOMPARE(list()->indexOfTopLevelItem(list()->currentItem()), i);
            QCOMPARE(rig->memory(i)->FrameCount(), i + 1);
        }

        // The seventeenth lock stops before it reaches the device: the log holds nothing but the
        // message box, not even GetLastError.
        rig->log.clear();
        lockMemory(*rig, QStringLiteral("3"));
        QCOMPARE(rig->prompter->take(), Messages::allSlotsTaken());
        QCOMPARE(rig->log.calls(), QStringList{msgBoxCall(Messages::allSlotsTaken())});
        QCOMPARE(list()->topLevelItemCount(), 16);
        // The refused lock leaves the last good one selected and its slot unchanged.
        QCOMPARE(selectedRowTexts(*rig), (QStringList{"115", "16", "(640,480,8)"}));
        QCOMPARE(table()(15), complete(115, 16));
    }

    void oneLockCallsInOrder() {
        lockMemory(*rig, QStringLiteral("12"));
        // "LockImageMemory(mem0)" without ",objects": the three reserved references are empty.
        QCOMPARE(rig->log.calls(), lockCalls(0, 12));
        QCOMPARE(table()(0), complete(100, 12));
        // The table has an entry 16 beyond the sixteen slots in use; a lock must leave it at its
        // defaults.
        QCOMPARE(table()(16), ImgInfo{});
    }

    void acceptedFrameCounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint32>("frames");
        QTest::newRow("blanks around") << " 12 " << 12;
        // Ties go to the even neighbour, so 2.5 goes down to 2 and 3.5 goes up to 4.
        QTest::newRow("half to even, down") << "2.5" << 2;
        QTest::newRow("half to even, up") << "3.5" << 4;
        // The window sets no lower limit: 0 and -3 are passed to the memory as typed.
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("largest") << "2147483647" << 2147483647;
    }
    void acceptedFrameCounts() {
        QFETCH(QString, text);
        QFETCH(qint32, frames);
        lockMemory(*rig, text);
        // The converted number is what reaches the memory, the slot and the row: " 12 " is logged
        // as "mem0.FrameCount=12".
        QCOMPARE(rig->log.calls(), lockCalls(0, frames));
        QCOMPARE(table()(0), complete(100, frames));
        QCOMPARE(selectedRowTexts(*rig),
                 (QStringList{"100", QString::number(frames), "(640,480,8)"}));
    }

    // Each failure stops the lock where it happens and leaves what was done before it.
    void failedLock_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failing");  // a member of mem0, or an operation of the device
        QTest::addColumn<qint32>("code");
        QTest::addColumn<int>("reported");  // what GetLastError answers, unless kNoOverride
        QTest::addColumn<Message>("message");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<ImgInfo>("slotAfter");
        QTest::addColumn<qint32>("frameCountAfter");
        // The slot the following lock must take: 0 if the failure came before slot 0 was marked as
        // taken, 1 if it came after.
        QTest::addColumn<int>("nextSlot");

        // The expected text comes from ConversionError itself, so the rows need not repeat its
        // wording. The 5 must match the "reported" column of the rows that use this helper.
        const auto conversion = [](const QString& text) {
            return Messages::lockFailed(ConversionError(text).description(), 5);
        };
        // The device's memories hold 1 frame since they were bound.
        QTest::newRow("text abc") << "abc" << QString() << 0 << 5 << conversion("abc")
                                  << QStringList{} << ImgInfo{} << 1 << 0;
        QTest::newRow("empty text")
            << "" << QString() << 0 << 5 << conversion("") << QStringList{} << ImgInfo{} << 1 << 0;
        QTest::newRow("beyond 32 bits")
            << "99999999999" << QString() << 0 << 5 << conversion("99999999999") << QStringList{}
            << ImgInfo{} << 1 << 0;
        // The memory refuses with code 4 but the message shows 21, the device's answer. The
        // refused write is logged, yet the slot stays free and the memory keeps its 1 frame, so
        // the slot is marked after the frame count was accepted.
        QTest::newRow("FrameCount refused")
            << "10"
            << "mem0.FrameCount" << 4 << 21
            << Messages::lockFailed("mem0.FrameCount failed (fake)", 21)
            << QStringList{"mem0.FrameCount=10"} << ImgInfo{} << 1 << 0;
        // A refusal of the memory itself leaves the board's code at 0: its own is shown.
        QTest::newRow("FrameCount refused, the board's code 0")
            << "10"
            << "mem0.FrameCount" << 22 << 0
            << Messages::lockFailed("mem0.FrameCount failed (fake)", 22)
            << QStringList{"mem0.FrameCount=10"} << ImgInfo{} << 1 << 0;
        // Unlike a refusal by the memory, text that cannot be converted brings no code of its own
        // to replace the 0, so the message shows 0.
        QTest::newRow("text abc, the board's code 0")
            << "abc" << QString() << 0 << 0
            << Messages::lockFailed(ConversionError("abc").description(), 0) << QStringList{}
            << ImgInfo{} << 1 << 0;
        // The slot is filled step by step: when the second value fails it is already taken, with
        // 10 frames and the first value 640, while the handle is still -1 and the other values are
        // 0. It is not released, so the next lock goes to slot 1.
        QTest::newRow("InfoValue2 fails")
            << "10"
            << "mem0.InfoValue2" << 4 << -8
            << Messages::lockFailed("mem0.InfoValue2 failed (fake)", -8)
            << QStringList{"mem0.FrameCount=10", "mem0.InfoValue1", "mem0.InfoValue2"}
            << ImgInfo{kTrue, -1, 10, 640, 0, 0, 0} << 10 << 1;
        // The device keeps the refusal's code for GetLastError.
        QTest::newRow("LockImageMemory refused")
            << "10"
            << "LockImageMemory" << 7 << kNoOverride
            << Messages::lockFailed("LockImageMemory failed (fake)", 7) << lockCalls(0, 10)
            << ImgInfo{kTrue, -1, 10, 640, 480, 8, 307200} << 10 << 1;
    }
    void failedLock() {
        QFETCH(QString, text);
        QFETCH(QString, failing);
        QFETCH(qint32, code);
        QFETCH(int, reported);
        QFETCH(Message, message);
        QFETCH(QStringList, calls);
        QFETCH(ImgInfo, slotAfter);
        QFETCH(qint32, frameCountAfter);
        QFETCH(int, nextSlot);

        // Failures of a memory's members are set on that memory, others on the device. An empty
        // name sets none, because the typed text is what fails in those rows.
        if (failing.startsWith(QStringLiteral("mem0."))) {
            rig->memory(0)->failures().fail(failing, code);
        } else if (!failing.isEmpty()) {
            rig->video->failures().fail(failing, code);
        }
        if (reported != kNoOverride) {
            rig->video->reportedLastError = reported;
        }
        lockMemory(*rig, text);
        QCOMPARE(rig->prompter->take(), message);
        // Whatever failed, the log ends the same way: GetLastError is read first, since the
        // message contains its answer.
        QCOMPARE(rig->log.calls(), calls + (QStringList{"GetLastError", msgBoxCall(message)}));
        QCOMPARE(table()(0), slotAfter);
        QCOMPARE(rig->memory(0)->FrameCount(), frameCountAfter);
        // A failed lock adds no row, even where its slot stays taken.
        QCOMPARE(list()->topLevelItemCount(), 0);

        // The next lock takes the lowest slot the failure left free.
        rig->memory(0)->failures().clearAll();
        // The failures of the memory and of the device and the preset answer are separate
        // settings; all are undone so that the second lock meets a working device.
        rig->video->failures().clearAll();
        rig->video->reportedLastError.reset();
        rig->log.clear();
        lockMemory(*rig, QStringLiteral("4"));
        QCOMPARE(rig->log.calls(), lockCalls(nextSlot, 4));
        // The handle is still 100, because the failed lock did not use one up.
        QCOMPARE(table()(nextSlot), complete(100, 4));
        QCOMPARE(handleColumn(*rig), QStringList{"100"});
        // Where slot 0 was left taken, the second lock must not overwrite the half-filled entry.
        QCOMPARE(table()(0), nextSlot == 0 ? complete(100, 4) : slotAfter);
    }

    void slotsLeftTakenCountTowardsTheLimit() {
        // Set without a count, so the failure lasts for all sixteen locks. Each one leaves its
        // slot taken, and the next attempt meets the limit although the list is empty.
        rig->video->failures().fail(QStringLiteral("LockImageMemory"), 7);
        for (int i = 0; i < 16; ++i) {
            lockMemory(*rig);
            QCOMPARE(rig->prompter->take(),
                     Messages::lockFailed("LockImageMemory failed (fake)", 7));
        }
        rig->log.clear();
        lockMemory(*rig);
        QCOMPARE(rig->prompter->take(), Messages::allSlotsTaken());
        QCOMPARE(rig->log.calls(), QStringList{msgBoxCall(Messages::allSlotsTaken())});
        QCOMPARE(list()->topLevelItemCount(), 0);
    }

    void confirmedOrCancelledUnlock_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void confirmedOrCancelledUnlock() {
        QFETCH(bool, confirm);
        lockThreeAndSelectTheMiddle();
        // The answer must be queued before the click, because the question is asked while the
        // click is being handled.
        rig->prompter->answers.push_back(confirm ? MsgAnswer::Ok : MsgAnswer::Cancel);
        rightClickList(*rig, rowCentre(list(), 1));
        QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(101));
        if (!confirm) {
            // Cancel ends the matter at the question: no device call, and slot and row stay.
            QCOMPARE(rig->log.calls(), QStringList{msgBoxCall(Messages::unlockQuestion(101))});
            QCOMPARE(table()(1), complete(101, 10));
            QCOMPARE(handleColumn(*rig), (QStringList{"100", "101", "102"}));
            return;
        }
        // The question comes before the device call, and only the entry in slot 1 is reset; its
        // neighbours keep their contents.
        QCOMPARE(rig->log.calls(), (QStringList{msgBoxCall(Messages::unlockQuestion(101)),
                                                "UnlockImageMemory(101)"}));
        QCOMPARE(table()(1), ImgInfo{});
        QCOMPARE(table()(0), complete(100, 10));
        QCOMPARE(table()(2), complete(102, 10));
        QCOMPARE(handleColumn(*rig), (QStringList{"100", "102"}));

        // The freed slot is the lowest free one again; its row goes to the end of the list.
        rig->log.clear();
        lockMemory(*rig, QStringLiteral("4"));
        // Slot number and row position part company here: the new memory sits in slot 1 but in the
        // last row. Its handle is 103, since the device counts on and does not hand out 101 again.
        QCOMPARE(rig->log.calls(), lockCalls(1, 4));
        QCOMPARE(table()(1), complete(103, 4));
        QCOMPARE(handleColumn(*rig), (QStringList{"100", "102", "103"}));
    }

    // The handler reads the selected row only: rows and slots stay, nothing is asked.
    void releasesThatDoNothing_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("situation");
        QTest::newRow("left button") << int(Qt::LeftButton) << "row selected";
        QTest::newRow("middle button") << int(Qt::MiddleButton) << "row selected";
        QTest::newRow("right, no row selected") << int(Qt::RightButton) << "no row selected";
        QTest::newRow("right, row text not a number") << int(Qt::RightButton) << "text abc";
    }
    void releasesThatDoNothing() {
        QFETCH(int, button);
        QFETCH(QString, situation);
        lockThreeAndSelectTheMiddle();
        // Starts on the selected middle row; the situations below either move the click or spoil
        // the row's text.
        QPoint at = rowCentre(list(), 1);
        if (situation == QLatin1String("no row selected")) {
            at = belowTheRows(*rig);  // a press there leaves no row selected
        } else if (situation == QLatin1String("text abc")) {
            list()->topLevelItem(1)->setText(0, QStringLiteral("abc"));
        }
        QTest::mouseClick(list()->viewport(), Qt::MouseButton(button), {}, at);
        // An empty log also means no message: text that is not a number ends the handler without a
        // report.
        QVERIFY(rig->log.calls().isEmpty());
        QCOMPARE(table()(1), complete(101, 10));
        QCOMPARE(list()->topLevelItemCount(), 3);
    }

    void rightClickOnAnEmptyList() {
        rightClickList(*rig, QPoint(5, 5));
        QVERIFY(rig->log.calls().isEmpty());
    }

    // No answer is queued here and the unlock still goes ahead, so the prompter confirms by
    // default.
    void refusedUnlockKeepsSlotAndRow() {
        lockThreeAndSelectTheMiddle();
        rig->video->failures().fail(QStringLiteral("UnlockImageMemory"), 9);
        rightClickList(*rig, rowCentre(list(), 1));
        QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(101));
        // The refusal is followed by neither GetLastError nor a message. Slot and row are kept, so
        // they still match the memory the device has not released.
        QCOMPARE(rig->log.calls(), (QStringList{msgBoxCall(Messages::unlockQuestion(101)),
                                                "UnlockImageMemory(101)"}));
        QCOMPARE(table()(1), complete(101, 10));
        QCOMPARE(handleColumn(*rig), (QStringList{"100", "101", "102"}));
    }

    void handleInNoSlotUnlocksTheDeviceMemoryOnly() {
        lockThreeAndSelectTheMiddle();
        // The handle is taken from the row's text and not from the slot table, so changing the
        // text changes what is asked about and unlocked.
        list()->topLevelItem(1)->setText(0, QStringLiteral("999"));
        rightClickList(*rig, rowCentre(list(), 1));
        QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(999));
        QCOMPARE(rig->log.calls(), (QStringList{msgBoxCall(Messages::unlockQuestion(999)),
                                                "UnlockImageMemory(999)"}));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(table()(i), complete(100 + i, 10));
        }
        // With no slot holding 999 there is nothing to reset, and the row stays in the list as
        // well.
        QCOMPARE(handleColumn(*rig), (QStringList{"100", "999", "102"}));
    }

    // The memory a running continuous acquisition fills is never unlocked, and never asked about.
    void runningAcquisitionGuard_data() {
        QTest::addColumn<Flag>("continuous");
        QTest::addColumn<qint32>("grabSlot");
        QTest::addColumn<bool>("asked");
        // The guard needs both conditions: a run in progress and the selected memory's slot being
        // the one in lGrabSlot. The other two rows each break one of them and get the question.
        QTest::newRow("running on the selected memory") << kTrue << 1 << false;
        QTest::newRow("running on another memory") << kTrue << 2 << true;
        QTest::newRow("last acquisition on it, stopped") << kFalse << 1 << true;
    }
    void runningAcquisitionGuard() {
        QFETCH(Flag, continuous);
        QFETCH(qint32, grabSlot);
        QFETCH(bool, asked);
        lockThreeAndSelectTheMiddle();
        // The state is set directly, without starting a run. Slot 1 holds handle 101, the selected
        // row.
        rig->window->state().bContinuous = continuous;
        rig->window->state().lGrabSlot = grabSlot;
        rightClickList(*rig, rowCentre(list(), 1));
        if (!asked) {
            QVERIFY(rig->log.calls().isEmpty());
            QCOMPARE(handleColumn(*rig), (QStringList{"100", "101", "102"}));
            QCOMPARE(table()(1), complete(101, 10));
            return;
        }
        QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(101));
        QCOMPARE(rig->log.calls(), (QStringList{msgBoxCall(Messages::unlockQuestion(101)),
                                                "UnlockImageMemory(101)"}));
        QCOMPARE(table()(1), ImgInfo{});
        QCOMPARE(handleColumn(*rig), (QStringList{"100", "102"}));
    }

    void anotherMemoryCanBeUnlockedDuringTheAcquisition() {
        lockThreeAndSelectTheMiddle();
        rig->window->state().bContinuous = kTrue;
        rig->window->state().lGrabSlot = 1;
        // Row 1 belongs to the memory in use, so nothing happens. The press on row 0 then moves
        // the selection there before the release is handled, which is why handle 100 is asked
        // about.
        rightClickList(*rig, rowCentre(list(), 1));
        QVERIFY(rig->log.calls().isEmpty());
        rightClickList(*rig, rowCentre(list(), 0));
        QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(100));
        QCOMPARE(rig->log.calls(), (QStringList{msgBoxCall(Messages::unlockQuestion(100)),
                                                "UnlockImageMemory(100)"}));
        QCOMPARE(table()(0), ImgInfo{});
        QCOMPARE(table()(1), complete(101, 10));
        QCOMPARE(handleColumn(*rig), (QStringList{"101", "102"}));
    }

  private:
    // Returns a reference into the window's own table, so the tests see the live slots and not a
    // copy.
    SlotTable& table() { return rig->window->tImgInfo(); }
    QTreeWidget* list() { return imageList(*rig); }

    // Slots 0, 1 and 2 hold handles 100, 101 and 102; the operator selects the second row.
    void lockThreeAndSelectTheMiddle() {
        // Called without a text, lockMemory uses 10 frames, which the expected rows and slots of
        // the callers rely on.
        for (int i = 0; i < 3; ++i) {
            lockMemory(*rig);
        }
        selectRow(*rig, 1);
        QCOMPARE(selectedRowTexts(*rig), (QStringList{"101", "10", "(640,480,8)"}));
        // Clears the calls of the three locks, so the caller's log starts with its own click.
        rig->log.clear();
    }
};

// Supplies main together with the application object, which must exist before the rig creates its
// window.
QTEST_MAIN(TestMemoryLocks)
#include "tst_memorylocks.moc"
