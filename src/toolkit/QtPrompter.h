#pragma once

#include "toolkit/MessageBox.h"

#include <QPointer>
#include <QWidget>

// The real prompter: a modal box over the window that shows it, the modal dialog that is up
// (the dialogs' own boxes) or else the given parent (the main window's).
class QtPrompter : public Prompter {
  public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    MsgAnswer show(const Message& message) override;

  private:
    QPointer<QWidget> parent_;
};
