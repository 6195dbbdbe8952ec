#pragma once

#include "Fakes.h"
#include "WindowRig.h"

#include <QSet>
#include <memory>

// The real main window built with fakes: every call to the capture library reaches `log`,
// every message box reaches `prompter`. Members point at the fakes the window owns.
struct MainRig : WindowRig {
    MainRig();
    ~MainRig();

    // Runs start-up as the program does.
    void load() { window->onFormLoad(); }
    // Start-up with the dialog answering OK with `path`: the device opens on the fake.
    void loadOpen(const QString& path = QStringLiteral("/ini/camera.ini"));

    // The memory created for slot `slot` ("mem<slot>"), or nullptr when its creation failed.
    FakeImageMemory* memory(int slot) const;

    QSet<int> failMemoryCreation;  // creation indices (0 to 15) that fail
    QList<FakeImageMemory*> memories;
    FakeZelVideo* video = nullptr;
    FakeDisplay* display = nullptr;
    FakeFileAccess* fileAccess = nullptr;
    FakeCounter* counter = nullptr;
    ScriptedPrompter* prompter = nullptr;
    RecordingSleeper* sleeper = nullptr;
    FakeConfFileChooser* confDialog = nullptr;
    FakeSaveFileChooser* saveDialog = nullptr;

  private:
    int created_ = 0;
};

// Where most window tests begin: start-up has opened the device on `path` and the log is empty.
std::unique_ptr<MainRig> openedMainRig(const QString& path = QStringLiteral("/ini/camera.ini"));

// The fixture of the window tests that begin with the device open: every test gets a fresh
// openedMainRig(), and ends failed if a message box it caused was neither taken nor compared.
// A test class with more set-up declares its own init() that calls this one first.
class OpenedRigTest : public QObject {
    Q_OBJECT
  protected slots:
    void init() { rig = openedMainRig(); }
    void cleanup() {
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        rig.reset();
    }

  protected:
    std::unique_ptr<MainRig> rig;
};
