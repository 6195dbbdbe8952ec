#include "acquisition/OneShot.h"

#include "display/FrameDisplay.h"
#include "slots/ImageList.h"
#include "toolkit/Conversions.h"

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
    try {
        qint32 handle = selectedHandle(lsvImageData_);
        if (handle < 1) {
            prompter_.show({QStringLiteral("画像が指定されていません。"), MsgIcon::Warning,
                            MsgButtons::Ok, QStringLiteral("エラー")});
            return;
        }
        // The measurement brackets the acquisition call alone.
        counter_.Start();
        video_.StartGrab(handle, 1, false);
        double elapsed = 0;
        counter_.GetElapsedTime(elapsed);
        const qint32 slot = tImgInfo_.FindSlotByHandle(handle);
        frames_.DisplayFrame(slot, 0);
        txtGrabTime_.setText(Conv::formatMilliseconds(elapsed));
        state_.lGrabSlot = slot;
    } catch (...) {
        prompter_.show(
            {QStringLiteral("画像がLockされていないか、もしくは、画像取り込みに失敗しました。"),
             MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("エラー")});
    }
}
