#pragma once

class QAbstractButton;
class QWidget;

// What the operator does with the keyboard alone.
namespace Keyboard {

// Enter (or the keypad's Enter) on the focused button presses it, as Space does, whether or not
// the button is a dialog's default: a window of plain buttons otherwise ignores Enter. A held
// key presses it once.
void pressOnEnter(QAbstractButton& button);

// The controls of `frame` that do not lie wholly inside it (the frame clips them, so the
// operator cannot see them) leave the Tab chain; they stay what they were otherwise.
void skipClipped(QWidget& frame);

}  // namespace Keyboard
