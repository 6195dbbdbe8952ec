#pragma once

#include "device/ZelVideo.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SessionState.h"
#include "slots/SlotTable.h"
#include "toolkit/MessageBox.h"

#include <Qt>

class QLineEdit;
class QTreeWidget;

// The ImageLock button, which locks the memory of a free slot with the typed frame count and
// adds its row, and the right-button release on the image list, which unlocks the selected
// row's memory after a question.
class MemoryLocks {
  public:
    MemoryLocks(ZelVideo& video, ImageMemoryTable& objImageMemory, SlotTable& tImgInfo,
                const SessionState& state, QTreeWidget& lsvImageData, const QLineEdit& txtImageNum,
                Prompter& prompter);

    void onCmdImageLockClick();
    void onLsvImageDataMouseUp(Qt::MouseButton button);

    // Part of the open sequence when a device was open: the image list and every slot emptied,
    // each step's failure skipped.
    void forgetLockedMemories();

  private:
    void lockSlot(qint32 slot);

    ZelVideo& video_;
    ImageMemoryTable& objImageMemory_;
    SlotTable& tImgInfo_;
    const SessionState& state_;
    QTreeWidget& lsvImageData_;
    const QLineEdit& txtImageNum_;
    Prompter& prompter_;
};
