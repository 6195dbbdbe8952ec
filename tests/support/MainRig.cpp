/*
 * Hands the window a set of fakes that share one log, keeping a raw pointer to each before its
 * ownership moves away. Building the rig does not run start-up: `load` does that, and `loadOpen`
 * first scripts the dialog's answer.
 */
#include "MainRig.h"

#include "toolkit/RaisedError.h"

MainRig::MainRig() {
    Components components;
    auto video = std::make_unique<FakeZelVideo>(log);
    this->video = video.get();
    components.runStatistics = video.get();
    components.video = std::move(video);
    auto display = std::make_unique<FakeDisplay>(log);
    this->display = display.get();
    components.display = std::move(display);
    auto files = std::make_unique<FakeFileAccess>(log);
    fileAccess = files.get();
    components.fileAccess = std::move(files);
    auto counter = std::make_unique<FakeCounter>(log);
    this->counter = counter.get();
    components.counter = std::move(counter);
    auto prompter = std::make_unique<ScriptedPrompter>(log);
    this->prompter = prompter.get();
    components.prompter = std::move(prompter);
    auto sleeper = std::make_unique<RecordingSleeper>(log);
    this->sleeper = sleeper.get();
    components.sleeper = std::move(sleeper);
    auto conf = std::make_unique<FakeConfFileChooser>(log);
    confDialog = conf.get();
    components.confFileDialog = std::move(conf);
    auto save = std::make_unique<FakeSaveFileChooser>(log);
    saveDialog = save.get();
    components.saveFileDialog = std::move(save);
    components.createImageMemory = [this]() -> std::unique_ptr<ZelImageMemory> {
        // The number is used up even when creation then fails: if 1 fails, `memories` holds mem0
        // and mem2, with mem2 at position 1. That is why `memory` searches by name, not by
        // position.
        const int position = created_++;
        if (failMemoryCreation.contains(position)) {
            throw RaisedError(7, QStringLiteral("memory creation failed (fake)"));
        }
        auto memory = std::make_unique<FakeImageMemory>(log, QStringLiteral("mem%1").arg(position));
        memories.append(memory.get());
        return memory;
    };
    window = std::make_unique<frmMain>(std::move(components));
}

// The memory factory counts into this rig's members.
MainRig::~MainRig() {
    // `window` belongs to the base, which is destroyed after this class's own members, so without
    // this reset it would briefly outlive the members its factory writes to.
    window.reset();
}

FakeImageMemory* MainRig::memory(int slot) const {
    const QString name = QStringLiteral("mem%1").arg(slot);
    for (FakeImageMemory* m : memories) {
        if (m->name() == name) {
            return m;
        }
    }
    return nullptr;
}

void MainRig::loadOpen(const QString& path) {
    confDialog->choices.push_back(path);
    load();
}

std::unique_ptr<MainRig> openedMainRig(const QString& path) {
    auto rig = std::make_unique<MainRig>();
    rig->loadOpen(path);
    // Drops the calls logged by start-up, so a test compares only what it causes itself.
    rig->log.clear();
    return rig;
}
