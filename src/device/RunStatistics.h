#pragma once

#include <QtGlobal>

// What a device's current run has done so far, or its last run once it is over: for the
// statistics window, the recorder that follows the run through the ring, and the report after a
// run that lost frames. Read on the thread that drives the board.
struct RunStatistics {
    bool running = false;    // a run is under way (its worker has not ended)
    qint64 firstNumber = 0;  // the board's running number of the run's first frame
    qint64 captured = 0;     // complete frames written to the ring
    qint64 incomplete = 0;   // frames that came incomplete and were not kept
    qint64 lost = 0;         // frames the device numbered that never came
    double frameRate = 0;    // complete frames per second between the first and the newest
    qint32 ringFrames = 0;   // frames of the memory the run fills (0 before any run)
    bool faulted = false;    // the run ended on a fault

    // The frames of the run that did not reach the ring: GetGrabStatus's second value.
    qint64 missed() const { return incomplete + lost; }
};

// A capture control that can tell how its run goes (the board core does).
class RunStatisticsSource {
  public:
    virtual ~RunStatisticsSource() = default;
    virtual RunStatistics runStatistics() const = 0;
};
