#include "session/RealComponents.h"

#include "device/BoardCore.h"
#include "device/ImageFileAccess.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/PerformanceCounter.h"
#include "display/DisplayWidget.h"

#include <vector>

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
    // can hold. Each one made is kept in `made`, so a recording finds the board's memory behind
    // the window's.
    auto made = std::make_shared<std::vector<const ImageMemory*>>();
    components.createImageMemory = [budget = std::move(budget), made] {
        auto memory = std::make_unique<ImageMemory>(budget);
        made->push_back(memory.get());
        return memory;
    };
    components.recording.statistics = board;
    components.recording.ring = [made](const ZelImageMemory& memory) -> const ImageMemory* {
        for (const ImageMemory* candidate : *made) {
            if (static_cast<const ZelImageMemory*>(candidate) == &memory) {
                return candidate;
            }
        }
        return nullptr;
    };
    components.recording.framesShown = [widget = display] { return widget->framesShown(); };
}
