#pragma once

#include "session/Components.h"

#include <memory>

class BoardCore;
class DisplayWidget;
class MemoryBudget;

// The parts of the real window that are no seam, assembled in this one place for the program,
// the tests that drive the real window and the benchmarks: the capture control with every
// backend of the build, the display widget, the BMP and TIFF writer, the counter, and image
// memories that lock from `budget`. The caller adds the message boxes, the wait and the two
// dialogs.
struct RealComponents {
    explicit RealComponents(std::shared_ptr<MemoryBudget> budget);

    Components components;
    BoardCore* board = nullptr;        // owned by components.video
    DisplayWidget* display = nullptr;  // owned by components.display
};
