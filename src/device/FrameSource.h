#pragma once

#include "device/FrameRecord.h"

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdint>

// What a backend's device delivers to the ring worker, one arrival at a time: the simulated
// board's paced pattern, a camera's buffer queue. The worker thread alone calls it, except
// wake(), which the board calls to end a wait early.
class FrameSource {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Arrival {
        Frame,       // a whole frame: fill() copies it, then release()
        Incomplete,  // a frame with parts missing: never stored; release()
        Nothing,     // the deadline passed (or wake() was called) with nothing new
        Fault        // the device failed; the run ends with `faultCode` and `faultText`
    };

    struct Next {
        Arrival arrival = Arrival::Nothing;
        // Of a Frame or an Incomplete frame: its number, device time and exposure (the worker
        // stamps the host time and whether it was complete).
        FrameRecord record;
        // Frames the device dropped since the previous arrival (no buffer was free, a gap).
        qint64 lostBefore = 0;
        // Of an Incomplete frame: why, in the device's words.
        QString incompleteReason;
        qint32 faultCode = 0;
        QString faultText;
    };

    virtual ~FrameSource() = default;

    // Waits for the next arrival, until `deadline` at most.
    virtual Next next(Clock::time_point deadline) = 0;
    // Writes the frame the last next() announced into `out`: the memory's frameBytes bytes.
    virtual void fill(std::uint8_t* out) = 0;
    // Done with the frame the last next() announced (stored or not).
    virtual void release() {}
    // Makes a next() under way return Nothing soon; any thread.
    virtual void wake() {}
};
