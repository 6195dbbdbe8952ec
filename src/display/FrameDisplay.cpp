#include "display/FrameDisplay.h"

#include "slots/ImageList.h"
#include "toolkit/Conversions.h"
#include "toolkit/Failure.h"

#include <QLineEdit>

FrameDisplay::FrameDisplay(ZelDisplayEx& display, ImageMemoryTable& objImageMemory,
                           const SlotTable& tImgInfo, SessionState& state,
                           const QTreeWidget& lsvImageData, QLineEdit& txtDispNo)
    : display_(display),
      objImageMemory_(objImageMemory),
      tImgInfo_(tImgInfo),
      state_(state),
      lsvImageData_(lsvImageData),
      txtDispNo_(txtDispNo) {}

void FrameDisplay::DisplayFrame(qint32 slot, qint32 frame) {
    if (slot < 0 || slot >= SlotTable::kSlots) {
        return;
    }
    if (frame >= tImgInfo_(slot).lImageNum) {
        return;
    }
    ZelImageMemory& memory = objImageMemory_(slot);
    memory.setCurrentFrame(frame);
    display_.Display(memory);
    memory.setCurrentFrame(0);
}

void FrameDisplay::onCmdDispClick(int index) {
    const qint32 before = state_.lDispFrame;
    state_.lDispFrame += index == 0 ? -1 : 1;
    qint32 slot = -1;
    const bool stepped = endOnFailure([&] {
        slot = tImgInfo_.FindSlotByHandle(selectedHandle(lsvImageData_));
        const qint32 count = tImgInfo_(slot).lImageNum;
        if (state_.lDispFrame < 0) {
            state_.lDispFrame = count - 1;
        } else if (state_.lDispFrame >= count) {
            state_.lDispFrame = 0;
        }
    });
    if (!stepped) {
        // No selected row, or a handle in no slot: there is no memory to step through, so the
        // click changes nothing.
        state_.lDispFrame = before;
        return;
    }
    // A display that cannot show the frame leaves the picture as it was; the index and its box
    // still say which frame was asked for.
    ignoreFailure([&] { DisplayFrame(slot, state_.lDispFrame); });
    txtDispNo_.setText(Conv::decimalText(state_.lDispFrame));
}
