#pragma once

#include "toolkit/MessageBox.h"

class QWidget;

// The real prompter: a modal box over the given parent.
class QtPrompter : public Prompter {
  public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    MsgAnswer show(const Message& message) override;

  private:
    QWidget* parent_;
};
