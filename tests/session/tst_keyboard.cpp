#include "MainRig.h"
#include "RigActions.h"

#include "toolkit/Messages.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

// The operator's keyboard alone, on the real window: Enter presses buttons, a memory unlocks
// with the same question as the right-click, and Tab goes only where the operator can see.
// The exposure slider's keys are tst_camerasettings'.

namespace {
QStringList buttonsOfTheWindow() {
    return {"cmd1Shot",
            "cmdContinuousGrabEx",
            "cmdImageLock",
            "cmdSendSio",
            "cmdResetVideoConfFile",
            "cmdSaveImage",
            "cmdDispMinus",
            "cmdDispPlus",
            "cmdDisp1",
            "cmdDispFull",
            "cmdDisp_0",
            "cmdDisp_1"};
}
}  // namespace

class TestKeyboard : public OpenedRigTest {
    Q_OBJECT
  private slots:
    void init() {
        OpenedRigTest::init();
        rig->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    }

    // Enter and the keypad's Enter press the focused button once, as Space does; a key held
    // down presses it once, and Enter with a modifier is not a press.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const QString& name : buttonsOfTheWindow()) {
            QTest::newRow(qPrintable(name + " Return")) << name << int(Qt::Key_Return);
        }
        QTest::newRow("keypad Enter") << "cmdDisp1" << int(Qt::Key_Enter);
        QTest::newRow("Space, as before") << "cmdDisp1" << int(Qt::Key_Space);
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        auto* target = rig->find<QPushButton>(qPrintable(button));
        QVERIFY(target);
        // What a press does elsewhere (a message, a dialog) is that button's own test's.
        rig->prompter->answers.assign(4, MsgAnswer::Ok);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QSignalSpy clicked(target, &QPushButton::clicked);
        const Qt::KeyboardModifiers keypad =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, Qt::Key(key), keypad);
        QCOMPARE(clicked.count(), 1);
        rig->prompter->shown.clear();
    }
    void heldOrModifiedEnter() {
        auto* target = rig->find<QPushButton>("cmdDisp1");
        target->setFocus();
        QSignalSpy clicked(target, &QPushButton::clicked);
        QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(clicked.count(), 0);
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_Return, QString(), Qt::NoModifier);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(target, &repeat);
        }
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_Return, QString(), Qt::NoModifier);
        QCOMPARE(clicked.count(), 1);
    }

    // Enter on ImageLock locks a memory, exactly as the click does.
    void enterLocksAMemory() {
        rig->find<QPushButton>("cmdImageLock")->setFocus();
        QTest::keyClick(rig->find("cmdImageLock"), Qt::Key_Return);
        QCOMPARE(listedRows(*rig), QStringList{"1 10 (640,480,8)"});
    }

    // Delete and the context-menu key on the list ask the right-click's question about the
    // selected memory and unlock it on OK; Cancel leaves it.
    void keysUnlockTheSelectedMemory_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Delete, OK") << int(Qt::Key_Delete) << true;
        QTest::newRow("Delete, Cancel") << int(Qt::Key_Delete) << false;
        QTest::newRow("menu key, OK") << int(Qt::Key_Menu) << true;
        QTest::newRow("menu key, Cancel") << int(Qt::Key_Menu) << false;
    }
    void keysUnlockTheSelectedMemory() {
        QFETCH(int, key);
        QFETCH(bool, confirm);
        lockMemory(*rig);
        lockMemory(*rig);
        selectRow(*rig, 0);
        rig->log.clear();
        rig->prompter->answers.push_back(confirm ? MsgAnswer::Ok : MsgAnswer::Cancel);
        QTreeWidget* list = imageList(*rig);
        list->setFocus();
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(1));
        if (confirm) {
            QCOMPARE(rig->log.calls(), (QStringList{msgBoxCall(Messages::unlockQuestion(1)),
                                                    "UnlockImageMemory(1)"}));
            QCOMPARE(handleColumn(*rig), QStringList{"2"});
        } else {
            QCOMPARE(rig->log.calls(), QStringList{msgBoxCall(Messages::unlockQuestion(1))});
            QCOMPARE(handleColumn(*rig), (QStringList{"1", "2"}));
        }
    }
    // The window system's context-menu request after the menu key asks nothing more; with no
    // row selected the keys ask nothing, as the right-click does not.
    void noSecondQuestionAndNoRowNoQuestion() {
        lockMemory(*rig);
        QTreeWidget* list = imageList(*rig);
        list->setFocus();
        rig->log.clear();
        rig->prompter->answers.push_back(MsgAnswer::Cancel);
        QTest::keyClick(list, Qt::Key_Menu);
        const QPoint centre = list->viewport()->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, centre,
                                  list->viewport()->mapToGlobal(centre), Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &request);
        QCOMPARE(rig->prompter->take(), Messages::unlockQuestion(1));
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        list->clearSelection();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(rig->log.calls(), QStringList{msgBoxCall(Messages::unlockQuestion(1))});
    }

    // Tab goes round every control the operator can see and none that the trigger frame hides.
    void tabSkipsWhatTheFrameHides() {
        QWidget* first = rig->find("txtGrabTime");
        first->setFocus();
        QStringList reached;
        for (int i = 0; i < 60; ++i) {
            reached << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first) {
                break;
            }
        }
        QCOMPARE(QApplication::focusWidget(), first);
        for (const char* hidden :
             {"txtRetryMode", "cmdSetRetryTime", "txtCycleTimeMode", "txtCycleTime"}) {
            QVERIFY2(!reached.contains(QLatin1String(hidden)), qPrintable(reached.join(' ')));
        }
        for (const char* shown : {"cmd1Shot", "txtNum", "txtImageNum", "cmdImageLock",
                                  "lsvImageData", "cmbTriggerMode", "sldExpTime", "txtSendSio",
                                  "cmdSendSio", "cmdSaveImage", "cmdDispFull", "chkNotDisp"}) {
            QVERIFY2(reached.contains(QLatin1String(shown)), qPrintable(reached.join(' ')));
        }
        // What the frame hides still works from code, as the open sequence fills it.
        QVERIFY(rig->find("txtRetryMode")->isEnabled());
    }

    // The window reads as a frame (a window with its title), not as a client area.
    void windowReadsAsAFrame() {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(rig->window.get());
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Window);
        QCOMPARE(face->text(QAccessible::Name),
                 QStringLiteral("ZELSample - ビデオ連続取込 for HLD42"));
        QVERIFY(face->childCount() > 0);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
