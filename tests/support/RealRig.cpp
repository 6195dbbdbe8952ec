#include "RealRig.h"

#include "ModalDriver.h"
#include "RigActions.h"

#include "device/DisplayWidget.h"
#include "device/ImageFileAccess.h"
#include "device/ImageMemory.h"
#include "device/PerformanceCounter.h"
#include "device/sim/SimBoard.h"
#include "dialogs/frmFileSave.h"
#include "toolkit/FolderList.h"
#include "toolkit/RaisedError.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

RealRig::RealRig(QString sampleFolder, BackendSwitch::Factories backends) {
    Components components;
    backends[BackendSwitch::kDefaultBackend] = [this] {
        auto board = std::make_unique<SimBoard>();
        this->board = board.get();
        return board;
    };
    components.video = std::make_unique<BackendSwitch>(std::move(backends));
    auto display = std::make_unique<DisplayWidget>();
    this->display = display.get();
    components.display = std::move(display);
    components.fileAccess = std::make_unique<ImageFileAccess>();
    components.counter = std::make_unique<PerformanceCounter>();
    components.createImageMemory = [budget = this->budget] {
        return std::make_unique<ImageMemory>(budget);
    };
    auto prompter = std::make_unique<ScriptedPrompter>(log);
    this->prompter = prompter.get();
    const Drives::Provider mounted = [this] { return drives ? drives() : Drives::systemDrives(); };
    components.confFileDialog =
        std::make_unique<frmSelectVideoConfFile>(*prompter, std::move(sampleFolder), mounted);
    components.saveFileDialog =
        std::make_unique<frmFileSave>(*prompter, QCoreApplication::applicationDirPath(), mounted);
    components.prompter = std::move(prompter);
    components.sleeper = std::make_unique<RecordingSleeper>(log);
    window = std::make_unique<frmMain>(std::move(components));
}

// The dialogs' drive provider reads this rig's `drives`.
RealRig::~RealRig() {
    window.reset();
}

void RealRig::answerDialogWith(const QString& iniName) {
    whenModal(QStringLiteral("frmSelectVideoConfFile"), [iniName](QWidget* modal) {
        if (iniName.isEmpty()) {
            modal->close();
        } else {
            chooseConfFile(modal, iniName);
        }
    });
}

void RealRig::answerSaveDialog(std::function<void(QWidget*)> answer) {
    whenModal(QStringLiteral("frmFileSave"), std::move(answer));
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
    clickButton(*this, name);
}

void RealRig::lock(int frames) {
    lockMemory(*this, QString::number(frames));
}

void RealRig::startRun(int frames) {
    ::startRun(*this, QString::number(frames));
}

bool RealRig::running() const {
    return ::running(*this);
}
