/*
 * Drives the video settings file dialog in two ways: most tests build the inner window directly,
 * run its load step and call its handlers, while the rest show the whole dialog modally and act on
 * it from a callback. They work on real files under a temporary folder, with a list of drives
 * supplied by the fixture. What is checked is the chain from drive to folder to file list, the
 * path handed back on OK, and the messages sent to a scripted prompter. A test that expects a
 * message has to take it from the prompter, because the cleanup after each test fails on one left
 * behind. The current folder of the process is shared by all tests, so those that change it put it
 * back.
 */
#include "Fakes.h"
#include "ModalDriver.h"
#include "TestFiles.h"

#include "dialogs/frmSelectVideoConfFile.h"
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
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {
// Passed to whenModal() to name the dialog that its callback is meant for.
const QString kDialog = QStringLiteral("frmSelectVideoConfFile");

// A failure of the system, with the system's own description of its number.
RaisedError systemFailure(int number) {
    // strerror() gives bytes in the encoding of the locale, so they are decoded as local text; the
    // Japanese or English wording then depends on the machine and cannot be written into a test as
    // a literal.
    return RaisedError(number, QString::fromLocal8Bit(std::strerror(number)));
}
}  // namespace

// Qt Test creates one object for the run, so the temporary folder and the other members live
// across tests. A function ending in _data supplies rows for the test of the same name, and init()
// and cleanup() run around each row.
class TestSelectVideoConfFile : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(root.isValid());
        // The folder name mixes Japanese text and a blank, so each test that uses it also covers
        // such paths. mkpath() succeeds when the folder is already there, which lets init() repeat
        // on the same temporary folder.
        defaultFolder = root.filePath(QStringLiteral("VELM 設定/Video_IniFiles"));
        QVERIFY(QDir().mkpath(defaultFolder));
        QVERIFY(QDir().mkpath(root.filePath("other")));
        writeFile(defaultFolder + "/vga.ini");
        writeFile(defaultFolder + "/カメラ 2048.INI");
        // Matches no *.ini pattern, so its absence from the expected lists shows that the filter
        // works.
        writeFile(defaultFolder + "/notes.txt");
        writeFile(root.filePath("other/elsewhere.ini"));
        log.clear();
    }
    void cleanup() {
        // Runs after each test and row: a message that no test took, or a window still on screen,
        // fails the test that caused it instead of disturbing the next one.
        HLD_VERIFY_NO_MESSAGE_LEFT(prompter);
        HLD_VERIFY_NO_WINDOW_SHOWN();
    }

    void windowLayout() {
        QString result;
        // The layout is complete after construction, so onFormLoad() is not needed here.
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        QCOMPARE(window.windowTitle(), QStringLiteral("ビデオ設定ファイルの選択"));
        // Expected sizes go through the same twips conversion as the form, so the comparison does
        // not depend on the screen resolution.
        QCOMPARE(window.size(), QSize(Twips::toPixelsX(8070), Twips::toPixelsY(5010)));
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(window.findChild<QLabel*>("Label1")->text(),
                 QStringLiteral("HLD42用ビデオ設定ファイルを選択してください。"));
        QCOMPARE(window.findChild<QLabel*>("Label2")->text(),
                 QStringLiteral(
                     "（HLD42以外のキャプチャボードは、本アプリケーションでは使用できません。)"));
        QCOMPARE(window.findChild<QPushButton*>("cmdOK")->text(), QStringLiteral("OK"));
        QCOMPARE(window.drvConfFile().geometry(),
                 QRect(Twips::toPixelsX(120), Twips::toPixelsY(960), Twips::toPixelsX(3855),
                       Twips::toPixelsY(300)));
        QCOMPARE(window.dirConfFile().geometry(),
                 QRect(Twips::toPixelsX(120), Twips::toPixelsY(1320), Twips::toPixelsX(3855),
                       Twips::toPixelsY(3240)));
        QCOMPARE(window.filConfFile().geometry(),
                 QRect(Twips::toPixelsX(4080), Twips::toPixelsY(1320), Twips::toPixelsX(3855),
                       Twips::toPixelsY(3150)));
        // In twips, the button ends at 5880 + 2055 = 7935, flush with the file list at 4080 + 3855
        // = 7935. Its top, 4560, is where the folder list ends: 1320 + 3240.
        QCOMPARE(window.findChild<QPushButton*>("cmdOK")->geometry(),
                 QRect(Twips::toPixelsX(5880), Twips::toPixelsY(4560), Twips::toPixelsX(2055),
                       Twips::toPixelsY(375)));
    }

    void loadStartsInTheDefaultFolder() {
        QString result;
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        window.onFormLoad();
        // The default folder lies below both "/" and the temporary folder, and both are in the
        // drive list; the deeper one has to be picked.
        QCOMPARE(window.drvConfFile().drive(), root.path());
        QCOMPARE(window.dirConfFile().path(), defaultFolder);
        QCOMPARE(window.filConfFile().path(), defaultFolder);
        QCOMPARE(window.filConfFile().pattern(), QStringLiteral("*.ini"));
        // The upper-case .INI name is expected too, so the pattern must ignore case even on a file
        // system that does not.
        QCOMPARE(window.filConfFile().fileNames(), (QStringList{"vga.ini", "カメラ 2048.INI"}));
        // An index of -1 means no file is selected, so OK straight after loading has nothing to
        // return.
        QCOMPARE(window.filConfFile().listIndex(), -1);
    }

    void loadWithoutTheDefaultFolderStaysInTheCurrentOne() {
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.filePath("other")));
        QString result;
        frmSelectVideoConfFileWindow window(result, root.filePath("absent"), prompter, drives);
        window.onFormLoad();
        // The old folder is restored before the comparisons, because a failing QCOMPARE returns at
        // once and would leave later tests running in the wrong folder.
        QDir::setCurrent(current);
        QCOMPARE(window.drvConfFile().drive(), root.path());
        QCOMPARE(window.dirConfFile().path(), root.filePath("other"));
        QCOMPARE(window.filConfFile().fileNames(), QStringList{"elsewhere.ini"});
    }

    // Only a folder that can be listed is the default folder; anything else leaves the lists
    // where the process is, without a message.
    void defaultFolderThatCannotBeListed_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file of that name") << "file";
        QTest::newRow("a folder that cannot be read") << "unreadable";
    }
    void defaultFolderThatCannotBeListed() {
        QFETCH(QString, kind);
        const QString folder = root.filePath("unlistable " + kind);
        if (kind == QLatin1String("file")) {
            writeFile(folder);
        } else {
            // Permission bits do not stop root from listing a folder, so this row could not
            // produce its condition there. QSKIP ends this row only.
            if (::geteuid() == 0) {
                QSKIP("root reads every folder");
            }
            QVERIFY(QDir().mkpath(folder));
            writeFile(folder + "/hidden.ini");
            // Write and execute without read: the folder exists and can be entered, but its
            // entries cannot be listed. A plain existence check would therefore accept it.
            QVERIFY(QFile::setPermissions(folder, QFile::WriteOwner | QFile::ExeOwner));
        }
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.filePath("other")));
        QString result;
        frmSelectVideoConfFileWindow window(result, folder, prompter, drives);
        window.onFormLoad();
        QDir::setCurrent(current);
        // Read access is given back before any comparison can return early, so that the temporary
        // folder can be emptied and removed at the end of the run.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(window.dirConfFile().path(), root.filePath("other"));
        QCOMPARE(window.filConfFile().pattern(), QStringLiteral("*.ini"));
        QCOMPARE(window.filConfFile().fileNames(), QStringList{"elsewhere.ini"});
    }

    // A load step that fails is reported and the others still run: the default folder is on
    // no drive of the list, yet the lists go there and the file list shows only *.ini.
    void loadThatFailsPartWay() {
        // The list holds just the drive that is never created, so no entry can match the default
        // folder and the drive step of loading fails.
        const Drives::Provider noDriveHoldsIt = [this] { return QStringList{missingDrive()}; };
        frmSelectVideoConfFile dialog(prompter, defaultFolder, noDriveHoldsIt);
        // The callback has to be set up before showModal(), which does not return until the dialog
        // is closed; the callback does the closing.
        whenModal(kDialog, [this](QWidget* modal) {
            // Takes the one expected message. If a later load step also reported a failure, that
            // second message would remain and cleanup() would fail.
            QCOMPARE(prompter.take(), Messages::confFileSystemFailure(RaisedError(
                                          DriveList::kDeviceUnavailable,
                                          QStringLiteral("デバイスが準備されていません"))));
            auto* files = modal->findChild<FileList*>("filConfFile");
            QCOMPARE(modal->findChild<FolderList*>("dirConfFile")->path(), defaultFolder);
            QCOMPARE(files->pattern(), QStringLiteral("*.ini"));
            QCOMPARE(files->fileNames(), (QStringList{"vga.ini", "カメラ 2048.INI"}));
            modal->close();
        });
        dialog.showModal();
    }

    // Esc closes nothing: the dialog has the close box and no Cancel button.
    void escapeDoesNotClose() {
        frmSelectVideoConfFile dialog(prompter, defaultFolder, drives);
        bool stillShown = false;
        whenModal(kDialog, [&](QWidget* modal) {
            // Key events depend on focus, so the window must be active before the controls are
            // given it.
            QVERIFY(QTest::qWaitForWindowActive(modal));
            // Each control gets the key in turn, since a focused control may handle Esc itself
            // instead of passing it to the dialog.
            for (const char* name : {"filConfFile", "dirConfFile", "drvConfFile", "cmdOK"}) {
                QWidget* control = modal->findChild<QWidget*>(name);
                control->setFocus();
                QTest::keyClick(control, Qt::Key_Escape);
            }
            QTest::keyClick(modal, Qt::Key_Escape);
            // Noted before close() hides the window, and checked only after showModal() has
            // returned, so that a wrong value cannot keep the callback from closing the dialog.
            stillShown = modal->isVisible();
            modal->close();
        });
        dialog.showModal();
        QVERIFY(stillShown);
        QVERIFY(dialog.strVideoConfFilePath().isEmpty());
    }

    void folderChangeMovesTheFileList() {
        QString result;
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        window.onFormLoad();
        // Only the folder list is set; the file list has to follow through the window's own
        // handling of the change.
        window.dirConfFile().setPath(root.filePath("other"));
        QCOMPARE(window.filConfFile().path(), root.filePath("other"));
        QCOMPARE(window.filConfFile().fileNames(), QStringList{"elsewhere.ini"});
    }

    void driveChangeGoesToItsRoot() {
        QString result;
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        window.onFormLoad();
        // "/" also contains the folder shown so far, yet choosing it must go to the root itself
        // and not stay in that folder.
        window.drvConfFile().setDrive("/");
        QCOMPARE(window.dirConfFile().path(), QStringLiteral("/"));
        QCOMPARE(window.filConfFile().path(), QStringLiteral("/"));
        window.drvConfFile().setDrive(root.path());
        QCOMPARE(window.dirConfFile().path(), root.path());
    }

    void driveThatIsNotReady() {
        QString result;
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        window.onFormLoad();
        window.drvConfFile().setDrive(missingDrive());
        // The drive is in the list but its folder was never created, so reading it fails with
        // ENOENT.
        QCOMPARE(prompter.take(), Messages::confFileSystemFailure(systemFailure(ENOENT)));
        // Back on the drive of the folder shown before, at that drive's root.
        QCOMPARE(window.drvConfFile().drive(), root.path());
        QCOMPARE(window.dirConfFile().path(), root.path());
        QCOMPARE(window.filConfFile().path(), root.path());
    }

    void okWithoutAFile() {
        // A non-empty start value makes it visible if OK without a selection were to clear or
        // overwrite the caller's string.
        QString result = QStringLiteral("/earlier.ini");
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        window.onFormLoad();
        window.show();
        window.onCmdOKClick();
        QCOMPARE(prompter.take(), Messages::noConfFileChosen());
        // After the refusal the window stays open so that the user can still choose a file.
        QVERIFY(window.isVisible());
        QCOMPARE(result, QStringLiteral("/earlier.ini"));
        window.close();
    }

    void okJoinsFolderAndName_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        // An empty folder stands for the default folder, whose full path is only known once init()
        // has run.
        QTest::newRow("default folder") << QString() << "vga.ini";
        QTest::newRow("Japanese name with a blank") << QString() << "カメラ 2048.INI";
        QTest::newRow("another folder") << "other"
                                        << "elsewhere.ini";
    }
    void okJoinsFolderAndName() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QString result;
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        window.onFormLoad();
        if (!folder.isEmpty()) {
            window.dirConfFile().setPath(root.filePath(folder));
        }
        // The position is looked up by name, so the test does not rely on the sort order of the
        // list. A name that is not listed gives -1, no selection, and OK would then leave the
        // result empty.
        window.filConfFile().setListIndex(int(window.filConfFile().fileNames().indexOf(name)));
        window.onCmdOKClick();
        const QString expected =
            (folder.isEmpty() ? defaultFolder : root.filePath(folder)) + "/" + name;
        QCOMPARE(result, expected);
        // Beyond matching the expected text, the joined path must lead to a real file, which also
        // proves the Japanese name intact.
        QVERIFY(QFile::exists(result));
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }

    void rootFolderGetsNoSecondSeparator() {
        QString result;
        frmSelectVideoConfFileWindow window(result, defaultFolder, prompter, drives);
        window.onFormLoad();
        window.drvConfFile().setDrive("/");
        // A root folder rarely holds an .ini file, so the pattern is widened to find any file at
        // all.
        window.filConfFile().setPattern("*");
        if (window.filConfFile().fileNames().isEmpty()) {
            QSKIP("the root folder holds no file to choose");
        }
        window.filConfFile().setListIndex(0);
        window.onCmdOKClick();
        // The folder "/" already ends in the separator: a file named abc must give "/abc", not
        // "//abc".
        QCOMPARE(result, "/" + window.filConfFile().fileName());
    }

    // The dialog object keeps its result across showings; the close box changes nothing.
    void resultSurvivesCloseBoxAndReshow() {
        frmSelectVideoConfFile dialog(prompter, defaultFolder, drives);
        // Closing without a choice on the first showing must leave the path empty; the second
        // showing then sets it.
        whenModal(kDialog, [](QWidget* modal) { modal->close(); });
        dialog.showModal();
        QVERIFY(dialog.strVideoConfFilePath().isEmpty());

        whenModal(kDialog, [](QWidget* modal) { chooseConfFile(modal, "vga.ini"); });
        dialog.showModal();
        QCOMPARE(dialog.strVideoConfFilePath(), defaultFolder + "/vga.ini");

        // Each showing starts again in the default folder, not where the last one ended.
        whenModal(kDialog, [this](QWidget* modal) {
            auto* folders = modal->findChild<FolderList*>("dirConfFile");
            QCOMPARE(folders->path(), defaultFolder);
            folders->setPath(root.filePath("other"));
            modal->close();
        });
        dialog.showModal();
        // The third showing moved to another folder and was closed, yet the path from the second
        // is still returned.
        QCOMPARE(dialog.strVideoConfFilePath(), defaultFolder + "/vga.ini");
        whenModal(kDialog, [this](QWidget* modal) {
            QCOMPARE(modal->findChild<FolderList*>("dirConfFile")->path(), defaultFolder);
            modal->close();
        });
        dialog.showModal();
    }

  private:
    // Never created on disk, so any attempt to read it fails. As a private function and not a
    // slot, it is not run as a test.
    QString missingDrive() const { return root.filePath("no-medium"); }

    QTemporaryDir root;
    QString defaultFolder;
    // The temporary folder stands for a drive of its own; one more drive is never ready.
    Drives::Provider drives = [this] { return QStringList{"/", root.path(), missingDrive()}; };
    // Must stay above prompter: members are initialised in the order of declaration, and prompter
    // is constructed from log.
    CallLog log;
    ScriptedPrompter prompter{log};
};

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because a Q_OBJECT class declared in a source file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestSelectVideoConfFile)
#include "tst_selectvideoconffile.moc"
