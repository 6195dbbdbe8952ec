/*
 * Runs the window on its real components and answers its real dialogs from code. An answer is a
 * zero-delay timer that fires inside the dialog's modal loop, so it must be armed before the
 * action that opens the dialog. `load` and `reselect` arm and then act; `saveAs`, `cancelSave` and
 * `cancelSaveIn` only arm, and the caller must start the save next.
 */
#include "RealRig.h"

#include "ModalDriver.h"
#include "RigActions.h"

#include "device/BoardCore.h"
#include "device/sim/SimBackend.h"
#include "dialogs/frmFileSave.h"
#include "session/RealComponents.h"
#include "toolkit/Failure.h"
#include "toolkit/FolderList.h"
#include "toolkit/RaisedError.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

RealRig::RealRig(QString sampleFolder) {
    RealComponents real(budget);
    board = real.board;
    display = real.display;
    Components& components = real.components;
    auto prompter = std::make_unique<ScriptedPrompter>(log);
    this->prompter = prompter.get();
    // `drives` is looked up at each call, so a test can set or change it after the rig is built.
    const Drives::Provider mounted = [this] { return drives ? drives() : Drives::systemDrives(); };
    // Both dialogs are built while the local `prompter` still owns the object; after the move
    // below it is null and must not be dereferenced.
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
    // `window` sits in the base and would otherwise be destroyed after `drives`, which the
    // provider reads through `this`.
    window.reset();
}

void RealRig::answerDialogWith(const QString& iniName) {
    // The name is captured by value because the step runs later, from the event loop.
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
            // The exception is caught inside the step because it must not travel through Qt's
            // event loop. Closing the dialog ends the modal loop, and no name is typed.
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

void RealRig::cancelSaveIn(const QString& folder, QStringList* shown) {
    // `shown` is written when the dialog runs, not during this call, so the list must still exist
    // then. Names are appended to what it already holds.
    answerSaveDialog([folder, shown](QWidget* modal) {
        // Unlike in `saveAs`, a folder that fails to open does not end the step: the list is still
        // read and Cancel still pressed.
        ignoreFailure(
            [&] { modal->findChild<FolderList*>(QStringLiteral("dirFile"))->setPath(folder); });
        auto* files = modal->findChild<QListWidget*>(QStringLiteral("filFile"));
        for (int i = 0; i < files->count(); ++i) {
            *shown << files->item(i)->text();
        }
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

// The `::` selects the free function; a plain `startRun` would find this member instead.
void RealRig::startRun(int frames) {
    ::startRun(*this, QString::number(frames));
}

SimSettings RealRig::simSettings() const {
    // The cast is unchecked and relies on the backend registered under this name being a
    // `SimBackend`.
    auto& sim = static_cast<SimBackend&>(board->backendNamed(SimBackend::kName));
    return sim.settingsWith(board->settings());
}

bool RealRig::running() const {
    return ::running(*this);
}
