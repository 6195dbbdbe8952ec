#pragma once

#include <QtGlobal>
#include <optional>

// Where a frame in a memory came from, kept beside its pixels: a run that lost frames shows
// the gaps in the device's frame numbers, and a recording writes one row of these per frame.
struct FrameRecord {
    // The device's own number of the frame: the simulated board's counter, the camera's frame
    // id. -1 for a frame never written.
    qint64 deviceFrame = -1;
    // When the frame arrived on the host, on the monotonic clock (CLOCK_MONOTONIC), in ns.
    qint64 hostTimeNs = 0;
    // The device's own timestamp of the frame, where it has one.
    std::optional<qint64> deviceTimeNs;
    // The exposure the frame was taken with, in microseconds.
    double exposureUs = 0;
    // Whether every byte of the frame arrived.
    bool complete = false;

    bool operator==(const FrameRecord&) const = default;
};
