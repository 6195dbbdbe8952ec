#pragma once

#include "device/BoardCore.h"
#include "device/sim/SimBackend.h"

// The board core with the simulated board as its only backend: the capture control of a test,
// a benchmark or a tool that wants the simulated board whatever the build links.
class SimBoard : public BoardCore {
  public:
    SimBoard()
        : BoardCore({{SimBackend::kName, [] { return std::make_unique<SimBackend>(); },
                      []() -> const std::vector<IniRule>& { return simRules(); }}}) {}

    // The settings read at the last successful Open, with the changes made since.
    SimSettings settings() {
        SimSettings settings = sim().settings();
        const BoardSettings& board = BoardCore::settings();
        settings.triggerMode = board.triggerMode;
        settings.retryMode = board.retryMode;
        settings.cycleTimeMode = board.cycleTimeMode;
        settings.cycleTime = board.cycleTime;
        return settings;
    }
    SimBackend& sim() { return static_cast<SimBackend&>(backendNamed(SimBackend::kName)); }

  private:
    static const std::vector<IniRule>& simRules();
};
