#pragma once

class QLabel;
class QWidget;

// Names for assistive technology: a control reads as the text of the label beside it, so that a
// screen reader announces 取り込み枚数 for the frame count's box instead of nothing. Buttons and
// check boxes read their captions and frames their titles without help.
namespace AccessibleNames {

// `control` takes the label's text as its name, and the label becomes its buddy.
void nameByLabel(QLabel& label, QWidget& control);

}  // namespace AccessibleNames
