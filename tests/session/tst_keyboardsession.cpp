#include "ModalDriver.h"
#include "RealRig.h"
#include "RigActions.h"

#include "display/DisplayWidget.h"
#include "toolkit/Messages.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

// A whole session on the simulated board with the keyboard alone, as an operator without a
// mouse works: every control is reached with Tab from where the focus is, and used with
// Enter, the arrows, Page Up and Delete. Nothing is clicked.

namespace {
QWidget* focused() {
    return QApplication::focusWidget();
}

// Presses Tab until the control named `name` of the active window has the focus; the test
// fails when Tab goes round the window without reaching it.
void tabTo(const char* name) {
    for (int i = 0; i < 80; ++i) {
        QVERIFY2(focused(), "no control has the focus");
        if (focused()->objectName() == QLatin1String(name)) {
            return;
        }
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    QFAIL(qPrintable(QStringLiteral("Tab does not reach %1 (the focus is on %2)")
                         .arg(QLatin1String(name), focused()->objectName())));
}

void press(Qt::Key key) {
    QTest::keyClick(focused(), key);
}

// Types into the focused box, replacing what it holds.
void typeText(const QString& text) {
    QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused(), text);
}
}  // namespace

class TestKeyboardSession : public QObject {
    Q_OBJECT
  private slots:
    void openLockShootRunExposeSaveUnlock() {
        RealRig rig;
        const QString prefix = QStringLiteral("keyboard_session");
        const QDir folder(QCoreApplication::applicationDirPath());
        auto removeSeries = qScopeGuard([&] {
            for (const QString& file : folder.entryList({prefix + "_*.bmp"})) {
                QFile::remove(folder.filePath(file));
            }
        });

        // Open: in the configuration dialog, Tab to the file list, the arrows to the file,
        // Tab to OK and Enter.
        whenModal(QStringLiteral("frmSelectVideoConfFile"), [](QWidget* dialog) {
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            tabTo("filConfFile");
            auto* files = dialog->findChild<FileList*>(QStringLiteral("filConfFile"));
            press(Qt::Key_Home);
            for (int i = 0; i < files->count() && files->fileName() != "HLD42_VGA_Mono.ini"; ++i) {
                press(Qt::Key_Down);
            }
            QCOMPARE(files->fileName(), QStringLiteral("HLD42_VGA_Mono.ini"));
            tabTo("cmdOK");
            press(Qt::Key_Return);
        });
        rig.window->onFormLoad();
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(rig.window->state().bVideoOpen, kTrue);
        rig.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));

        // Lock, then 1Shot.
        tabTo("cmdImageLock");
        press(Qt::Key_Return);
        QCOMPARE(listedRows(rig), QStringList{"1 10 (640,480,8)"});
        tabTo("cmd1Shot");
        press(Qt::Key_Return);
        QVERIFY(rig.display->hasFrame());
        QVERIFY(rig.find<QLineEdit>("txtGrabTime")->text() != QStringLiteral("0ms"));

        // A run of 5 frames, which ends by itself.
        tabTo("txtNum");
        typeText(QStringLiteral("5"));
        tabTo("cmdContinuousGrabEx");
        press(Qt::Key_Return);
        QVERIFY(rig.running());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.running(), 10000);
        QCOMPARE(rig.find<QLabel>("lbTotalCount")->text(), QStringLiteral("5"));

        // The exposure, one page up from the file's 1000.
        tabTo("sldExpTime");
        press(Qt::Key_PageUp);
        QCOMPARE(rig.find<QLabel>("lbExpTime")->text(), QStringLiteral("1050"));
        QCOMPARE(rig.simSettings().exposure, 1050);

        // Save: the dialog opens with the focus on Cancel; Tab to the name, type it, Tab to
        // OK and Enter.
        whenModal(QStringLiteral("frmFileSave"), [prefix](QWidget* dialog) {
            // The headless platform leaves the main window active; a window manager activates
            // the new modal window.
            dialog->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), dialog);
            QCOMPARE(focused()->objectName(), QStringLiteral("cmdCancel"));
            tabTo("txtFilename");
            typeText(prefix + ".bmp");
            tabTo("cmdOK");
            press(Qt::Key_Return);
        });
        tabTo("cmdSaveImage");
        press(Qt::Key_Return);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(folder.entryList({prefix + "_*.bmp"}).size(), 10);
        QVERIFY(folder.exists(prefix + "_01_0009.bmp"));

        // Unlock: Delete on the list, OK to the question. (The window manager gives the focus
        // back to the window when the dialog has gone; the headless platform does not.)
        rig.window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), rig.window.get());
        rig.prompter->answers.push_back(MsgAnswer::Ok);
        tabTo("lsvImageData");
        press(Qt::Key_Delete);
        QCOMPARE(rig.prompter->take(), Messages::unlockQuestion(1));
        QCOMPARE(listedRows(rig), QStringList{});
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig.prompter);
    }
};

QTEST_MAIN(TestKeyboardSession)
#include "tst_keyboardsession.moc"
