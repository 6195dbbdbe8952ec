#pragma once

#include <QComboBox>
#include <functional>

// A drop-down list whose click handling runs for the operator's choice of an entry and for a
// selection made in code with setListIndex, exactly alike.
class DropDownList : public QComboBox {
    Q_OBJECT
  public:
    explicit DropDownList(QWidget* parent = nullptr);

    void setClickHandler(std::function<void()> handler) { clickHandler_ = std::move(handler); }

    // The selected index, -1 when no entry is selected.
    int listIndex() const { return currentIndex(); }
    // Selects entry `index` (-1 clears the selection) and runs the click handling; an index
    // outside the entries raises OutOfRangeError and changes nothing.
    void setListIndex(int index);
    void clearEntries();
    void addEntry(const QString& text);

  private:
    std::function<void()> clickHandler_;
};
