#pragma once

#include "CallLog.h"

#include "session/frmMain.h"

#include <memory>

// What both rigs share: the main window under test, its call log, and a look-up of its controls
// by object name. MainRig builds the window on fakes, RealRig on the simulated board; the
// operator's actions (RigActions.h) work on either.
struct WindowRig {
    template <class W = QWidget>
    W* find(const char* name) const {
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    CallLog log;
    // Declared after the log, which the window's components write to until they are gone. A rig
    // whose own members serve the components destroys the window first.
    std::unique_ptr<frmMain> window;
};
