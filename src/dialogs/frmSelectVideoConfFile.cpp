#include "dialogs/frmSelectVideoConfFile.h"

#include "dialogs/ConfFolder.h"
#include "dialogs/ListCoupling.h"
#include "toolkit/AccessibleNames.h"
#include "toolkit/DriveList.h"
#include "toolkit/Failure.h"
#include "toolkit/FileList.h"
#include "toolkit/FolderList.h"
#include "toolkit/Keyboard.h"
#include "toolkit/Messages.h"
#include "toolkit/Platform.h"
#include "toolkit/RaisedError.h"
#include "toolkit/Twips.h"
#include "toolkit/WindowFrame.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

frmSelectVideoConfFileWindow::frmSelectVideoConfFileWindow(QString& strVideoConfFilePath,
                                                           const QString& defaultFolder,
                                                           Prompter& prompter,
                                                           Drives::Provider drives, QWidget* parent)
    : QDialog(parent),
      strVideoConfFilePath_(strVideoConfFilePath),
      defaultFolder_(defaultFolder),
      prompter_(prompter) {
    setObjectName(QStringLiteral("frmSelectVideoConfFile"));
    setWindowTitle(QStringLiteral("ビデオ設定ファイルの選択"));
    // A fixed single border with the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Twips::toPixelsX(8070), Twips::toPixelsY(5010));

    label1_ = new QLabel(QStringLiteral("HLD42用ビデオ設定ファイルを選択してください。"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    Twips::place(label1_, 240, 120, 6855, 255);
    label2_ = new QLabel(
        QStringLiteral("（HLD42以外のキャプチャボードは、本アプリケーションでは使用できません。)"),
        this);
    label2_->setObjectName(QStringLiteral("Label2"));
    Twips::place(label2_, 240, 480, 6135, 255);
    drvConfFile_ = new DriveList(this, std::move(drives));
    drvConfFile_->setObjectName(QStringLiteral("drvConfFile"));
    Twips::place(drvConfFile_, 120, 960, 3855, 300);
    dirConfFile_ = new FolderList(this);
    dirConfFile_->setObjectName(QStringLiteral("dirConfFile"));
    Twips::place(dirConfFile_, 120, 1320, 3855, 3240);
    filConfFile_ = new FileList(this);
    filConfFile_->setObjectName(QStringLiteral("filConfFile"));
    Twips::place(filConfFile_, 4080, 1320, 3855, 3150);
    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setAutoDefault(false);
    Keyboard::pressOnEnter(*cmdOK_);
    Twips::place(cmdOK_, 5880, 4560, 2055, 375);

    // The lists have no labels here; they read as the save dialog's labels name its lists.
    AccessibleNames::readAsNamedList(*drvConfFile_);
    drvConfFile_->setAccessibleName(QStringLiteral("ドライブ"));
    dirConfFile_->setAccessibleName(QStringLiteral("フォルダ"));
    filConfFile_->setAccessibleName(QStringLiteral("ファイル"));

    drvConfFile_->setChangeHandler([this] { onDrvConfFileChange(); });
    dirConfFile_->setChangeHandler([this] { onDirConfFileChange(); });
    // A folder the operator opens that cannot be listed is reported like a drive that fails.
    auto report = [this](const RaisedError& e) { showFailure(e); };
    drvConfFile_->setErrorHandler(report);
    dirConfFile_->setErrorHandler(report);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { onCmdOKClick(); });

    new WindowFrame(*this);
}

// Each step that fails is reported and the load goes on: whatever happened before, the file
// list ends up filtered to the configuration files.
void frmSelectVideoConfFileWindow::onFormLoad() {
    if (defaultFolderExists()) {
        reportFailure(prompter_, Messages::confFileSystemFailure,
                      [&] { drvConfFile_->setDrive(drvConfFile_->driveOfPath(defaultFolder_)); });
        reportFailure(prompter_, Messages::confFileSystemFailure,
                      [&] { dirConfFile_->setPath(defaultFolder_); });
    }
    reportFailure(prompter_, Messages::confFileSystemFailure,
                  [&] { filConfFile_->setPattern(QStringLiteral("*.ini")); });
}

// The folder is listed with a trailing separator, folders included; it exists when that gives
// a listing (one that opens holds "." and ".." at least, even when empty). A folder that cannot
// be read counts as absent, as does a file of that name.
bool frmSelectVideoConfFileWindow::defaultFolderExists() const {
    return ignoreFailure([&] { Drives::readFolder(defaultFolder_ + Drives::separator()); });
}

void frmSelectVideoConfFileWindow::keyPressEvent(QKeyEvent* event) {
    // Only the close box closes the dialog: there is no Cancel button for Esc to press.
    if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmSelectVideoConfFileWindow::onDrvConfFileChange() {
    ListCoupling::showDriveRoot(*drvConfFile_, *dirConfFile_,
                                [this](const RaisedError& e) { showFailure(e); });
}

void frmSelectVideoConfFileWindow::onDirConfFileChange() {
    filConfFile_->setPath(dirConfFile_->path());
}

void frmSelectVideoConfFileWindow::onCmdOKClick() {
    if (filConfFile_->listIndex() == -1) {
        prompter_.show(Messages::noConfFileChosen());
        return;
    }
    strVideoConfFilePath_ =
        ListCoupling::joinFolderAndName(filConfFile_->path(), filConfFile_->fileName());
    accept();
}

void frmSelectVideoConfFileWindow::showFailure(const RaisedError& failure) {
    prompter_.show(Messages::confFileSystemFailure(failure));
}

frmSelectVideoConfFile::frmSelectVideoConfFile(Prompter& prompter, QString defaultFolder,
                                               Drives::Provider drives)
    : prompter_(prompter), defaultFolder_(std::move(defaultFolder)), drives_(std::move(drives)) {}

void frmSelectVideoConfFile::showModal() {
    frmSelectVideoConfFileWindow window(strVideoConfFilePath_, defaultFolder_, prompter_, drives_,
                                        QApplication::activeWindow());
    window.onFormLoad();
    window.exec();
}

QString frmSelectVideoConfFile::defaultConfFolder() {
    if (const std::optional<QString> installed = Platform::installedConfFolder()) {
        return *installed;
    }
    return confFolderNearProgram(QCoreApplication::applicationDirPath(),
                                 [](const QString& path) { return QFileInfo(path).isDir(); });
}
