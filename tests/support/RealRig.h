#pragma once

#include "Fakes.h"
#include "WindowRig.h"

#include "device/MemoryBudget.h"
#include "device/sim/SimSettings.h"
#include "dialogs/frmSelectVideoConfFile.h"
#include "toolkit/Drives.h"

#include <QDir>
#include <functional>
#include <memory>

class DisplayWidget;
class BoardCore;

// The real main window on the real components: the capture control choosing its backend by
// the file among every backend of the build, its image memories, the
// display widget, the BMP writer, the counter, the real configuration dialog, which starts
// in the shipped sample folder, and the real save dialog. Only the message boxes (scripted) and the
// 200 ms waits (recorded) are seams, so no person is needed and nothing sleeps needlessly.
struct RealRig : WindowRig {
    explicit RealRig(QString sampleFolder = QStringLiteral(HLD_SAMPLE_DIR));
    ~RealRig();

    // Start-up with the real dialog answered by code: OK on the sample file `iniName`, or the
    // close box when it is empty.
    void load(const QString& iniName);
    // Presses the re-select button and answers the dialog the same way.
    void reselect(const QString& iniName);
    // Answers the next save dialog by code: opens `folder`, types `name` and presses OK.
    void saveAs(const QString& folder, const QString& name);
    // Answers the next save dialog with its Cancel button.
    void cancelSave();
    // Answers the next save dialog by opening `folder` and pressing Cancel; `shown` gets the
    // names its file list showed there.
    void cancelSaveIn(const QString& folder, QStringList* shown);

    // Shorthands of the operator's actions (RigActions.h) for the board's tests.
    void click(const char* name) const;
    // Locks a memory of `frames` frames with the ImageLock button.
    void lock(int frames);
    // Starts a continuous run of `frames` frames on the selected row.
    void startRun(int frames);
    bool running() const;
    // The simulated board's settings as the capture control keeps them now.
    SimSettings simSettings() const;

    // The drives both dialogs list; the machine's own while empty.
    Drives::Provider drives;
    // What the window's memories lock from; a test may cap it.
    std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>();
    ScriptedPrompter* prompter = nullptr;
    BoardCore* board = nullptr;  // the capture control
    DisplayWidget* display = nullptr;

  private:
    void answerDialogWith(const QString& iniName);
    void answerSaveDialog(std::function<void(QWidget*)> answer);
};
