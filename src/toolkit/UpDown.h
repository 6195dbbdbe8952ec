#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

// An up-down spinner bound to a text box (its buddy): two small arrow buttons, up above down.
// The buddy stays free text; each step reads it, and when it holds an integer (digits with an
// optional sign, blanks around) steps from that number, otherwise from the spinner's own last
// position. Steps are 1, clamped to [minimum, maximum] without wrapping, and written back into
// the buddy as decimal text. Holding a button repeats the step; the Up and Down keys step while
// the buddy has the focus.
class UpDown : public QWidget {
    Q_OBJECT

  public:
    // The buddy's text is set to the initial value (clamped to the range). A reversed range is
    // taken in order.
    UpDown(QLineEdit* buddy, int minimum, int maximum, int value, QWidget* parent = nullptr);

    int value() const { return value_; }
    // Clamps, moves the position and writes the buddy.
    void setValue(int value);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setRange(int minimum, int maximum);
    QLineEdit* buddy() const { return buddy_; }

    void stepUp() { step(+1); }
    void stepDown() { step(-1); }

    // Named "<objectName>_up" and "<objectName>_down", following the spinner's own name.
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    // For assistive technology: the spinner reads `name` (its buddy's), the arrows `name`
    // followed by " 上" and " 下", so each tells which number it steps.
    void setAccessibleNames(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The buddy's text as an integer when it is one: ASCII digits with an optional sign and
    // blanks around. Sets *ok.
    static qint64 parseBuddyText(const QString& text, bool* ok);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void step(int delta);
    void nameButtons();

    QPointer<QLineEdit> buddy_;
    QToolButton* up_;
    QToolButton* down_;
    int minimum_;
    int maximum_;
    int value_;
};
