#include "session/RealComponents.h"

#include "device/BoardCore.h"
#include "device/ImageFileAccess.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/PerformanceCounter.h"
#include "display/DisplayWidget.h"

RealComponents::RealComponents(std::shared_ptr<MemoryBudget> budget) {
    auto video = std::make_unique<BoardCore>();
    board = video.get();
    components.runStatistics = board;
    components.video = std::move(video);
    auto widget = std::make_unique<DisplayWidget>();
    display = widget.get();
    components.display = std::move(widget);
    components.fileAccess = std::make_unique<ImageFileAccess>();
    components.counter = std::make_unique<PerformanceCounter>();
    // The 16 memories lock from one budget, so together they never take more than the machine
    // can hold.
    components.createImageMemory = [budget = std::move(budget)] {
        return std::make_unique<ImageMemory>(budget);
    };
}
