/*
 * Checks the slot table, the memory table and the image list directly, without a window or a
 * device. One test class covers searching, resetting and the index range of the tables; the other
 * fills a list from slots and reads, removes and clicks its rows. Each test builds its own tables
 * and lists, so none depends on another. The slot table accepts the indexes 0 to 16, but its
 * searches stop at 15.
 */
#include "slots/ImageList.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SlotTable.h"
#include "toolkit/RaisedError.h"

#include <QTest>

namespace {
// Sets the two fields the searches look at, the flag and the handle; the other fields keep their
// defaults.
void take(SlotTable& table, int slot, qint32 handle) {
    table(slot).bLocked = kTrue;
    table(slot).lHandle = handle;
}
}  // namespace

class TestSlotTable : public QObject {
    Q_OBJECT
  private slots:
    void freshTable() {
        SlotTable table;
        QCOMPARE(table.FindFreeSlot(), 0);
        // Handle 0 is among those not found: a free slot holds -1 and not 0, so a real handle 0
        // could not be confused with a free slot.
        for (qint32 handle : {0, 1, 7, 2147483647}) {
            QCOMPARE(table.FindSlotByHandle(handle), -1);
        }
        // Free slots hold the handle -1, so it is "found" in the highest free slot.
        QCOMPARE(table.FindSlotByHandle(-1), 15);
    }

    void findFreeSlot_data() {
        QTest::addColumn<QList<int>>("taken");
        QTest::addColumn<int>("expected");
        QTest::newRow("none") << QList<int>{} << 0;
        QTest::newRow("0 taken") << QList<int>{0} << 1;
        // The gap at 1 counts, not the number of taken slots, which would give 2.
        QTest::newRow("0 and 2 taken") << QList<int>{0, 2} << 1;
        // A lambda called on the spot builds the list 0 to 14, leaving 15 as the last slot the
        // search may return.
        QTest::newRow("0 to 14 taken") << [] {
            QList<int> l;
            for (int i = 0; i < 15; ++i)
                l << i;
            return l;
        }() << 15;
        // Entry 16 is still free here, yet the answer is -1, which stands for "no free slot".
        QTest::newRow("all 16 taken") << [] {
            QList<int> l;
            for (int i = 0; i < 16; ++i)
                l << i;
            return l;
        }() << -1;
    }
    void findFreeSlot() {
        QFETCH(QList<int>, taken);
        QFETCH(int, expected);
        SlotTable table;
        for (int slot : taken) {
            take(table, slot, 100 + slot);
        }
        // Slot 16 is never handed out, free or not.
        QCOMPARE(table.FindFreeSlot(), expected);
    }

    void anyNonzeroFlagCountsAsTaken() {
        SlotTable table;
        // The search must test the flag for nonzero; a comparison with kTrue is not enough.
        table(0).bLocked = 1;
        QCOMPARE(table.FindFreeSlot(), 1);
    }

    void freedSlotIsReused() {
        SlotTable table;
        take(table, 0, 1);
        take(table, 1, 2);
        take(table, 2, 3);
        // Resetting a slot is what frees it: the search goes back to 1 although 2 is still taken.
        table.fnInitImgInfo(1);
        QCOMPARE(table.FindFreeSlot(), 1);
    }

    void duplicateHandlesYieldTheHigherSlot() {
        SlotTable table;
        take(table, 3, 42);
        take(table, 9, 42);
        // With 42 in slots 3 and 9 the higher one is returned. The same rule makes the search for
        // -1 in a fresh table end at 15.
        QCOMPARE(table.FindSlotByHandle(42), 9);
        take(table, 16, 43);  // slot 16 is never scanned
        QCOMPARE(table.FindSlotByHandle(43), -1);
    }

    void initResetsEveryField() {
        SlotTable table;
        // Each field gets a value other than its default, so a field that the reset left out would
        // show.
        table(4) = ImgInfo{kTrue, 12, 10, 640, 480, 8, 307200};
        table.fnInitImgInfo(4);
        QCOMPARE(table(4), ImgInfo{});
        QCOMPARE(table(4).lHandle, -1);
    }

    void initRange_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("raises");
        QTest::newRow("-1") << -1 << true;
        QTest::newRow("0") << 0 << false;
        // Entry 16 may be reset like the others although the searches pass it by; 17 is the first
        // index too high.
        QTest::newRow("16") << 16 << false;
        QTest::newRow("17") << 17 << true;
    }
    void initRange() {
        QFETCH(int, slot);
        QFETCH(bool, raises);
        SlotTable table;
        // Handles 1 to 16 differ from each other and from the -1 of a reset slot, so the check at
        // the end can tell exactly which slot changed.
        for (int i = 0; i < 16; ++i) {
            take(table, i, i + 1);
        }
        bool raised = false;
        // Caught by hand because some rows expect no error, and where one is raised its number and
        // description are checked too.
        try {
            table.fnInitImgInfo(slot);
        } catch (const OutOfRangeError& e) {
            raised = true;
            QCOMPARE(e.number(), OutOfRangeError::kNumber);
            QVERIFY(!e.description().isEmpty());
        }
        QCOMPARE(raised, raises);
        // Slots 0 to 15 are untouched unless the reset was for one of them.
        for (int i = 0; i < 16; ++i) {
            // For slot 4 the handle at 4 becomes -1 and the others stay i + 1. For -1, 16 and 17
            // no i matches, so all sixteen must be unchanged.
            QCOMPARE(table(i).lHandle, i == slot ? -1 : i + 1);
        }
    }

    void memoryTableRange() {
        ImageMemoryTable table;
        QVERIFY_THROWS_EXCEPTION(OutOfRangeError, table(17));
        QVERIFY_THROWS_EXCEPTION(OutOfRangeError, table(-1));
        // Two different errors: 16 is a valid index without an object behind it, while 17 and -1
        // lie outside the table. isEmpty(16) answers without raising.
        QVERIFY_THROWS_EXCEPTION(MissingObjectError, table(16));
        QVERIFY(table.isEmpty(16));
    }
};

class TestImageList : public QObject {
    Q_OBJECT
  private slots:
    void addShowsHandleCountAndInfo() {
        ImageListView list;
        SlotTable table;
        // Slot 2, handle 5 and 10 frames are all different, so a row showing the slot number would
        // be noticed. The fourth info value, 99, does not appear in the row.
        table(2) = ImgInfo{kTrue, 5, 10, 12, -3, 0, 99};
        AddImageListItem(list, table, 2);
        QCOMPARE(list.topLevelItemCount(), 1);
        QTreeWidgetItem* row = list.topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("5"));
        QCOMPARE(row->text(1), QStringLiteral("10"));
        QCOMPARE(row->text(2), QStringLiteral("(12,-3,0)"));
        QCOMPARE(list.selectedItems(), QList<QTreeWidgetItem*>{row});
        // selectedHandle turns the text of the first column back into a number, "5" into 5.
        QCOMPARE(selectedHandle(list), 5);
    }

    void eachNewRowIsSelected() {
        ImageListView list;
        SlotTable table;
        for (int slot = 0; slot < 3; ++slot) {
            table(slot) = ImgInfo{kTrue, slot + 1, 1, 0, 0, 0, 0};
            AddImageListItem(list, table, slot);
            // Checked within the loop, since each added row must take the selection over from the
            // one before.
            QCOMPARE(selectedRowText(list), QString::number(slot + 1));
        }
        QCOMPARE(list.topLevelItemCount(), 3);
        QCOMPARE(list.topLevelItem(2)->text(0), QStringLiteral("3"));
    }

    void freeSlotAddsNothing() {
        ImageListView list;
        SlotTable table;
        table(0) = ImgInfo{kTrue, 1, 1, 0, 0, 0, 0};
        AddImageListItem(list, table, 0);
        // Slot 1 is free, so the call returns without a row and without an error, and the
        // selection stays on the first row.
        AddImageListItem(list, table, 1);
        QCOMPARE(list.topLevelItemCount(), 1);
        QCOMPARE(selectedRowText(list), QStringLiteral("1"));
    }

    void outOfRangeSlotAddsNothing() {
        ImageListView list;
        SlotTable table;
        // The bad index raises before a row is created, so the list is not left with an empty one.
        QVERIFY_THROWS_EXCEPTION(OutOfRangeError, AddImageListItem(list, table, 17));
        QCOMPARE(list.topLevelItemCount(), 0);
    }

    void lookupWithoutSelection() {
        ImageListView list;
        QVERIFY_THROWS_EXCEPTION(MissingObjectError, selectedRowText(list));
        // The list becomes the parent and deletes the row later. Creating a row this way does not
        // select it, so the lookup still raises until setCurrentItem is called.
        auto* row = new QTreeWidgetItem(&list, QStringList{QStringLiteral("7")});
        QVERIFY_THROWS_EXCEPTION(MissingObjectError, selectedHandle(list));
        list.setCurrentItem(row);
        QCOMPARE(selectedHandle(list), 7);
        // The whole text must be a number; the 7 after the x is not picked out.
        row->setText(0, QStringLiteral("x7"));
        QVERIFY_THROWS_EXCEPTION(ConversionError, selectedHandle(list));
    }

    void removeSelectedRowByPosition() {
        ImageListView list;
        SlotTable table;
        for (int slot = 0; slot < 3; ++slot) {
            table(slot) = ImgInfo{kTrue, 10 + slot, 1, 0, 0, 0, 0};
            AddImageListItem(list, table, slot);
        }
        // The middle of three rows is chosen, so removing the first or the last by mistake leaves
        // the wrong handles: 10 and 12 must remain.
        list.setCurrentItem(list.topLevelItem(1));
        removeSelectedRow(list);
        QCOMPARE(list.topLevelItemCount(), 2);
        QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("10"));
        QCOMPARE(list.topLevelItem(1)->text(0), QStringLiteral("12"));
    }

    void rightReleaseReachesTheHandler() {
        ImageListView list;
        list.resize(200, 100);
        // The list is given a size and shown so that the click at (10, 10) lands inside its
        // viewport.
        list.show();
        QList<Qt::MouseButton> released;
        list.setMouseUpHandler([&](Qt::MouseButton b) { released << b; });
        QTest::mouseClick(list.viewport(), Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        // The handler hears of the left button as well, in the order of the clicks; choosing the
        // right one is left to the handler.
        QCOMPARE(released, (QList<Qt::MouseButton>{Qt::RightButton, Qt::LeftButton}));
    }
};

// Written by hand because QTEST_MAIN runs a single test class and there are two. The application
// object comes first, since the list tests create widgets.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestSlotTable t;
        // qExec returns 0 on success, and combining the results with |= keeps a failure of the
        // first class from being hidden by a pass of the second.
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestImageList t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_slottable.moc"
