#pragma once

#include "device/genicam/GenicamObject.h"

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

// Tells whether a GigE Vision camera still answers, while it is open: a thread of its own reads
// the camera's control-channel privilege register every pollMs. The camera counts as lost when
// a read fails (Aravis's reason), when the register no longer grants this program control (the
// camera restarted, or another program took it), or when a read has gone unanswered for
// timeoutMs: a silent camera makes Aravis wait out its retries (2.5 s), and the window learns
// of the loss before that. Healthy cameras answer in well under a millisecond.
//
// A camera that is streaming says so by its frames; the watch costs one register read per poll
// all the same, which keeps the rule simple: every trigger mode, idle or running.
class ControlWatch {
  public:
    ControlWatch(ArvCamera* camera, qint32 pollMs, qint32 timeoutMs);
    // Stops the thread; one that waits on a silent camera is left to finish on its own.
    ~ControlWatch();
    ControlWatch(const ControlWatch&) = delete;
    ControlWatch& operator=(const ControlWatch&) = delete;

    // Why the camera counts as lost, or nothing while it answers; any thread.
    std::optional<QString> lost() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

namespace genicam {
// Gives back `objects` (in order) on a thread of their own: the last reference to a lost
// camera or its stream sends a goodbye that Aravis waits out for seconds. Those threads are
// joined when the program ends.
void releaseInBackground(std::vector<void*> objects);
}  // namespace genicam
