/*
 * Checks, against a live QMessageBox, what QtPrompter::show() puts on the screen and which
 * MsgAnswer it returns. The call to show() holds the test until the box is answered, so each test
 * first queues answerWhenShown() and only then calls show(). The queued callback runs inside the
 * box's event loop, copies the box's state into a Seen and closes the box with a click, a key or
 * close(). Once show() has returned, the test compares that copy and the returned answer with what
 * it expects.
 */
#include "toolkit/QtPrompter.h"

#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// QTest::addColumn() and QFETCH() carry their values by meta type, so these enums must be declared
// to it. The macro has to stand at global scope, hence before the unnamed namespace.
Q_DECLARE_METATYPE(MsgIcon)
Q_DECLARE_METATYPE(MsgButtons)
Q_DECLARE_METATYPE(MsgAnswer)

namespace {

// What the operator saw in the modal box.
struct Seen {
    // Stays false if no box turned up. Tests check it first, because the other fields then hold
    // only their defaults.
    bool found = false;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString title;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
    bool modal = false;
    Qt::TextFormat textFormat = Qt::AutoText;  // how the box's label reads its text
};

// Waits, from inside the box's own event loop, for the modal box and answers it.
void answerWhenShown(Seen* seen, std::function<void(QMessageBox*)> answer, int attempts = 200) {
    // The lambda runs after this function has returned, so it copies its captures. Only the
    // pointer to Seen is copied: the Seen itself must live until the box has been answered.
    QTimer::singleShot(0, qApp, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast also gives null when another modal widget, such as a plain QDialog, is on top,
        // and the search then goes on. Each retry is one more zero timer with one attempt fewer,
        // so the default of 200 allows 201 looks before it gives up and leaves found false.
        if (box == nullptr) {
            if (attempts > 0) {
                answerWhenShown(seen, answer, attempts - 1);
            }
            return;
        }
        // Everything is read before answer() runs, since answering closes the box.
        seen->found = true;
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->title = box->windowTitle();
        // Turns the button pointer into its enum value, which can still be compared when the box
        // no longer exists.
        seen->defaultButton = box->standardButton(box->defaultButton());
        seen->parent = box->parentWidget();
        seen->modal = box->isModal();
        // QMessageBox gives its text label this object name internally. If no such label is found,
        // textFormat keeps AutoText, so a test that expects PlainText fails instead of following a
        // null pointer.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            seen->textFormat = label->textFormat();
        }
        answer(box);
    });
}

}  // namespace

// Qt Test finds the private slots through the meta object. A slot ending in _data fills the table
// for the slot of the same name, which then runs once for each row.
class TestMsgBox : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();

    void showsTheMessageAndReturnsTheAnswer_data();
    void showsTheMessageAndReturnsTheAnswer();
    void operatorTextIsShownAsText_data();
    void operatorTextIsShownAsText();
    void boxIsModalOverItsParent();
    void boxOfAModalDialogIsOverThatDialog();
};

// Runs once before the tests. The row with an empty title expects this name as the window title;
// unset, the name would default to that of the executable.
void TestMsgBox::initTestCase() {
    QApplication::setApplicationName(QStringLiteral("hld42-test"));
}

// Runs after every test function and every data row. A window left open would otherwise reach into
// the next test, where answerWhenShown() could find the old box instead of the new one.
void TestMsgBox::cleanup() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QVERIFY2(!widget->isVisible(), qPrintable(widget->metaObject()->className()));
    }
}

// The first four columns make up the Message, action picks the way the box is answered, and the
// last four hold what must be seen and returned.
void TestMsgBox::showsTheMessageAndReturnsTheAnswer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<MsgIcon>("icon");
    QTest::addColumn<MsgButtons>("buttons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QMessageBox::Icon>("shownIcon");
    QTest::addColumn<QMessageBox::StandardButtons>("shownButtons");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<MsgAnswer>("answer");

    // Row values must have exactly the column's type. QMessageBox::Ok alone is a StandardButton,
    // not the StandardButtons flags that the column declares, so it is converted here.
    const QMessageBox::StandardButtons ok = QMessageBox::Ok;
    const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;

    QTest::newRow("warning, OK pressed")
        << QStringLiteral("ビデオ設定ファイルが選択されていません") << MsgIcon::Warning
        << MsgButtons::Ok << QStringLiteral("エラー") << "ok" << QMessageBox::Warning << ok
        << QStringLiteral("エラー") << MsgAnswer::Ok;
    QTest::newRow("no icon, no title: the application's name")
        << QStringLiteral("2 : No such file or directory") << MsgIcon::None << MsgButtons::Ok
        << QString() << "ok" << QMessageBox::NoIcon << ok << QStringLiteral("hld42-test")
        << MsgAnswer::Ok;
    QTest::newRow("question, OK pressed")
        << QStringLiteral("OK or Cancel?") << MsgIcon::None << MsgButtons::OkCancel
        << QStringLiteral("確認") << "ok" << QMessageBox::NoIcon << okCancel
        << QStringLiteral("確認") << MsgAnswer::Ok;
    QTest::newRow("question, Cancel pressed")
        << QStringLiteral("Cancel this?") << MsgIcon::Warning << MsgButtons::OkCancel
        << QStringLiteral("確認") << "cancel" << QMessageBox::Warning << okCancel
        << QStringLiteral("確認") << MsgAnswer::Cancel;
    // With a Cancel button present, Escape and the window's close button both count as Cancel.
    QTest::newRow("question, Escape")
        << QStringLiteral("x") << MsgIcon::None << MsgButtons::OkCancel << QStringLiteral("確認")
        << "escape" << QMessageBox::NoIcon << okCancel << QStringLiteral("確認")
        << MsgAnswer::Cancel;
    QTest::newRow("question, close box")
        << QStringLiteral("x") << MsgIcon::None << MsgButtons::OkCancel << QStringLiteral("確認")
        << "close" << QMessageBox::NoIcon << okCancel << QStringLiteral("確認")
        << MsgAnswer::Cancel;
    // A box with a single button uses it for Escape and for closing too, so the answer is Ok
    // although nobody pressed OK.
    QTest::newRow("OK only, Escape")
        << QStringLiteral("Error") << MsgIcon::Warning << MsgButtons::Ok << QStringLiteral("Error")
        << "escape" << QMessageBox::Warning << ok << QStringLiteral("Error") << MsgAnswer::Ok;
    QTest::newRow("OK only, close box")
        << QStringLiteral("write failed") << MsgIcon::Warning << MsgButtons::Ok
        << QStringLiteral("保存失敗") << "close" << QMessageBox::Warning << ok
        << QStringLiteral("保存失敗") << MsgAnswer::Ok;
}

void TestMsgBox::showsTheMessageAndReturnsTheAnswer() {
    QFETCH(QString, text);
    QFETCH(MsgIcon, icon);
    QFETCH(MsgButtons, buttons);
    QFETCH(QString, title);
    QFETCH(QString, action);
    QFETCH(QMessageBox::Icon, shownIcon);
    QFETCH(QMessageBox::StandardButtons, shownButtons);
    QFETCH(QString, shownTitle);
    QFETCH(MsgAnswer, answer);

    Seen seen;
    answerWhenShown(&seen, [action](QMessageBox* box) {
        if (action == QLatin1String("ok")) {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else if (action == QLatin1String("cancel")) {
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        } else if (action == QLatin1String("escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            // Reached by the "close" rows, and by any action not named above.
            box->close();
        }
    });

    QtPrompter prompter;
    // Blocks until the callback queued above has answered the box, so the two statements cannot
    // change places.
    const MsgAnswer got = prompter.show(Message{text, icon, buttons, title});

    QVERIFY(seen.found);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, shownIcon);
    QCOMPARE(seen.buttons, shownButtons);
    QCOMPARE(seen.title, shownTitle);
    // Holds for the OK/Cancel rows as well: Enter confirms, it does not cancel.
    QCOMPARE(seen.defaultButton, QMessageBox::Ok);
    QVERIFY(seen.modal);
    QCOMPARE(got, answer);
}

void TestMsgBox::operatorTextIsShownAsText_data() {
    QTest::addColumn<QString>("text");
    // What ImageLock shows after 画像枚数 was given "<b>12</b>".
    QTest::newRow("markup typed as a frame count")
        << Messages::lockFailed(ConversionError(QStringLiteral("<b>12</b>")).description(), 0).text;
    // Read as rich text, this would show a link, a line break and a bare ampersand instead of the
    // characters given.
    QTest::newRow("a link in a device's answer")
        << QStringLiteral("SerialTransfer: <a href=\"x\">here</a><br>&amp;");
    QTest::newRow("plain text") << QStringLiteral("12 は数値です");
}

// The box shows its text character for character: markup in it is text, not formatting.
void TestMsgBox::operatorTextIsShownAsText() {
    QFETCH(QString, text);
    Seen seen;
    answerWhenShown(&seen, [](QMessageBox* box) {
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QtPrompter prompter;
    prompter.show(Message{text, MsgIcon::None, MsgButtons::Ok, QString()});
    QVERIFY(seen.found);
    QCOMPARE(seen.text, text);
    // text() returns the raw string whatever the format, so the comparison above would pass even
    // for rendered markup. Only the label's format shows that the tags appear as typed.
    QCOMPARE(seen.textFormat, Qt::PlainText);
}

// A prompter constructed with a window must use that window as the box's parent.
void TestMsgBox::boxIsModalOverItsParent() {
    auto window = std::make_unique<QWidget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    Seen seen;
    answerWhenShown(&seen, [](QMessageBox* box) {
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QtPrompter prompter(window.get());
    const MsgAnswer got = prompter.show(Message{QStringLiteral("a"), MsgIcon::Warning,
                                                MsgButtons::OkCancel, QStringLiteral("確認")});
    QVERIFY(seen.found);
    QCOMPARE(seen.parent, window.get());
    QCOMPARE(got, MsgAnswer::Ok);
}

// The prompter is given the main window, yet while a modal dialog is open the box must belong to
// the dialog.
void TestMsgBox::boxOfAModalDialogIsOverThatDialog() {
    auto window = std::make_unique<QWidget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QtPrompter prompter(window.get());
    QDialog dialog(window.get());

    Seen seen;
    // Starts as the answer that is not expected, so the final comparison passes only if show()
    // delivered Ok.
    MsgAnswer got = MsgAnswer::Cancel;
    // The zero timer fires once dialog.exec() is running, so the dialog is already modal when
    // show() is called. Capturing by reference works because exec() keeps this function's locals
    // alive until accept().
    QTimer::singleShot(0, &dialog, [&] {
        answerWhenShown(&seen, [](QMessageBox* box) {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        got = prompter.show(Message{QStringLiteral("b"), MsgIcon::Warning, MsgButtons::Ok,
                                    QStringLiteral("エラー")});
        // Ends dialog.exec(); without it the test would never reach its checks.
        dialog.accept();
    });
    dialog.exec();
    QVERIFY(seen.found);
    QCOMPARE(seen.parent, &dialog);
    QCOMPARE(got, MsgAnswer::Ok);
}

// Creates the QApplication, then runs the slots. The moc output is included because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
