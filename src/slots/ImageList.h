#pragma once

#include "slots/SlotTable.h"

#include <QTreeWidget>
#include <functional>

// The image list lsvImageData: a report view with the columns "Handle", "Num" and "Info", one
// row per locked memory. A mouse-button release over its rows runs the release handling with
// the released button. The Delete key and the context-menu key run it as the right button's
// release, so a memory can be unlocked from the keyboard with the same question.
class ImageListView : public QTreeWidget {
    Q_OBJECT
  public:
    explicit ImageListView(QWidget* parent = nullptr);

    void setMouseUpHandler(std::function<void(Qt::MouseButton)> handler) {
        mouseUpHandler_ = std::move(handler);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void runMouseUp(Qt::MouseButton button);

    std::function<void(Qt::MouseButton)> mouseUpHandler_;
};

// Appends the row of a taken slot (handle, frame count, "(info1,info2,info3)") and selects it;
// a free slot adds nothing. Raises OutOfRangeError for a slot outside 0 to 16.
void AddImageListItem(QTreeWidget& list, const SlotTable& table, qint64 slot);

// The selected-row lookup, first two steps: the text of the selected row's "Handle" column
// (MissingObjectError when no row is selected) converted to a 32-bit integer (ConversionError).
QString selectedRowText(const QTreeWidget& list);
qint32 selectedHandle(const QTreeWidget& list);

// Removes the selected row, by its position in the list; no row selected raises
// MissingObjectError.
void removeSelectedRow(QTreeWidget& list);
