/*
 * Drives an UpDown spinner together with the QLineEdit it is attached to, its buddy, using
 * simulated clicks and keys. Each test calls make() to put both in a shown window, changes the
 * edit's text, steps through press() or by mouse, and then compares the edit's text with the
 * spinner's value(). The two may differ: typing changes only the text, while a step or setValue()
 * brings them together again. The table of rows fixes how a step reads the text, and the other
 * tests cover repeat, disabling, layout and clamping.
 */
#include "toolkit/UpDown.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

class TestUpDown : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void stepsFromTheBuddysText_data();
    void stepsFromTheBuddysText();
    void stepsFromTheLastPositionWhenTheTextIsNoNumber();
    void typedTextStaysInTheBox();
    void holdingAButtonRepeats();
    void disabledSpinnerDoesNotStep();
    void buttonsAreNamedAfterTheSpinnerAndStacked();
    void setValueClampsAndWritesTheBuddy();

  private:
    void make(int minimum, int maximum, int value);
    void press(const QString& how);

    // Owns the whole widget tree. The two raw pointers below refer to its children, so they are
    // valid only from make() until cleanup() of the same test.
    std::unique_ptr<QWidget> window_;
    QLineEdit* edit_ = nullptr;
    UpDown* spinner_ = nullptr;
};

void TestUpDown::init() {
    window_ = std::make_unique<QWidget>();
}

// The window goes first, so the loop reports only windows that a test left behind.
void TestUpDown::cleanup() {
    window_.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
    }
}

// Needs the empty window from init() and is called once per test, since it installs the window's
// layout. The value is passed on unclamped, which lets a test start out of range.
void TestUpDown::make(int minimum, int maximum, int value) {
    auto* layout = new QHBoxLayout(window_.get());
    edit_ = new QLineEdit(window_.get());
    spinner_ = new UpDown(edit_, minimum, maximum, value, window_.get());
    spinner_->setObjectName(QStringLiteral("udNum"));
    layout->addWidget(edit_);
    layout->addWidget(spinner_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Turns a word from the data table into user input. The arrow keys are sent to the edit, not to
// the spinner, because that is where the operator's focus is while typing. An unknown word fails
// the test.
void TestUpDown::press(const QString& how) {
    if (how == QLatin1String("up")) {
        QTest::mouseClick(spinner_->upButton(), Qt::LeftButton);
    } else if (how == QLatin1String("down")) {
        QTest::mouseClick(spinner_->downButton(), Qt::LeftButton);
    } else if (how == QLatin1String("key up")) {
        edit_->setFocus();
        QTest::keyClick(edit_, Qt::Key_Up);
    } else if (how == QLatin1String("key down")) {
        edit_->setFocus();
        QTest::keyClick(edit_, Qt::Key_Down);
    } else {
        QFAIL(qPrintable(how));
    }
}

// Each row gives the range and starting position, the text put into the edit, the input and its
// repeat count, and the text expected afterwards.
void TestUpDown::stepsFromTheBuddysText_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("expected");

    QTest::newRow("up from 5") << 0 << 10000 << 0 << "5"
                               << "up" << 1 << "6";
    QTest::newRow("down from 5") << 0 << 10000 << 0 << "5"
                                 << "down" << 1 << "4";
    QTest::newRow("three ups") << 0 << 10000 << 0 << "5"
                               << "up" << 3 << "8";
    QTest::newRow("blanks around") << 0 << 10000 << 0 << " 7 "
                                   << "up" << 1 << "8";
    QTest::newRow("plus sign") << 0 << 10000 << 0 << "+3"
                               << "down" << 1 << "2";
    // Text that is no integer is ignored and the step starts from the spinner's own position: 10 +
    // 1 = 11. The fraction, inner blank and empty rows follow the same rule.
    QTest::newRow("abc steps from the position") << 0 << 500 << 10 << "abc"
                                                 << "up" << 1 << "11";
    QTest::newRow("fraction is no integer") << 0 << 500 << 10 << "7.5"
                                            << "down" << 1 << "9";
    QTest::newRow("inner blank is no integer") << 0 << 500 << 10 << "1 2"
                                               << "up" << 1 << "11";
    QTest::newRow("empty text") << 0 << 500 << 10 << ""
                                << "up" << 1 << "11";
    QTest::newRow("held at maximum") << 0 << 10000 << 0 << "10000"
                                     << "up" << 1 << "10000";
    QTest::newRow("held at minimum") << 0 << 10000 << 0 << "0"
                                     << "down" << 2 << "0";
    QTest::newRow("typed above maximum, up") << 0 << 10000 << 0 << "20000"
                                             << "up" << 1 << "10000";
    // The step is taken from the typed number and the result is then clamped: 20000 - 1 = 19999,
    // held to 10000. Clamping before the step would give 9999.
    QTest::newRow("typed above maximum, down") << 0 << 10000 << 0 << "20000"
                                               << "down" << 1 << "10000";
    // -7 + 1 = -6 is still below the minimum, so the result is 1.
    QTest::newRow("typed below minimum, up") << 1 << 500 << 10 << "-7"
                                             << "up" << 1 << "1";
    // Too large for a 64-bit integer, so it counts as no number and the step goes from 10 to 11
    // instead of clamping to 500.
    QTest::newRow("beyond 64 bits steps from the position")
        << 0 << 500 << 10 << "99999999999999999999999"
        << "up" << 1 << "11";
    // The largest signed 64-bit value still counts as a number, so a step down ends at the maximum
    // of 500, not at 9, one below the position.
    QTest::newRow("huge number clamps") << 0 << 500 << 10 << "9223372036854775807"
                                        << "down" << 1 << "500";
    QTest::newRow("negative range") << -5 << 5 << 0 << "-5"
                                    << "up" << 1 << "-4";
    QTest::newRow("up key") << 0 << 10000 << 0 << "5"
                            << "key up" << 1 << "6";
    QTest::newRow("down key") << 0 << 10000 << 0 << "5"
                              << "key down" << 1 << "4";
    QTest::newRow("up key at maximum") << 0 << 500 << 0 << "500"
                                       << "key up" << 1 << "500";
    QTest::newRow("down key on abc") << 0 << 500 << 10 << "abc"
                                     << "key down" << 1 << "9";
}

void TestUpDown::stepsFromTheBuddysText() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, initial);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(int, times);
    QFETCH(QString, expected);

    make(minimum, maximum, initial);
    // Constructing the spinner must already have written its position into the edit, before any
    // step.
    QCOMPARE(edit_->text(), QString::number(initial));
    edit_->setText(typed);
    for (int i = 0; i < times; ++i) {
        press(how);
    }
    QCOMPARE(edit_->text(), expected);
    // After a step the position matches the text, even where the step began from text that was no
    // number.
    QCOMPARE(spinner_->value(), expected.toInt());
}

// Follows the position through several edits: 9 steps up to 10, a typed 4000 leaves it at 10, and
// a step down from "x" then gives 9. Had the 4000 been taken over, the result would be 3999.
void TestUpDown::stepsFromTheLastPositionWhenTheTextIsNoNumber() {
    make(0, 10000, 0);
    edit_->setText(QStringLiteral("9"));
    press(QStringLiteral("up"));
    QCOMPARE(edit_->text(), QStringLiteral("10"));

    // Typing moves nothing: the position is where the last step left it.
    edit_->setText(QStringLiteral("4000"));
    QCOMPARE(spinner_->value(), 10);
    edit_->setText(QStringLiteral("x"));
    press(QStringLiteral("down"));
    QCOMPARE(edit_->text(), QStringLiteral("9"));
}

void TestUpDown::typedTextStaysInTheBox() {
    make(0, 500, 10);
    edit_->setFocus();
    // Selecting the initial "10" makes the first typed character replace it.
    edit_->selectAll();
    QTest::keyClicks(edit_, QStringLiteral("abc"));
    QCOMPARE(edit_->text(), QStringLiteral("abc"));
    QCOMPARE(spinner_->value(), 10);
    // The cursor is still at the end, so these characters are appended. Letters, a blank, a point
    // and a minus must all be accepted, as the edit does not filter what is typed.
    QTest::keyClicks(edit_, QStringLiteral(" 1.5-"));
    QCOMPARE(edit_->text(), QStringLiteral("abc 1.5-"));
}

void TestUpDown::holdingAButtonRepeats() {
    make(0, 10000, 0);
    QToolButton* up = spinner_->upButton();
    // Pressed without a release, so that the button's auto-repeat can start.
    QTest::mousePress(up, Qt::LeftButton);
    // One press accounts only for the step from 0 to 1, so reaching 3 proves repetition. The macro
    // keeps processing events while it waits, which lets the repeat timer fire, and it fails after
    // 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(edit_->text().toInt() >= 3, 5000);
    QTest::mouseRelease(up, Qt::LeftButton);
    // Read after the release, because the number of repeats depends on timing. The check is that
    // text and position agree, not that they reach a fixed number.
    const QString released = edit_->text();
    QCOMPARE(spinner_->value(), released.toInt());
}

void TestUpDown::disabledSpinnerDoesNotStep() {
    make(0, 500, 10);
    spinner_->setEnabled(false);
    QVERIFY(!spinner_->upButton()->isEnabled());
    QVERIFY(!spinner_->downButton()->isEnabled());
    press(QStringLiteral("up"));
    // The edit itself is still enabled and receives the key, so the spinner has to refuse the
    // step.
    press(QStringLiteral("key up"));
    QCOMPARE(edit_->text(), QStringLiteral("10"));

    // The spinner inside a disabled frame is just as unusable.
    spinner_->setEnabled(true);
    auto* frame = new QGroupBox(window_.get());
    // Reparenting hides a widget, hence the show() below. The frame is in no layout, so both
    // geometries are set by hand.
    spinner_->setParent(frame);
    frame->setEnabled(false);
    frame->setGeometry(0, 0, 60, 40);
    spinner_->setGeometry(10, 10, 17, 18);
    frame->show();
    spinner_->show();
    QVERIFY(!spinner_->upButton()->isEnabled());
    press(QStringLiteral("down"));
    // The edit stayed outside the frame and is still enabled; only the spinner is disabled,
    // through its parent.
    press(QStringLiteral("key down"));
    QCOMPARE(edit_->text(), QStringLiteral("10"));
}

void TestUpDown::buttonsAreNamedAfterTheSpinnerAndStacked() {
    make(0, 500, 10);
    QCOMPARE(window_->findChild<QToolButton*>(QStringLiteral("udNum_up")), spinner_->upButton());
    QCOMPARE(window_->findChild<QToolButton*>(QStringLiteral("udNum_down")),
             spinner_->downButton());
    // Renaming the spinner later must rename both buttons too, not just the name set in make().
    spinner_->setObjectName(QStringLiteral("udImageNum"));
    QCOMPARE(spinner_->upButton()->objectName(), QStringLiteral("udImageNum_up"));
    QCOMPARE(spinner_->downButton()->objectName(), QStringLiteral("udImageNum_down"));

    QCOMPARE(spinner_->sizeHint(), QSize(17, 18));
    spinner_->setFixedSize(17, 18);
    // Lets pending resize and layout events run, so the geometries read below belong to the 17 by
    // 18 size.
    QCoreApplication::processEvents();
    const QRect area(0, 0, 17, 18);
    const QRect up = spinner_->upButton()->geometry();
    const QRect down = spinner_->downButton()->geometry();
    QVERIFY(area.contains(up));
    QVERIFY(area.contains(down));
    // QRect::bottom() is the last row inside the rectangle, so buttons that touch still pass: with
    // 9 rows each, the upper one ends at 8 and the lower one starts at 9.
    QVERIFY(up.bottom() < down.top());
    QVERIFY(up.height() >= 8);
    QVERIFY(down.height() >= 8);
    QCOMPARE(spinner_->upButton()->arrowType(), Qt::UpArrow);
    QCOMPARE(spinner_->downButton()->arrowType(), Qt::DownArrow);
}

void TestUpDown::setValueClampsAndWritesTheBuddy() {
    // The starting value is out of range on purpose: 800 must be held to 500 at construction, just
    // as setValue() holds -3 to 0 below.
    make(0, 500, 800);
    QCOMPARE(edit_->text(), QStringLiteral("500"));
    spinner_->setValue(-3);
    QCOMPARE(edit_->text(), QStringLiteral("0"));
    QCOMPARE(spinner_->value(), 0);
    spinner_->setValue(42);
    QCOMPARE(edit_->text(), QStringLiteral("42"));
    QCOMPARE(spinner_->minimum(), 0);
    QCOMPARE(spinner_->maximum(), 500);
}

QTEST_MAIN(TestUpDown)
#include "tst_updown.moc"
