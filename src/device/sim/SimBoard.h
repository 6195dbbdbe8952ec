#pragma once

#include "device/BoardCore.h"
#include "device/sim/SimBackend.h"

// The board core with the simulated board as its only backend: the capture control of a test,
// a benchmark or a tool that wants the simulated board whatever the build links.
class SimBoard : public BoardCore {
  public:
    SimBoard() : BoardCore({SimBackend::info()}) {}

    // The settings read at the last successful Open, with the changes made since.
    SimSettings settings() { return sim().settingsWith(BoardCore::settings()); }
    SimBackend& sim() { return static_cast<SimBackend&>(backendNamed(SimBackend::kName)); }
};
