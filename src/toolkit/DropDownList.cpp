#include "toolkit/DropDownList.h"

#include "toolkit/Failure.h"

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this](int) {
        if (!clickHandler_) {
            return;
        }
        endOnFailure([&] { clickHandler_(); },
                     [&](const RaisedError& failure) {
                         if (errorHandler_) {
                             errorHandler_(failure);
                         }
                     });
    });
}

void DropDownList::setListIndex(int index) {
    if (index < -1 || index >= count()) {
        throw OutOfRangeError(index, -1, count() - 1);
    }
    setCurrentIndex(index);
    if (index >= 0 && clickHandler_) {
        clickHandler_();
    }
}

void DropDownList::clearEntries() {
    clear();
}

void DropDownList::addEntry(const QString& text) {
    // The first entry added to an empty combo box becomes selected in Qt; the list keeps no
    // selection until one is made.
    const int before = currentIndex();
    addItem(text);
    if (before == -1) {
        setCurrentIndex(-1);
    }
}
