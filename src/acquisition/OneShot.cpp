/*
 * Handles a click by grabbing a single frame synchronously, with no timer or running state
 * involved. The click handler wraps the steps, and a throw from one of them skips the rest and
 * leads to the messages. The slot in the shared session state is written last, so a failed shot
 * leaves the earlier slot there.
 */
#include "acquisition/OneShot.h"

#include "display/FrameDisplay.h"
#include "slots/ImageList.h"
#include "toolkit/Conversions.h"
#include "toolkit/Failure.h"
#include "toolkit/Messages.h"
#include "toolkit/WaitCursor.h"

#include <QLineEdit>

OneShot::OneShot(ZelVideo& video, ZelPerformanceCounter& counter, const SlotTable& tImgInfo,
                 SessionState& state, FrameDisplay& frames, const QTreeWidget& lsvImageData,
                 QLineEdit& txtGrabTime, Prompter& prompter)
    : video_(video),
      counter_(counter),
      tImgInfo_(tImgInfo),
      state_(state),
      frames_(frames),
      lsvImageData_(lsvImageData),
      txtGrabTime_(txtGrabTime),
      prompter_(prompter) {}

void OneShot::onCmd1ShotClick() {
    endOnFailure([&] { grabOne(); },
                 [&](const RaisedError& failure) {
                     prompter_.show(Messages::oneShotFailed());
                     if (const std::optional<Message> detail = Messages::deviceDetail(failure)) {
                         prompter_.show(*detail);
                     }
                 });
}

void OneShot::grabOne() {
    qint32 handle = selectedHandle(lsvImageData_);
    // This return is no failure: only the one message appears, and the time box and the slot keep
    // their values.
    if (handle < 1) {
        prompter_.show(Messages::noImageSelected());
        return;
    }
    // The measurement brackets the acquisition call alone.
    counter_.Start();
    {
        // The acquisition blocks the window up to the trigger wait or the frame timeout.
        const WaitCursor waiting;
        // False asks for the blocking form; ContinuousGrab passes true and polls instead.
        video_.StartGrab(handle, 1, false);
    }
    double elapsed = 0;
    counter_.GetElapsedTime(elapsed);
    const qint32 slot = tImgInfo_.FindSlotByHandle(handle);
    frames_.DisplayFrame(slot, 0);
    txtGrabTime_.setText(Conv::formatMilliseconds(elapsed));
    state_.lGrabSlot = slot;
}
