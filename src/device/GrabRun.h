#pragma once

#include <QtGlobal>

// What the status reads have delivered of a board's current run. A poller reads the status and
// then GrabActive: the run reads as active until a status read has delivered its final count
// (or its fault), so the poller never ends on a stale count; and a fault that falls between the
// two reads is left for CompleteGrab to raise, so it is never swallowed.
class RunReport {
  public:
    void started() {
        faultRaised_ = false;
        finalCountDelivered_ = false;
    }
    // A status read raised the run's fault, which is its final word as well.
    void faultRaised() {
        faultRaised_ = true;
        finalCountDelivered_ = true;
    }
    // A status read delivered the count; `over` was read before it, so the count of a run
    // already over is its final one.
    void countDelivered(bool over) { finalCountDelivered_ = finalCountDelivered_ || over; }
    bool faultWasRaised() const { return faultRaised_; }

    // GrabActive's answer for the run of `worker` (none when it has been retired).
    template <class Worker>
    qint32 active(const Worker* worker) const {
        return worker && (worker->active() || !finalCountDelivered_) ? 1 : 0;
    }

  private:
    bool faultRaised_ = false;
    bool finalCountDelivered_ = false;
};
