#pragma once

#include "device/RunStatistics.h"

#include <QtGlobal>
#include <functional>

class ImageMemory;
class ZelImageMemory;

// What the record dialog and the statistics window read beside the window's own components: the
// board's account of its run, the ring memory behind a slot's image memory, and how many frames
// the display has shown. The real components give all three; a window built on fakes has none,
// and then offers neither window.
struct RecordingSources {
    const RunStatisticsSource* statistics = nullptr;
    // The board's image memory behind `memory`, or nullptr when it is none of the board's.
    std::function<const ImageMemory*(const ZelImageMemory& memory)> ring;
    std::function<qint64()> framesShown;

    bool available() const { return statistics && ring && framesShown; }
};
