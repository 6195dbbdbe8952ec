#pragma once

#include "dialogs/VideoConfFileChooser.h"
#include "toolkit/Drives.h"
#include "toolkit/MessageBox.h"

#include <QDialog>

class DriveList;
class FileList;
class FolderList;
class QLabel;
class QPushButton;
class RaisedError;

// The window of the configuration-file dialog: three coupled lists (drive, folder, file) and
// OK. It is created for each showing and destroyed at its close; OK with a selected file writes
// the chosen path into the result it was given and closes the window.
class frmSelectVideoConfFileWindow : public QDialog {
    Q_OBJECT
  public:
    // The drive list reads its drives from `drives`.
    frmSelectVideoConfFileWindow(QString& strVideoConfFilePath, const QString& defaultFolder,
                                 Prompter& prompter, Drives::Provider drives = Drives::systemDrives,
                                 QWidget* parent = nullptr);

    // The handlers, as the window's events run them.
    void onFormLoad();
    void onDrvConfFileChange();
    void onDirConfFileChange();
    void onCmdOKClick();
    // A failure of the file system: its number and description, warning icon, title "エラー".
    void showFailure(const RaisedError& failure);

    DriveList& drvConfFile() { return *drvConfFile_; }
    FolderList& dirConfFile() { return *dirConfFile_; }
    FileList& filConfFile() { return *filConfFile_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool defaultFolderExists() const;

    QString& strVideoConfFilePath_;
    QString defaultFolder_;
    Prompter& prompter_;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    DriveList* drvConfFile_ = nullptr;
    FolderList* dirConfFile_ = nullptr;
    FileList* filConfFile_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
};

// The dialog object: it lives for the whole run and keeps its result across showings, also
// when a showing ends with the window's close box.
class frmSelectVideoConfFile : public VideoConfFileChooser {
  public:
    // `defaultFolder` is where each showing starts when the folder exists.
    frmSelectVideoConfFile(Prompter& prompter, QString defaultFolder = defaultConfFolder(),
                           Drives::Provider drives = Drives::systemDrives);

    void showModal() override;
    QString strVideoConfFilePath() const override { return strVideoConfFilePath_; }

    // The sample configuration files beside the executable, else the installed ones
    // (confFolderNearProgram); "c:\VELM_ZEL\Video_IniFiles" on Windows.
    static QString defaultConfFolder();

  private:
    Prompter& prompter_;
    QString defaultFolder_;
    Drives::Provider drives_;
    QString strVideoConfFilePath_;
};
