#pragma once

#include "Fakes.h"

#include "session/frmMain.h"

#include <QSet>
#include <memory>

// The real main window built with fakes: every call to the capture library reaches `log`,
// every message box reaches `prompter`. Members point at the fakes the window owns.
struct MainRig {
    MainRig();
    ~MainRig();

    // Runs start-up as the program does.
    void load() { window->onFormLoad(); }
    // Start-up with the dialog answering OK with `path`: the device opens on the fake.
    void loadOpen(const QString& path = QStringLiteral("/ini/camera.ini"));

    template <class W = QWidget>
    W* find(const char* name) const {
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    // The memory created for slot `slot` ("mem<slot>"), or nullptr when its creation failed.
    FakeImageMemory* memory(int slot) const;

    CallLog log;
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
    std::unique_ptr<frmMain> window;

  private:
    int created_ = 0;
};
