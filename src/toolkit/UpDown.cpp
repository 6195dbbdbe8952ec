/*
 * Steps an integer held in a free text box. Arrow clicks and the buddy's Up and Down keys both end
 * in step(), which picks the starting number, clamps the result and hands it to setValue(), the
 * one place after construction that writes the text. The buddy may be absent or destroyed first,
 * hence the null checks before it is used.
 */
#include "toolkit/UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The area the spinner was laid out for next to its text box.
constexpr int kWidth = 17;
constexpr int kHeight = 18;

// Without focus of its own, an arrow leaves the caret in the text box when clicked. The 1 by 1
// minimum lets both buttons share the small height.
QToolButton* makeArrowButton(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setMinimumSize(1, 1);
    return button;
}

}  // namespace

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, int value, QWidget* parent)
    : QWidget(parent),
      buddy_(buddy),
      up_(makeArrowButton(Qt::UpArrow, this)),
      down_(makeArrowButton(Qt::DownArrow, this)),
      minimum_(qMin(minimum, maximum)),
      maximum_(qMax(minimum, maximum)),
      value_(qBound(minimum_, value, maximum_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
    connect(this, &QObject::objectNameChanged, this, &UpDown::nameButtons);
    // Names the arrows now; the connection above renames them whenever the spinner's own name
    // changes.
    nameButtons();

    if (buddy_) {
        buddy_->installEventFilter(this);
        buddy_->setText(QString::number(value_));
    }
}

void UpDown::setValue(int value) {
    value_ = qBound(minimum_, value, maximum_);
    if (buddy_) {
        buddy_->setText(QString::number(value_));
    }
}

// Moves the position into the new range but leaves the buddy's text alone; the next step or
// setValue() rewrites it.
void UpDown::setRange(int minimum, int maximum) {
    minimum_ = qMin(minimum, maximum);
    maximum_ = qMax(minimum, maximum);
    value_ = qBound(minimum_, value_, maximum_);
}

QSize UpDown::sizeHint() const {
    return QSize(kWidth, kHeight);
}

QSize UpDown::minimumSizeHint() const {
    return QSize(kWidth, kHeight);
}

qint64 UpDown::parseBuddyText(const QString& text, bool* ok) {
    *ok = false;
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        ++i;
    }
    // An empty text or a lone sign leaves *ok false, so the 0 returned is not a value.
    if (i == t.size()) {
        return 0;
    }
    for (qsizetype j = i; j < t.size(); ++j) {
        if (t.at(j) < QLatin1Char('0') || t.at(j) > QLatin1Char('9')) {
            return 0;
        }
    }
    // Too many digits for 64 bits is not a number the spinner can step from.
    return t.toLongLong(ok);
}

// With a range of 0 to 10, a typed "50" stepped up gives 51 and lands on 10; "abc" steps from
// value_ instead.
void UpDown::step(int delta) {
    if (!isEnabled()) {
        return;
    }
    qint64 from = value_;
    if (buddy_) {
        bool ok = false;
        const qint64 typed = parseBuddyText(buddy_->text(), &ok);
        if (ok) {
            from = typed;
        }
    }
    // A typed number far outside the range lands on the nearer end, never wraps.
    from =
        std::clamp<qint64>(from, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // The sum is taken in 64 bits, so a step up from the largest int is clamped instead of
    // overflowing.
    const qint64 next = std::clamp<qint64>(from + delta, minimum_, maximum_);
    setValue(static_cast<int>(next));
}

// Returning true keeps the arrow keys from the text box; other keys pass through to it.
bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the buddy also sends events while it is being destroyed, when it is no
    // longer a QLineEdit that the pointer may be read as.
    if (event->type() == QEvent::KeyPress && watched == buddy_ && isEnabled()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up) {
            stepUp();
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            stepDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::setAccessibleNames(const QString& name) {
    setAccessibleName(name);
    up_->setAccessibleName(name + QStringLiteral(" 上"));
    down_->setAccessibleName(name + QStringLiteral(" 下"));
}

void UpDown::nameButtons() {
    up_->setObjectName(objectName() + QStringLiteral("_up"));
    down_->setObjectName(objectName() + QStringLiteral("_down"));
}
