#pragma once

#include "device/BoardSettings.h"
#include "device/FrameImage.h"
#include "device/FrameSource.h"
#include "device/ZelVideo.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

class ImageMemory;
class IniDocument;

// What a run's frames add up to, for a device that reports them (the camera's console).
struct RunTotals {
    qint64 frames = 0;      // complete frames since Open
    qint64 incomplete = 0;  // incomplete or lost frames since Open
    double frameRate = 0;   // complete frames per second in the current or last run
};

// How a backend's device starts a run: the source the ring worker takes the frames from, and
// what the worker needs to know of the device.
struct RunStart {
    std::unique_ptr<FrameSource> source;
    // No arrival for this long fails the run with ZelCode::kCameraTimeout; 0 = wait for ever
    // (a trigger that may take its time).
    qint32 frameTimeoutMs = 0;
};

// One kind of capture device under the board core: the core implements the capture control
// once (outcomes, open state, memories and handles, the serial gate, the settings and their
// limits, the run with its ring worker) and asks the backend only what differs between
// devices. Every member is called on the board's thread (the UI thread), and may raise a
// ZelError, which the core reports as the operation's outcome; `operation` names the capture
// control's call in a description.
class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;

    // Opens the device the document describes (without its [Board] Backend entry, which chose
    // the backend) and gives the board settings the file sets. A refusal leaves it closed.
    virtual BoardSettings open(const IniDocument& document) = 0;
    virtual void close() = 0;

    virtual qint32 boardType() { return kBoardTypeHld42; }
    // The format of the frames the device sends now.
    virtual FrameFormat frameFormat(const char* operation) = 0;
    // Binds `memory` to frames of `format`.
    virtual void bind(ImageMemory& memory, const FrameFormat& format);

    virtual qint32 exposure() = 0;
    virtual void setExposure(qint32 value) = 0;
    // Refuses a change from `current` to `next` that the device cannot take; the core has checked
    // `next` against BoardLimits, and keeps it when this returns.
    virtual void checkSettings(const BoardSettings& current, const BoardSettings& next) {
        (void)current;
        (void)next;
    }

    // Before `memory` is locked; `running` when a run goes on meanwhile.
    virtual void prepareLock(bool running, ImageMemory& memory) {
        (void)running;
        (void)memory;
    }
    // Starts the device delivering the frames of a run into `memory`.
    virtual RunStart startRun(const BoardSettings& settings, ImageMemory& memory) = 0;
    // The run's worker has stopped, or its last frame has come: the device may stop sending.
    // Called once or more per run, and must not raise.
    virtual void endRun() {}
    // Before StopGrab ends a run; may refuse.
    virtual void checkStop() {}

    // The device's answer on the serial link (or what stands in for it) under the board's
    // `settings`; nullopt: silence.
    virtual std::optional<QString> answer(const QString& send, const BoardSettings& settings,
                                          const RunTotals& totals) = 0;
};
