#pragma once

#include "toolkit/Flag.h"

#include <QString>

// The main window's state variables that the subsystems share, with their values at start.
struct SessionState {
    Flag bVideoOpen = kFalse;   // a device open passed the board-type test
    QString strVideoConfFile;   // the path the configuration dialog returned last
    Flag bContinuous = kFalse;  // a continuous acquisition runs
    qint32 lGrabSlot = 0;       // slot of the last acquisition, -1 when no slot held it
    qint32 lDispFrame = 0;      // the frame index the arrow buttons step, one for all memories
};
