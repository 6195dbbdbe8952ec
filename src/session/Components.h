#pragma once

#include "device/RunStatistics.h"
#include "device/ZelDisplayEx.h"
#include "device/ZelFileAccess.h"
#include "device/ZelImageMemory.h"
#include "device/ZelPerformanceCounter.h"
#include "device/ZelVideo.h"
#include "dialogs/SaveFileChooser.h"
#include "dialogs/VideoConfFileChooser.h"
#include "recordwindow/RecordingSources.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Sleeper.h"

#include <functional>
#include <memory>

// What the main window is built with: the capture library's components, the maker of image
// memories, and the seams for message boxes, the blocking wait and the modal dialogs. The real ones
// come from app/main.cpp, fakes from the tests.
struct Components {
    std::unique_ptr<ZelVideo> video;
    // What the capture control tells of its runs (the frames a run missed); may be null.
    const RunStatisticsSource* runStatistics = nullptr;
    std::unique_ptr<ZelDisplayEx> display;
    std::unique_ptr<ZelFileAccess> fileAccess;
    std::unique_ptr<ZelPerformanceCounter> counter;
    std::function<std::unique_ptr<ZelImageMemory>()> createImageMemory;
    std::unique_ptr<Prompter> prompter;
    std::unique_ptr<Sleeper> sleeper;
    std::unique_ptr<VideoConfFileChooser> confFileDialog;
    std::unique_ptr<SaveFileChooser> saveFileDialog;
    // Optional: with them the window offers the record dialog and the statistics window.
    RecordingSources recording;
};
