#include "dialogs/frmSelectVideoConfFile.h"

#include "dialogs/ConfFolder.h"
#include "dialogs/ListCoupling.h"
#include "toolkit/DriveList.h"
#include "toolkit/Failure.h"
#include "toolkit/FileList.h"
#include "toolkit/FolderList.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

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
    Twips::place(cmdOK_, 5880, 4560, 2055, 375);

    drvConfFile_->setChangeHandler([this] { onDrvConfFileChange(); });
    dirConfFile_->setChangeHandler([this] { onDirConfFileChange(); });
    // A folder the operator opens that cannot be listed is reported like a drive that fails.
    auto report = [this](const RaisedError& e) { showFailure(e); };
    drvConfFile_->setErrorHandler(report);
    dirConfFile_->setErrorHandler(report);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { onCmdOKClick(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed = frameGeometry();
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
}

void frmSelectVideoConfFileWindow::onFormLoad() {
    if (QFileInfo(defaultFolder_).isDir()) {
        drvConfFile_->setDrive(drvConfFile_->driveOfPath(defaultFolder_));
        dirConfFile_->setPath(defaultFolder_);
    }
    filConfFile_->setPattern(QStringLiteral("*.ini"));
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
    // The default folder vanished between the test and the listing: the lists stay where they
    // are and the operator can still browse.
    endOnFailure([&] { window.onFormLoad(); },
                 [&](const RaisedError& failure) { window.showFailure(failure); });
    window.exec();
}

QString frmSelectVideoConfFile::defaultConfFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\VELM_ZEL\\Video_IniFiles");
#else
    return confFolderNearProgram(QCoreApplication::applicationDirPath(),
                                 [](const QString& path) { return QFileInfo(path).isDir(); });
#endif
}
