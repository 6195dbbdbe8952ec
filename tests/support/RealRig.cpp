#include "RealRig.h"

#include "device/BmpFileAccess.h"
#include "device/DisplayWidget.h"
#include "device/ImageMemory.h"
#include "device/PerformanceCounter.h"
#include "device/sim/SimBoard.h"
#include "dialogs/frmFileSave.h"
#include "toolkit/FileList.h"
#include "toolkit/FolderList.h"
#include "toolkit/RaisedError.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

RealRig::RealRig(QString sampleFolder) {
    Components components;
    auto board = std::make_unique<SimBoard>();
    this->board = board.get();
    components.video = std::move(board);
    auto display = std::make_unique<DisplayWidget>();
    this->display = display.get();
    components.display = std::move(display);
    components.fileAccess = std::make_unique<BmpFileAccess>();
    components.counter = std::make_unique<PerformanceCounter>();
    components.createImageMemory = [] { return std::make_unique<ImageMemory>(); };
    auto prompter = std::make_unique<ScriptedPrompter>(log);
    this->prompter = prompter.get();
    components.confFileDialog =
        std::make_unique<frmSelectVideoConfFile>(*prompter, std::move(sampleFolder));
    components.saveFileDialog = std::make_unique<frmFileSave>(*prompter);
    components.prompter = std::move(prompter);
    components.sleeper = std::make_unique<RecordingSleeper>(log);
    window = std::make_unique<frmMain>(std::move(components));
}

RealRig::~RealRig() = default;

void RealRig::answerDialogWith(const QString& iniName) {
    QTimer::singleShot(0, [iniName] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            qWarning("the configuration dialog is not shown");
            return;
        }
        if (iniName.isEmpty()) {
            modal->close();
            return;
        }
        auto* files = modal->findChild<FileList*>(QStringLiteral("filConfFile"));
        const int row = int(files->fileNames().indexOf(iniName));
        if (row < 0) {
            qWarning() << "no sample file" << iniName << "in" << files->fileNames();
            modal->close();
            return;
        }
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                          files->visualItemRect(files->item(row)).center());
        QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    });
}

void RealRig::answerSaveDialog(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("frmFileSave")) {
            qWarning("the save dialog is not shown");
            return;
        }
        answer(modal);
    });
}

void RealRig::saveAs(const QString& folder, const QString& name) {
    answerSaveDialog([folder, name](QWidget* modal) {
        try {
            modal->findChild<FolderList*>(QStringLiteral("dirFile"))->setPath(folder);
        } catch (const RaisedError& e) {
            qWarning() << "cannot open" << folder << e.description();
            modal->close();
            return;
        }
        auto* box = modal->findChild<QLineEdit*>(QStringLiteral("txtFilename"));
        box->setFocus();
        QTest::keyClicks(box, name);
        QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    });
}

void RealRig::cancelSave() {
    answerSaveDialog([](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("cmdCancel")),
                          Qt::LeftButton);
    });
}

void RealRig::load(const QString& iniName) {
    answerDialogWith(iniName);
    window->onFormLoad();
}

void RealRig::reselect(const QString& iniName) {
    answerDialogWith(iniName);
    click("cmdResetVideoConfFile");
}

void RealRig::click(const char* name) const {
    QTest::mouseClick(find(name), Qt::LeftButton);
}

void RealRig::lock(int frames) {
    find<QLineEdit>("txtImageNum")->setText(QString::number(frames));
    click("cmdImageLock");
}

void RealRig::startRun(int frames) {
    find<QLineEdit>("txtNum")->setText(QString::number(frames));
    click("cmdContinuousGrabEx");
}

bool RealRig::running() const {
    return window->state().bContinuous != kFalse;
}
