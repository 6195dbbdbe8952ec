/*
 * Drives the file save dialog as an operator would and checks its layout, its keyboard behaviour
 * and the path it hands back. The tests up to driveThatIsNotReady build a frmFileSaveWindow
 * through makeWindow() and call onFormLoad() themselves, and the later ones go through
 * frmFileSave, which creates and destroys that window around a modal showing. The window writes
 * its outcome into the member `result`, while frmFileSave offers it as strFilePath(). The drives
 * come from the member `mounted` and the messages go to a scripted prompter, so a test has to take
 * each message it provokes. init() builds the folders anew for each row.
 */
#include "Fakes.h"
#include "ModalDriver.h"
#include "TestFiles.h"

#include "dialogs/frmFileSave.h"
#include "toolkit/DriveList.h"
#include "toolkit/Drives.h"
#include "toolkit/FileList.h"
#include "toolkit/FolderList.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {
const QString kDialog = QStringLiteral("frmFileSave");

// A failure of the system, with the system's own description of its number.
RaisedError systemFailure(int number) {
    // strerror answers in the encoding of the locale, hence fromLocal8Bit.
    return RaisedError(number, QString::fromLocal8Bit(std::strerror(number)));
}

// Finds a control by class and object name together, and gives null when either does not match. W
// cannot be deduced from the arguments, so the caller has to name it.
template <class W>
W* child(QWidget* window, const char* name) {
    return window->findChild<W*>(QString::fromLatin1(name));
}

// Types the text into the box key by key; QTest::keyClicks takes Latin-1 only.
void type(QLineEdit* box, const QString& text) {
    for (const QChar c : text) {
        // The line edit inserts the text the event carries, so the key code can stay unknown. The
        // event goes straight to the box, which need not have the focus.
        QTest::sendKeyEvent(QTest::Press, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void click(QWidget* window, const char* name) {
    QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton);
}

// Turns a place given in twips into pixels. Position and size are converted separately, so any
// rounding applies to each of the four numbers and not to the right or bottom edge.
QRect twips(int left, int top, int width, int height) {
    return QRect(Twips::toPixelsX(left), Twips::toPixelsY(top), Twips::toPixelsX(width),
                 Twips::toPixelsY(height));
}
}  // namespace

class TestFileSave : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        // Qt replaces the XXXXXX with characters that make the name unique. The template adds no
        // dot to the path, which matters because okComposesThePath skips most of its rows when the
        // folder's path contains one.
        root = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/hldsave-XXXXXX");
        QVERIFY(root->isValid());
        // The blank and the Japanese characters carry through to each path the tests expect, so a
        // name mangled on the way would show.
        programFolder = root->filePath(QStringLiteral("プログラム フォルダ"));
        QVERIFY(QDir().mkpath(programFolder + "/サブ"));
        QVERIFY(QDir().mkpath(root->filePath("data")));
        QVERIFY(QDir().mkpath(root->filePath("my.data")));
        writeFile(programFolder + "/a.bmp");
        // The upper-case extension is there for the pattern: "*.bmp" has to match it too.
        writeFile(programFolder + "/画像 1.BMP");
        writeFile(programFolder + "/notes.txt");
        writeFile(root->filePath("data/old_03_0000.bmp"));
        writeFile(root->filePath("data/readme"));
        // The temporary folder stands for a drive of its own; one more drive is never ready.
        mounted = QStringList{"/", root->path(), missingDrive()};
        // One object runs all the tests, so what an earlier one changed has to be set back here.
        pattern = QStringLiteral("*.bmp");
        extension = QStringLiteral("bmp");
        result.clear();
    }
    // Runs after each row, failed ones included. A test that expects a message must have fetched
    // it with prompter.take(), and must have closed its window, before it gets here. The folder is
    // deleted last.
    void cleanup() {
        HLD_VERIFY_NO_MESSAGE_LEFT(prompter);
        HLD_VERIFY_NO_WINDOW_SHOWN();
        root.reset();
    }

    void windowFrame() {
        auto window = makeWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("ファイル保存"));
        QCOMPARE(window->size(), QSize(Twips::toPixelsX(7020), Twips::toPixelsY(3510)));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        window->show();
        // The window's position is settled by the window system when it is shown, so the geometry
        // is read only after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Not centred on the screen, as a plain QDialog would be.
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY2(window->frameGeometry().center() != screen.center(),
                 qPrintable(QStringLiteral("at %1,%2").arg(window->x()).arg(window->y())));
        // Sizable, and no control follows the new size.
        const QRect ok = child<QPushButton>(window.get(), "cmdOK")->geometry();
        window->resize(window->width() + 200, window->height() + 100);
        QCOMPARE(window->size(), QSize(Twips::toPixelsX(7020) + 200, Twips::toPixelsY(3510) + 100));
        QCOMPARE(child<QPushButton>(window.get(), "cmdOK")->geometry(), ok);
        window->close();
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("place");
        // The text column is compared for labels and buttons only. The other rows leave it empty.
        QTest::newRow("Label2") << "Label2"
                                << "ドライブ" << twips(120, 120, 735, 255);
        QTest::newRow("drvFile") << "drvFile" << QString() << twips(120, 360, 3375, 300);
        QTest::newRow("Label3") << "Label3"
                                << "フォルダ" << twips(120, 840, 735, 195);
        QTest::newRow("dirFile") << "dirFile" << QString() << twips(120, 1080, 3375, 1980);
        QTest::newRow("Label1") << "Label1"
                                << "保存ファイル名" << twips(3600, 120, 1335, 255);
        QTest::newRow("txtFilename") << "txtFilename" << QString() << twips(3600, 360, 3375, 330);
        QTest::newRow("filFile") << "filFile" << QString() << twips(3600, 1080, 3375, 1890);
        QTest::newRow("cmdOK") << "cmdOK"
                               << "OK" << twips(3840, 3060, 1455, 375);
        QTest::newRow("cmdCancel") << "cmdCancel"
                                   << "Cancel" << twips(5400, 3060, 1455, 375);
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        auto window = makeWindow();
        // The constructor does not load the form, so the tests call this themselves before they
        // look at the controls.
        window->onFormLoad();
        QWidget* control = window->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), place);
        // The drive, folder and file lists match none of these casts, so for them the place alone
        // is checked.
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), text);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), text);
        } else if (auto* box = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(box->text(), QString());
        }
    }

    // Tab order 0 is Cancel: it has the focus at the start, and Tab walks the table's order.
    void focusStartsOnCancelAndTabFollowsTheOrder() {
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // walk cannot start earlier.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QStringList walked;
        // Seven steps for six controls: the last one shows that Tab wraps round to Cancel.
        for (int i = 0; i < 7; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            walked << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(walked, (QStringList{"cmdCancel", "cmdOK", "filFile", "dirFile", "drvFile",
                                      "txtFilename", "cmdCancel"}));
        window->close();
    }

    // Neither button is the default one: Enter in the name box or a list presses nothing, and
    // Esc closes nothing; only the buttons (clicked, or Enter or Space on the focused one) and
    // the close box do.
    void noDefaultAndNoCancelKey() {
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        for (const char* name : {"cmdOK", "cmdCancel"}) {
            QVERIFY(!child<QPushButton>(window.get(), name)->isDefault());
            // In a QDialog an auto-default button acts as the default one, so a cleared
            // isDefault() would not be enough to keep Enter from pressing it.
            QVERIFY(!child<QPushButton>(window.get(), name)->autoDefault());
        }
        // A marker: OK would replace it with a path and Cancel would empty it, so finding it
        // unchanged shows that neither ran.
        result = QStringLiteral("/earlier.bmp");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // on Cancel
        // With a name in the box, an OK pressed by mistake would go through and change `result`
        // instead of stopping at the message for an empty name.
        type(&window->txtFilename(), QStringLiteral("run"));
        QTest::keyClick(&window->txtFilename(), Qt::Key_Return);
        // Key_Enter is the keypad's key and Key_Return the main one. They are separate codes, so
        // both are tried.
        QTest::keyClick(&window->txtFilename(), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(&window->txtFilename(), Qt::Key_Escape);
        QTest::keyClick(&window->filFile(), Qt::Key_Escape);
        QVERIFY(window->isVisible());
        QCOMPARE(result, QStringLiteral("/earlier.bmp"));
        // The close box is Cancel.
        window->close();
        QVERIFY(!window->isVisible());
        QCOMPARE(result, QString());
    }

    // Enter on the focused button presses it, as Space and the click do.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("chosen");
        // The third column is the file name expected below the program folder. An empty one stands
        // for an emptied result.
        QTest::newRow("OK, Return") << "cmdOK" << int(Qt::Key_Return) << "run.bmp";
        QTest::newRow("OK, keypad Enter") << "cmdOK" << int(Qt::Key_Enter) << "run.bmp";
        QTest::newRow("Cancel, Return") << "cmdCancel" << int(Qt::Key_Return) << "";
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, chosen);
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The Cancel row needs this earlier value, since a result that was empty from the start
        // would prove nothing.
        result = QStringLiteral("/earlier.bmp");
        type(&window->txtFilename(), QStringLiteral("run"));
        auto* target = child<QPushButton>(window.get(), qPrintable(button));
        // The box was typed into without being given the focus, so the button gets it explicitly
        // before the key is sent.
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY(!window->isVisible());
        QCOMPARE(result, chosen.isEmpty() ? QString() : programFolder + "/" + chosen);
    }

    // Shows the state before and after onFormLoad(). The program folder lies below two of the
    // drives, "/" and the temporary folder, and the deeper one has to be chosen.
    void loadStartsInTheProgramFolder() {
        auto window = makeWindow();
        QCOMPARE(window->drvFile().drive(), QStringLiteral("/"));  // the process's drive
        window->onFormLoad();
        QCOMPARE(window->drvFile().drive(), root->path());
        QCOMPARE(window->dirFile().path(), programFolder);
        QCOMPARE(window->filFile().path(), programFolder);
        QCOMPARE(window->filFile().pattern(), QStringLiteral("*.bmp"));
        // notes.txt is filtered out, and the upper-case .BMP stays in.
        QCOMPARE(window->filFile().fileNames(), (QStringList{"a.bmp", "画像 1.BMP"}));
        // -1 means that no file is selected.
        QCOMPARE(window->filFile().listIndex(), -1);
        QCOMPARE(window->txtFilename().text(), QString());
    }

    // A program folder on none of the drives: the drive list stays, the folder list still goes.
    void programFolderOnNoDrive() {
        // Has to be set before makeWindow(), so that neither "/" nor the temporary folder is on
        // offer when the form loads.
        mounted = QStringList{missingDrive()};
        auto window = makeWindow();
        window->onFormLoad();
        QCOMPARE(window->drvFile().drive(), missingDrive());
        QCOMPARE(window->dirFile().path(), programFolder);
        QCOMPARE(window->filFile().fileNames(), (QStringList{"a.bmp", "画像 1.BMP"}));
    }

    // Follows the chain from drive to folder to files. Each control passes its change on to the
    // next one, and nothing travels back up the chain.
    void coupling() {
        auto window = makeWindow();
        window->onFormLoad();
        // Drive change: the folder list goes to the drive's root, the file list follows.
        window->drvFile().setDrive("/");
        QCOMPARE(window->dirFile().path(), QStringLiteral("/"));
        QCOMPARE(window->filFile().path(), QStringLiteral("/"));
        // Folder change: the file list follows and keeps its filter.
        window->dirFile().setPath(root->filePath("data"));
        QCOMPARE(window->filFile().path(), root->filePath("data"));
        QCOMPARE(window->filFile().pattern(), QStringLiteral("*.bmp"));
        // The folder also holds "readme", which the pattern hides.
        QCOMPARE(window->filFile().fileNames(), QStringList{"old_03_0000.bmp"});
        // The drive list does not follow a folder change.
        QCOMPARE(window->drvFile().drive(), QStringLiteral("/"));
    }

    // The operator opens a folder in the list by a double click; the file list follows.
    void openingAFolder() {
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        // The new folder is empty, so the file list has to end up empty instead of keeping the two
        // pictures shown before.
        openFolder(window->dirFile(), programFolder + "/サブ");
        QCOMPARE(window->dirFile().path(), programFolder + "/サブ");
        QCOMPARE(window->filFile().path(), programFolder + "/サブ");
        QCOMPARE(window->filFile().fileNames(), QStringList{});
        window->close();
    }

    // A folder that cannot be listed any more: reported, and the dialog stays where it was.
    void folderThatCannotBeListed() {
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        // Deleted after the form was loaded, so the entry is still in the folder list and can be
        // double-clicked.
        QVERIFY(QDir(programFolder + "/サブ").removeRecursively());
        openFolder(window->dirFile(), programFolder + "/サブ");
        // take() returns the message the prompter was given, here with the system's text for
        // ENOENT.
        QCOMPARE(prompter.take(), Messages::saveFileSystemFailure(systemFailure(ENOENT)));
        QCOMPARE(window->dirFile().path(), programFolder);
        QCOMPARE(window->filFile().path(), programFolder);
        QVERIFY(window->isVisible());
        // The dialog has to remain usable after the failure: OK still builds the path from the
        // folder it stayed in.
        type(&window->txtFilename(), QStringLiteral("run"));
        click(window.get(), "cmdOK");
        QCOMPARE(result, programFolder + "/run.bmp");
    }

    void clickingAFileCopiesItsName() {
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        // Typed first, to show that the click replaces the text in the box and does not add to it.
        type(&window->txtFilename(), QStringLiteral("typed"));
        clickFile(window->filFile(), QStringLiteral("画像 1.BMP"));
        QCOMPARE(window->txtFilename().text(), QStringLiteral("画像 1.BMP"));
        click(window.get(), "cmdOK");
        QCOMPARE(result, programFolder + "/画像 1.BMP");
        // OK reports in two ways: the path goes into `result`, and the dialog's own result code
        // becomes Accepted.
        QCOMPARE(window->result(), int(QDialog::Accepted));
        QVERIFY(!window->isVisible());
    }

    // Folder (below the temporary root, or "/" itself), name and extension give the path.
    void okComposesThePath_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("extensionSet");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension added") << "data"
                                         << "run" << true << "data/run.bmp";
        // The folder "/" already ends in the separator, so "/" and "run" give "/run.bmp" and not
        // "//run.bmp".
        QTest::newRow("root gets no second separator") << "/"
                                                       << "run" << true << "/run.bmp";
        QTest::newRow("name with an extension") << "data"
                                                << "run.txt" << true << "data/run.txt";
        // The dot at the end already counts as an extension, so "run." gets neither a second dot
        // nor "bmp".
        QTest::newRow("trailing dot") << "data"
                                      << "run." << true << "data/run.";
        // The dot is looked for in the whole path and not in the name alone. "my.data/run" has one
        // in its folder, so nothing is added.
        QTest::newRow("dot in the folder") << "my.data"
                                           << "run" << true << "my.data/run";
        // The dot is added even when there is no extension to follow it: "run" becomes "run.".
        QTest::newRow("extension never set") << "data"
                                             << "run" << false << "data/run.";
        // The name is not trimmed, so three blanks do not count as empty. The path becomes the
        // blanks followed by ".bmp", and no message appears.
        QTest::newRow("blanks only, unchanged") << "data"
                                                << "   " << true << "data/   .bmp";
        QTest::newRow("blanks kept around the name") << "data"
                                                     << " run " << true << "data/ run .bmp";
        QTest::newRow("a folder part is appended as typed")
            << "data"
            << "サブ/run" << true << "data/サブ/run.bmp";
        QTest::newRow("Japanese folder with a blank")
            << "プログラム フォルダ"
            << "画像 2" << true << "プログラム フォルダ/画像 2.bmp";
    }
    void okComposesThePath() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, extensionSet);
        QFETCH(QString, expected);
        // A dot anywhere in the path keeps the extension from being added, so one in the temporary
        // folder's path would spoil the rows below it. The row that starts at "/" does not contain
        // that folder and still runs.
        if (root->path().contains('.') && !expected.startsWith('/')) {
            QSKIP("the temporary folder's path holds a dot");
        }
        // Has to come before makeWindow(), which hands the extension to the window's constructor.
        if (!extensionSet) {
            extension = QString();
        }
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        // Comes after onFormLoad(), which puts the folder list on the program folder and would
        // undo this.
        window->dirFile().setPath(folder.startsWith('/') ? folder : root->filePath(folder));
        type(&window->txtFilename(), name);
        click(window.get(), "cmdOK");
        QCOMPARE(result, expected.startsWith('/') ? expected : root->filePath(expected));
        QCOMPARE(window->result(), int(QDialog::Accepted));
        QVERIFY(!window->isVisible());
    }

    void okWithAnEmptyName() {
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        // An empty name must leave the earlier path alone, unlike Cancel, which empties it.
        result = QStringLiteral("/earlier.bmp");
        click(window.get(), "cmdOK");
        // The refusal is a message only: the window stays open in the same folder for another try.
        QCOMPARE(prompter.take(), Messages::noFileName());
        QVERIFY(window->isVisible());
        QCOMPARE(result, QStringLiteral("/earlier.bmp"));
        QCOMPARE(window->dirFile().path(), programFolder);
        window->close();
    }

    void driveThatIsNotReady_data() {
        QTest::addColumn<bool>("byOperator");
        QTest::newRow("set in code") << false;
        QTest::newRow("picked by the operator") << true;
    }
    void driveThatIsNotReady() {
        QFETCH(bool, byOperator);
        auto window = makeWindow();
        window->onFormLoad();
        window->show();
        // This local hides the member `drives`, which is the provider of the drive names and not
        // the control.
        DriveList& drives = window->drvFile();
        if (byOperator) {
            // The missing drive sorts last; the operator moves down to it in the closed list.
            QCOMPARE(drives.drives().last(), missingDrive());
            drives.setFocus();
            // End in a closed combo box picks the last entry at once, as the operator's keyboard
            // would, so the change does not come through setDrive().
            QTest::keyClick(&drives, Qt::Key_End);
        } else {
            drives.setDrive(missingDrive());
        }
        // No icon and the application's own title, unlike the configuration dialog.
        QCOMPARE(prompter.take(), Messages::saveFileSystemFailure(systemFailure(ENOENT)));
        // Back on the drive of the folder shown before, at that drive's root.
        QCOMPARE(drives.drive(), root->path());
        // The shown text is checked apart from drive(), since the control could report the old
        // drive while its box still shows the missing one.
        QCOMPARE(drives.currentText(), root->path());
        QCOMPARE(window->dirFile().path(), root->path());
        QCOMPARE(window->filFile().path(), root->path());
        QVERIFY(window->isVisible());
        window->close();
    }

    // The dialog object as the export uses it, through real modal showings.
    void firstShowing() {
        frmFileSave dialog(prompter, programFolder, drives);
        // Creating the dialog object creates no window yet. That waits for the first showing or
        // for setStrPattern().
        QVERIFY(!dialog.window());
        // The action has to be registered before showModal(), which does not return until the
        // dialog is closed. It therefore has to end by closing the dialog.
        whenModal(kDialog, [this](QWidget* modal) {
            // Nothing was set: every file shows.
            QCOMPARE(child<FileList>(modal, "filFile")->pattern(), QStringLiteral("*.*"));
            QCOMPARE(child<FileList>(modal, "filFile")->fileNames(),
                     (QStringList{"a.bmp", "notes.txt", "画像 1.BMP"}));
            QCOMPARE(child<FolderList>(modal, "dirFile")->path(), programFolder);
            QVERIFY(QTest::qWaitForWindowActive(modal));
            QCOMPARE(QApplication::focusWidget(), child<QWidget>(modal, "cmdCancel"));
            type(child<QLineEdit>(modal, "txtFilename"), QStringLiteral("run"));
            click(modal, "cmdOK");
        });
        dialog.showModal();
        // No extension was set either, so the name gets a bare dot.
        QCOMPARE(dialog.strFilePath(), programFolder + "/run.");
        QVERIFY(!dialog.window());
    }

    // Where a showing starts: the program's folder while the operator may write there (a
    // build folder), else the pictures folder when it exists, else home (an installed tool's
    // /usr/bin). HOME is a folder of the test, whose pictures folder is HOME/Pictures.
    void startFolder_data() {
        QTest::addColumn<QString>("program");  // "writable", "read-only" or "missing"
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<QString>("start");  // "program", "pictures" or "home"
        QTest::newRow("writable") << "writable" << true << "program";
        QTest::newRow("read-only, pictures") << "read-only" << true << "pictures";
        QTest::newRow("read-only, no pictures") << "read-only" << false << "home";
        QTest::newRow("missing, pictures") << "missing" << true << "pictures";
        QTest::newRow("missing, no pictures") << "missing" << false << "home";
    }
    void startFolder() {
        QFETCH(QString, program);
        QFETCH(bool, pictures);
        QFETCH(QString, start);
        // A home inside the temporary folder keeps the real user's folders out of the test and
        // disappears with it.
        const QString home = root->filePath(QStringLiteral("ホーム"));
        QVERIFY(QDir().mkpath(home));
        if (pictures) {
            QVERIFY(QDir().mkpath(home + "/Pictures"));
        }
        // Both variables belong to the whole process, so their old values are kept for the tests
        // that follow.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home));
        // On Linux, Qt looks in the configuration folder for user-dirs.dirs, which can move the
        // pictures folder. Pointing it at the empty home makes HOME/Pictures the answer.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
        // Runs on each way out, the early returns inside QVERIFY and QSKIP included. It finishes
        // before cleanup(), so the program folder is writable again when the temporary folder is
        // deleted.
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            // A null value means the variable was not set at all. Writing it back would leave it
            // set but empty, so it is removed instead.
            if (oldConfig.isNull()) {
                qunsetenv("XDG_CONFIG_HOME");
            } else {
                qputenv("XDG_CONFIG_HOME", oldConfig);
            }
            QFile::setPermissions(programFolder,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QString folder = programFolder;
        if (program == "read-only") {
            // Read and execute permission still let the folder be listed and entered. Only
            // creating files in it is denied.
            QVERIFY(QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::ExeOwner |
                                                             QFile::ReadOther | QFile::ExeOther));
            // Permission bits do not hold root back, so for that user the folder stays writable
            // and the case cannot be set up.
            if (QFileInfo(programFolder).isWritable()) {
                QSKIP("the user may write into a read-only folder (root)");
            }
        } else if (program == "missing") {
            // This path is never created, so the dialog gets a program folder that does not exist.
            folder = root->filePath(QStringLiteral("gone"));
        }
        const QString expected = start == "program"    ? programFolder
                                 : start == "pictures" ? home + "/Pictures"
                                                       : home;
        frmFileSave dialog(prompter, folder, drives);
        QString shown;
        whenModal(kDialog, [&](QWidget* modal) {
            // The folder is noted here and compared after the showing, because the window is gone
            // once showModal() returns.
            shown = child<FolderList>(modal, "dirFile")->path();
            click(modal, "cmdCancel");
        });
        dialog.showModal();
        QCOMPARE(shown, expected);
    }

    void cancelAndCloseBoxEmptyTheResult_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancelAndCloseBoxEmptyTheResult() {
        QFETCH(bool, closeBox);
        frmFileSave dialog(prompter, programFolder, drives);
        dialog.setStrDefaultExtension("bmp");
        // The first showing ends with OK so that there is a path to lose. Without it, the empty
        // result at the end would show nothing.
        whenModal(kDialog, [](QWidget* modal) {
            type(child<QLineEdit>(modal, "txtFilename"), QStringLiteral("run"));
            click(modal, "cmdOK");
        });
        dialog.showModal();
        QCOMPARE(dialog.strFilePath(), programFolder + "/run.bmp");
        whenModal(kDialog, [closeBox](QWidget* modal) {
            // A name is in the box in both cases, so an exit wrongly treated as OK would give a
            // path ending in "other.bmp".
            type(child<QLineEdit>(modal, "txtFilename"), QStringLiteral("other"));
            if (closeBox) {
                modal->close();
            } else {
                click(modal, "cmdCancel");
            }
        });
        dialog.showModal();
        // The path of the first showing must not survive, or the caller would take a cancelled
        // dialog for a choice.
        QCOMPARE(dialog.strFilePath(), QString());
        QVERIFY(!dialog.window());
    }

    // After OK elsewhere, the next opening starts again in the program's folder, with an empty
    // name box and no file selected, and with the pattern and extension last set.
    void everyOpeningStartsAfresh() {
        frmFileSave dialog(prompter, programFolder, drives);
        dialog.setStrDefaultExtension("bmp");
        dialog.setStrPattern("*.bmp");
        whenModal(kDialog, [this](QWidget* modal) {
            // Moves the drive, the folder and the selection away from their starting values, so
            // that the second showing has something to reset.
            child<DriveList>(modal, "drvFile")->setDrive("/");
            child<FolderList>(modal, "dirFile")->setPath(root->filePath("data"));
            clickFile(*child<FileList>(modal, "filFile"), QStringLiteral("old_03_0000.bmp"));
            click(modal, "cmdOK");
        });
        dialog.showModal();
        // The clicked name already has an extension, so "bmp" is not added again.
        QCOMPARE(dialog.strFilePath(), root->filePath("data/old_03_0000.bmp"));

        // Changes the extension and leaves the pattern: the second showing must still filter by
        // "*.bmp" but save as "run.tif".
        dialog.setStrDefaultExtension("tif");
        whenModal(kDialog, [this](QWidget* modal) {
            QCOMPARE(child<DriveList>(modal, "drvFile")->drive(), root->path());
            QCOMPARE(child<FolderList>(modal, "dirFile")->path(), programFolder);
            auto* files = child<FileList>(modal, "filFile");
            QCOMPARE(files->path(), programFolder);
            QCOMPARE(files->pattern(), QStringLiteral("*.bmp"));
            QCOMPARE(files->listIndex(), -1);
            QCOMPARE(child<QLineEdit>(modal, "txtFilename")->text(), QString());
            type(child<QLineEdit>(modal, "txtFilename"), QStringLiteral("run"));
            click(modal, "cmdOK");
        });
        dialog.showModal();
        QCOMPARE(dialog.strFilePath(), programFolder + "/run.tif");
    }

    // Setting the pattern before any showing creates the window, unshown, and filters at once.
    void patternBeforeAnyShowing() {
        frmFileSave dialog(prompter, programFolder, drives);
        dialog.setStrPattern("*.bmp");
        frmFileSaveWindow* window = dialog.window();
        // Setting the pattern has loaded the form as well, since the folder list already stands on
        // the program folder.
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->dirFile().path(), programFolder);
        QCOMPARE(window->filFile().fileNames(), (QStringList{"a.bmp", "画像 1.BMP"}));
        dialog.setStrPattern("*.txt");
        // The second call must reuse the waiting window and refilter its list instead of building
        // another one.
        QCOMPARE(dialog.window(), window);
        QCOMPARE(window->filFile().fileNames(), QStringList{"notes.txt"});
        // The showing uses that window, then destroys it.
        QPointer<QWidget> shown;
        whenModal(kDialog, [&shown](QWidget* modal) {
            shown = modal;
            QCOMPARE(child<FileList>(modal, "filFile")->fileNames(), QStringList{"notes.txt"});
            click(modal, "cmdCancel");
        });
        dialog.showModal();
        // A QPointer turns null when its widget is deleted, so this shows that the window was
        // destroyed and not merely hidden.
        QCOMPARE(shown.data(), nullptr);
        QVERIFY(!dialog.window());
    }

  private:
    // Nothing creates this folder, so going to it fails with ENOENT. Its path extends the
    // temporary folder's, so it sorts after both other drives, and driveThatIsNotReady relies on
    // that to reach it with the End key.
    QString missingDrive() const { return root->filePath("no-medium"); }

    // Builds an unloaded, hidden window from the fixture's current members. Changes to `mounted`,
    // `pattern` or `extension` therefore belong before this call, while `result` can be set and
    // read afterwards, because the window writes to that very member.
    std::unique_ptr<frmFileSaveWindow> makeWindow() {
        return std::make_unique<frmFileSaveWindow>(pattern, extension, result, programFolder,
                                                   prompter, drives);
    }

    // A double click on the folder's entry, as the operator opens it: a click, then the second
    // press that the window system reports as a double click, then its release.
    void openFolder(FolderList& folders, const QString& path) {
        // Stays -1 when no entry leads to the path, and the check below then stops before a null
        // item is used. A failed check here returns from this helper only, so the calling test
        // goes on to its own checks.
        int row = -1;
        for (int i = 0; i < folders.count(); ++i) {
            if (folders.folderAt(i) == path) {
                row = i;
            }
        }
        QVERIFY2(row >= 0, qPrintable(path));
        QVERIFY(QTest::qWaitForWindowExposed(folders.window()));
        // visualItemRect() is in viewport coordinates, so the mouse events below go to the
        // viewport and not to the list itself.
        const QPoint at = folders.visualItemRect(folders.item(row)).center();
        QTest::mouseClick(folders.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(folders.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(folders.viewport(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<QTemporaryDir> root;
    QString programFolder;
    QString pattern;
    QString extension;
    // Shared with the window made by makeWindow(), which changes it on OK, Cancel and the close
    // box. It must outlive that window.
    QString result;
    QStringList mounted;
    // Reads `mounted` anew at each call, so a test changes the drives by assigning to that list.
    Drives::Provider drives = [this] { return mounted; };
    CallLog log;
    // Members are initialised in the order they are declared, so `log` has to stay above the
    // prompter that is built with it.
    ScriptedPrompter prompter{log};
};

// The tests use widgets, so they need the QApplication that this macro creates. The GUI-less
// variant would not do.
QTEST_MAIN(TestFileSave)
#include "tst_filesave.moc"
