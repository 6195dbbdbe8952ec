#pragma once

class QComboBox;
class QLabel;
class QWidget;

// Names for assistive technology: a control reads as the text of the label beside it, so that a
// screen reader announces 取り込み枚数 for the frame count's box instead of nothing. Buttons and
// check boxes read their captions and frames their titles without help.
namespace AccessibleNames {

// `control` takes the label's text as its name, and the label becomes its buddy.
void nameByLabel(QLabel& label, QWidget& control);

// readAsFrame and readAsNamedList replace an interface Qt has made already; call them before the
// widget is shown, so that no screen reader has met the old one.

// The top-level window reads as a frame (a window with a title bar and its title as its name);
// Qt reads a plain top-level widget as a client area.
void readAsFrame(QWidget& window);

// The drop-down list reads as its accessible name, with its shown entry as its description; Qt
// on Linux reads a drop-down list as its shown entry, which for a list without a label beside it
// says what is chosen and never what the list is for.
void readAsNamedList(QComboBox& list);

}  // namespace AccessibleNames
