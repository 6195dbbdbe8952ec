#include "dialogs/frmFileSave.h"

#include "dialogs/ListCoupling.h"
#include "dialogs/SaveFolder.h"

#include "toolkit/AccessibleNames.h"
#include "toolkit/DriveList.h"
#include "toolkit/Failure.h"
#include "toolkit/FileList.h"
#include "toolkit/FolderList.h"
#include "toolkit/Keyboard.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"
#include "toolkit/Twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QPushButton* plainButton(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // In a QDialog a button with focus would otherwise answer Enter.
    button->setAutoDefault(false);
    button->setDefault(false);
    // Enter presses the button that has the focus, as Space does.
    Keyboard::pressOnEnter(*button);
    return button;
}
}  // namespace

frmFileSaveWindow::frmFileSaveWindow(const QString& strPattern, const QString& strDefaultExtension,
                                     QString& strFilePath, const QString& programFolder,
                                     Prompter& prompter, Drives::Provider drives, QWidget* parent)
    : QDialog(parent),
      strPattern_(strPattern),
      strDefaultExtension_(strDefaultExtension),
      strFilePath_(strFilePath),
      programFolder_(programFolder),
      prompter_(prompter) {
    setObjectName(QStringLiteral("frmFileSave"));
    setWindowTitle(QStringLiteral("ファイル保存"));
    // A sizable window with minimize and maximize boxes.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(Twips::toPixelsX(7020), Twips::toPixelsY(3510));

    // Created in tab order, so the focus chain starts at Cancel.
    cmdCancel_ = plainButton(QStringLiteral("Cancel"), "cmdCancel", this);
    Twips::place(cmdCancel_, 5400, 3060, 1455, 375);
    cmdOK_ = plainButton(QStringLiteral("OK"), "cmdOK", this);
    Twips::place(cmdOK_, 3840, 3060, 1455, 375);
    filFile_ = new FileList(this);
    filFile_->setObjectName(QStringLiteral("filFile"));
    Twips::place(filFile_, 3600, 1080, 3375, 1890);
    dirFile_ = new FolderList(this);
    dirFile_->setObjectName(QStringLiteral("dirFile"));
    Twips::place(dirFile_, 120, 1080, 3375, 1980);
    drvFile_ = new DriveList(this, std::move(drives));
    drvFile_->setObjectName(QStringLiteral("drvFile"));
    Twips::place(drvFile_, 120, 360, 3375, 300);
    txtFilename_ = new QLineEdit(this);
    txtFilename_->setObjectName(QStringLiteral("txtFilename"));
    Twips::place(txtFilename_, 3600, 360, 3375, 330);
    label1_ = new QLabel(QStringLiteral("保存ファイル名"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    Twips::place(label1_, 3600, 120, 1335, 255);
    label2_ = new QLabel(QStringLiteral("ドライブ"), this);
    label2_->setObjectName(QStringLiteral("Label2"));
    Twips::place(label2_, 120, 120, 735, 255);
    label3_ = new QLabel(QStringLiteral("フォルダ"), this);
    label3_->setObjectName(QStringLiteral("Label3"));
    Twips::place(label3_, 120, 840, 735, 195);

    AccessibleNames::nameByLabel(*label1_, *txtFilename_);
    AccessibleNames::nameByLabel(*label2_, *drvFile_);
    AccessibleNames::nameByLabel(*label3_, *dirFile_);
    filFile_->setAccessibleName(QStringLiteral("ファイル"));  // the one list without a label

    setTabOrder(cmdCancel_, cmdOK_);
    setTabOrder(cmdOK_, filFile_);
    setTabOrder(filFile_, dirFile_);
    setTabOrder(dirFile_, drvFile_);
    setTabOrder(drvFile_, txtFilename_);
    cmdCancel_->setFocus();

    drvFile_->setChangeHandler([this] { onDrvFileChange(); });
    dirFile_->setChangeHandler([this] { onDirFileChange(); });
    filFile_->setClickHandler([this] { onFilFileClick(); });
    // What the operator's own choice lets escape from a list (a folder opened that cannot be
    // listed, a failure the coupling did not expect) is reported, and the dialog stays usable.
    auto toReport = [this](const RaisedError& e) { report(e); };
    drvFile_->setErrorHandler(toReport);
    dirFile_->setErrorHandler(toReport);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { onCmdOKClick(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { onCmdCancelClick(); });
}

// The load steps and the folder change have no error path of their own: a folder that cannot
// be listed is reported like a failed drive (number : description), the lists keep what they
// showed, and the next step still runs.
void frmFileSaveWindow::onFormLoad() {
    applyPattern();
    // A program folder on no drive of the list (outside every mount the list shows) leaves the
    // drive list where it is; the folder list still goes to the program's folder.
    const QString drive = drvFile_->driveOfPath(programFolder_);
    if (!drive.isEmpty()) {
        reportFailure(prompter_, Messages::saveFileSystemFailure,
                      [&] { drvFile_->setDrive(drive); });
    }
    reportFailure(prompter_, Messages::saveFileSystemFailure,
                  [&] { dirFile_->setPath(programFolder_); });
}

void frmFileSaveWindow::applyPattern() {
    reportFailure(prompter_, Messages::saveFileSystemFailure,
                  [&] { filFile_->setPattern(strPattern_); });
}

void frmFileSaveWindow::onDrvFileChange() {
    ListCoupling::showDriveRoot(*drvFile_, *dirFile_, [this](const RaisedError& e) { report(e); });
}

void frmFileSaveWindow::onDirFileChange() {
    reportFailure(prompter_, Messages::saveFileSystemFailure,
                  [&] { filFile_->setPath(dirFile_->path()); });
}

void frmFileSaveWindow::onFilFileClick() {
    txtFilename_->setText(filFile_->fileName());
}

void frmFileSaveWindow::onCmdOKClick() {
    const QString name = txtFilename_->text();
    if (name.isEmpty()) {
        prompter_.show(Messages::noFileName());
        return;
    }
    // The name goes in as typed: blanks, a folder part or a drive are the operator's business.
    QString path = ListCoupling::joinFolderAndName(dirFile_->path(), name);
    // A dot anywhere, in the folder part too, counts as an extension.
    if (path.lastIndexOf(QLatin1Char('.')) < 0) {
        path += QLatin1Char('.') + strDefaultExtension_;
    }
    strFilePath_ = path;
    accept();
}

void frmFileSaveWindow::onCmdCancelClick() {
    reject();
}

void frmFileSaveWindow::reject() {
    strFilePath_.clear();
    QDialog::reject();
}

void frmFileSaveWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmFileSaveWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
}

void frmFileSaveWindow::report(const RaisedError& failure) {
    prompter_.show(Messages::saveFileSystemFailure(failure));
}

frmFileSave::frmFileSave(Prompter& prompter, QString programFolder, Drives::Provider drives)
    : prompter_(prompter), programFolder_(std::move(programFolder)), drives_(std::move(drives)) {}

frmFileSave::~frmFileSave() {
    delete window_.data();
}

void frmFileSave::setStrDefaultExtension(const QString& extension) {
    strDefaultExtension_ = extension;
}

void frmFileSave::setStrPattern(const QString& pattern) {
    strPattern_ = pattern;
    if (window_) {
        window_->applyPattern();
    } else {
        ensureWindow();  // its load steps set the filter
    }
}

void frmFileSave::showModal() {
    frmFileSaveWindow& window = ensureWindow();
    window.exec();
    delete window_.data();
}

frmFileSaveWindow& frmFileSave::ensureWindow() {
    if (!window_) {
        window_ = new frmFileSaveWindow(strPattern_, strDefaultExtension_, strFilePath_,
                                        saveStartFolder(programFolder_), prompter_, drives_,
                                        QApplication::activeWindow());
        window_->onFormLoad();
    }
    return *window_;
}
