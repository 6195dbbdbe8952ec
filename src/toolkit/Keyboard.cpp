/*
 * Makes Enter click a button through an event filter, and takes clipped controls out of the
 * keyboard focus. Each filter is a child of its button and is deleted with it.
 */
#include "toolkit/Keyboard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace {
class EnterPresses : public QObject {
  public:
    explicit EnterPresses(QAbstractButton& button) : QObject(&button), button_(button) {
        button.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &button_ || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The keypad's Enter carries this modifier, so it is masked out; Ctrl+Enter still passes
        // through.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            modifiers != Qt::NoModifier) {
            return false;
        }
        // A repeated key or a disabled button gives no click, yet the event is consumed.
        if (!key->isAutoRepeat() && button_.isEnabled()) {
            button_.click();
        }
        return true;
    }

  private:
    QAbstractButton& button_;
};
}  // namespace

namespace Keyboard {

void pressOnEnter(QAbstractButton& button) {
    new EnterPresses(button);
}

void skipClipped(QWidget& frame) {
    // Geometry is compared as it stands now, so the controls must already be placed.
    const QRect inside = frame.rect();
    for (QWidget* control : frame.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!inside.contains(control->geometry())) {
            control->setFocusPolicy(Qt::NoFocus);
        }
    }
}

}  // namespace Keyboard
