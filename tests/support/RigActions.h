#pragma once

#include "MainRig.h"
#include "WindowRig.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

// What the operator does with the window's controls, as real input events, on either rig.

inline QTreeWidget* imageList(const WindowRig& rig) {
    return rig.find<QTreeWidget>("lsvImageData");
}

// Replaces the text of a text box by typing.
inline void typeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

inline void clickButton(const WindowRig& rig, const char* name) {
    QTest::mouseClick(rig.find(name), Qt::LeftButton);
}

// Types the frame count and presses ImageLock.
inline void lockMemory(const WindowRig& rig, const QString& frames = QStringLiteral("10")) {
    typeInto(rig.find<QLineEdit>("txtImageNum"), frames);
    clickButton(rig, "cmdImageLock");
}

// Types the number of frames to capture and presses the start button.
inline void startRun(const WindowRig& rig, const QString& frames) {
    typeInto(rig.find<QLineEdit>("txtNum"), frames);
    clickButton(rig, "cmdContinuousGrabEx");
}

// A continuous run is going on: from its start until the window has seen it end.
inline bool running(const WindowRig& rig) {
    return rig.window->state().bContinuous != kFalse;
}

// Locks a memory of 10 frames and starts a run of 100 with the start button; the fake board
// reads active throughout, so the run goes on until something stops it.
inline void startContinuousRun(const MainRig& rig) {
    rig.video->grabActive = 1;
    lockMemory(rig);
    startRun(rig, QStringLiteral("100"));
}

// The centre of a row, in the coordinates of the list's viewport (scrolled into view first).
inline QPoint rowCentre(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->scrollToItem(item);
    return list->visualItemRect(item).center();
}

// A left-button click on a row: the operator selects it.
inline void selectRow(const WindowRig& rig, int row) {
    QTreeWidget* list = imageList(rig);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, row));
}

// The "Handle" column of every row, top to bottom.
inline QStringList handleColumn(const WindowRig& rig) {
    QStringList texts;
    QTreeWidget* list = imageList(rig);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        texts << list->topLevelItem(i)->text(0);
    }
    return texts;
}

// Every row's three columns joined by blanks, such as "1 10 (640,480,8)", top to bottom.
inline QStringList listedRows(const WindowRig& rig) {
    QStringList texts;
    QTreeWidget* list = imageList(rig);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        texts << item->text(0) + ' ' + item->text(1) + ' ' + item->text(2);
    }
    return texts;
}

// The selected row's three columns, or nothing when no row is selected.
inline QStringList selectedRowTexts(const WindowRig& rig) {
    const QList<QTreeWidgetItem*> rows = imageList(rig)->selectedItems();
    if (rows.isEmpty()) {
        return {};
    }
    return {rows.first()->text(0), rows.first()->text(1), rows.first()->text(2)};
}

// A right-button click at a point of the list's viewport; the release runs the unlock.
inline void rightClickList(const WindowRig& rig, QPoint at) {
    QTest::mouseClick(imageList(rig)->viewport(), Qt::RightButton, {}, at);
}

// A point of the viewport below the last row, where a press selects nothing.
inline QPoint belowTheRows(const WindowRig& rig) {
    QTreeWidget* list = imageList(rig);
    const int count = list->topLevelItemCount();
    const int top = count ? list->visualItemRect(list->topLevelItem(count - 1)).bottom() + 1 : 0;
    return QPoint(5, (top + list->viewport()->height()) / 2);
}

// Readable values in failure reports.
inline char* toString(const Message& m) {
    return QTest::toString(QStringLiteral("Message{%1, icon %2, buttons %3, title \"%4\"}")
                               .arg(m.text)
                               .arg(m.icon == MsgIcon::Warning ? "Warning" : "None")
                               .arg(m.buttons == MsgButtons::OkCancel ? "OkCancel" : "Ok")
                               .arg(m.title));
}

inline char* toString(const ImgInfo& i) {
    return QTest::toString(QStringLiteral("ImgInfo{%1, %2, %3, %4, %5, %6, %7}")
                               .arg(i.bLocked)
                               .arg(i.lHandle)
                               .arg(i.lImageNum)
                               .arg(i.lInfo1)
                               .arg(i.lInfo2)
                               .arg(i.lInfo3)
                               .arg(i.lInfo4));
}
