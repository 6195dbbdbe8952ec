#pragma once

#include "dialogs/SaveFileChooser.h"
#include "toolkit/Drives.h"
#include "toolkit/MessageBox.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

class DriveList;
class FileList;
class FolderList;
class QLabel;
class QLineEdit;
class QPushButton;
class RaisedError;

// The window of the save-file dialog: drive, folder and file lists, a name box, OK and Cancel.
// It is created for each showing and destroyed at its close. It works on the dialog object's
// strings: it reads the pattern and the default extension, and writes the chosen path (OK) or
// empties it (Cancel, the close box).
class frmFileSaveWindow : public QDialog {
    Q_OBJECT
  public:
    frmFileSaveWindow(const QString& strPattern, const QString& strDefaultExtension,
                      QString& strFilePath, const QString& programFolder, Prompter& prompter,
                      Drives::Provider drives = Drives::systemDrives, QWidget* parent = nullptr);

    // The handlers, as the window's events run them.
    void onFormLoad();
    void onDrvFileChange();
    void onDirFileChange();
    void onFilFileClick();
    void onCmdOKClick();
    void onCmdCancelClick();

    // The file list's filter := the pattern; a folder that cannot be listed is reported.
    void applyPattern();

    DriveList& drvFile() { return *drvFile_; }
    FolderList& dirFile() { return *dirFile_; }
    FileList& filFile() { return *filFile_; }
    QLineEdit& txtFilename() { return *txtFilename_; }

    // The close box ends a showing like Cancel.
    void reject() override;

  protected:
    // Esc is not the Cancel button here, and neither button is the default one.
    void keyPressEvent(QKeyEvent* event) override;
    // The window system places the window, as it does with new windows; QDialog would centre it.
    void showEvent(QShowEvent* event) override;

  private:
    void report(const RaisedError& failure);

    const QString& strPattern_;
    const QString& strDefaultExtension_;
    QString& strFilePath_;
    QString programFolder_;
    Prompter& prompter_;
    QPushButton* cmdCancel_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    FileList* filFile_ = nullptr;
    FolderList* dirFile_ = nullptr;
    DriveList* drvFile_ = nullptr;
    QLineEdit* txtFilename_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
};

// The dialog object: it lives for the whole run and keeps its three strings across showings.
// Its window exists from the first use of a showing (setting the pattern or the modal show) until
// that showing closes.
class frmFileSave : public SaveFileChooser {
  public:
    // Every showing starts in `programFolder`, on the drive that holds it, when the operator may
    // write there, else in the pictures or home folder (saveStartFolder); the drive list reads
    // its drives from `drives`.
    explicit frmFileSave(Prompter& prompter,
                         QString programFolder = QCoreApplication::applicationDirPath(),
                         Drives::Provider drives = Drives::systemDrives);
    ~frmFileSave() override;
    frmFileSave(const frmFileSave&) = delete;
    frmFileSave& operator=(const frmFileSave&) = delete;

    void setStrDefaultExtension(const QString& extension) override;
    // Filters the file list at once, creating the window (not shown) when there is none.
    void setStrPattern(const QString& pattern) override;
    void showModal() override;
    QString strFilePath() const override { return strFilePath_; }

    // The window while it exists, else nullptr.
    frmFileSaveWindow* window() const { return window_.data(); }

  private:
    frmFileSaveWindow& ensureWindow();

    Prompter& prompter_;
    QString programFolder_;
    Drives::Provider drives_;
    QString strPattern_ = QStringLiteral("*.*");
    QString strDefaultExtension_;
    QString strFilePath_;
    QPointer<frmFileSaveWindow> window_;
};
