/*
 * Turns mouse and key input on the list into calls of one stored handler, and offers free
 * functions that add, read and remove rows. The handle travels as text: AddImageListItem writes it
 * into column 0 and selects the row, and selectedHandle parses it back from the selected row. The
 * row functions change only the widget, so the caller has to keep the slot table in step with it.
 */
#include "slots/ImageList.h"

#include "toolkit/Conversions.h"
#include "toolkit/Failure.h"
#include "toolkit/RaisedError.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

ImageListView::ImageListView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Handle"), QStringLiteral("Num"), QStringLiteral("Info")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ImageListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes with the event first, because the handler may delete the very row it
    // concerns.
    QTreeWidget::mouseReleaseEvent(event);
    runMouseUp(event->button());
}

void ImageListView::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so that Delete on the numeric keypad counts as the plain key;
    // Shift+Delete keeps its modifier and goes to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Menu) &&
        modifiers == Qt::NoModifier) {
        event->accept();
        // Repeats of a held key are swallowed, so one long press runs the handling once and can't
        // go on to another row.
        if (!event->isAutoRepeat()) {
            runMouseUp(Qt::RightButton);
        }
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// The context-menu key has run the release handling as a key already; the window system's
// context-menu request that follows it asks nothing more. A right-click's request is the
// mouse release's, which runs it.
void ImageListView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        QTreeWidget::contextMenuEvent(event);
        return;
    }
    event->accept();
}

void ImageListView::runMouseUp(Qt::MouseButton button) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (!mouseUpHandler_) {
        return;
    }
    // The release handling has its own error path; nothing may reach the event loop.
    endOnFailure([&] { mouseUpHandler_(button); });
}

void AddImageListItem(QTreeWidget& list, const SlotTable& table, qint64 slot) {
    const ImgInfo& info = table(slot);
    if (info.bLocked == kFalse) {
        return;
    }
    auto* row = new QTreeWidgetItem(&list);
    row->setText(0, Conv::decimalText(info.lHandle));
    row->setText(1, Conv::decimalText(info.lImageNum));
    row->setText(2, QStringLiteral("(%1,%2,%3)")
                        .arg(Conv::decimalText(info.lInfo1), Conv::decimalText(info.lInfo2),
                             Conv::decimalText(info.lInfo3)));
    // In single selection mode this also selects the new row, so a Delete key pressed next acts on
    // the memory just added.
    list.setCurrentItem(row);
}

namespace {
QTreeWidgetItem* selectedRow(const QTreeWidget& list) {
    const QList<QTreeWidgetItem*> rows = list.selectedItems();
    if (rows.isEmpty()) {
        throw MissingObjectError(QStringLiteral("lsvImageData.SelectedItem"));
    }
    return rows.first();
}
}  // namespace

QString selectedRowText(const QTreeWidget& list) {
    return selectedRow(list)->text(0);
}

qint32 selectedHandle(const QTreeWidget& list) {
    return Conv::toInt32(selectedRowText(list));
}

void removeSelectedRow(QTreeWidget& list) {
    QTreeWidgetItem* row = selectedRow(list);
    // takeTopLevelItem detaches the row and hands over its ownership, so it has to be deleted
    // here.
    delete list.takeTopLevelItem(list.indexOfTopLevelItem(row));
}
