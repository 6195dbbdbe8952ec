#pragma once

#include "toolkit/RaisedError.h"

#include <QComboBox>
#include <functional>

// A drop-down list whose click handling runs for the operator's choice of an entry and for a
// selection made in code with setListIndex, exactly alike. The click handling may raise: a
// failure of the operator's choice goes to the error handler, a failure of a selection made in
// code to the code that selected.
class DropDownList : public QComboBox {
    Q_OBJECT
  public:
    explicit DropDownList(QWidget* parent = nullptr);

    void setClickHandler(std::function<void()> handler) { clickHandler_ = std::move(handler); }
    // Receives the failures of the click handling when the operator's choice ran it; nothing
    // escapes into the event loop.
    void setErrorHandler(std::function<void(const RaisedError&)> handler) {
        errorHandler_ = std::move(handler);
    }

    // The selected index, -1 when no entry is selected.
    int listIndex() const { return currentIndex(); }
    // Selects entry `index` and runs the click handling, whose failure propagates with the entry
    // selected. -1 clears the selection and runs nothing: no entry was chosen. An index outside
    // the entries raises OutOfRangeError and changes nothing.
    void setListIndex(int index);
    void clearEntries();
    void addEntry(const QString& text);

  private:
    std::function<void()> clickHandler_;
    std::function<void(const RaisedError&)> errorHandler_;
};
