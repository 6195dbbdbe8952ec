#pragma once

#include "device/ZelDisplayEx.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SessionState.h"
#include "slots/SlotTable.h"

class QLineEdit;
class QTreeWidget;

// Showing one frame of a slot's memory, and the arrow buttons that step the shared frame index
// through the selected memory.
class FrameDisplay {
  public:
    FrameDisplay(ZelDisplayEx& display, ImageMemoryTable& objImageMemory, const SlotTable& tImgInfo,
                 SessionState& state, const QTreeWidget& lsvImageData, QLineEdit& txtDispNo);

    // Runs on every tick of a continuous acquisition: two tests and three component calls.
    void DisplayFrame(qint32 slot, qint32 frame);

    // index 0 is "←", any other index "→".
    void onCmdDispClick(int index);

  private:
    ZelDisplayEx& display_;
    ImageMemoryTable& objImageMemory_;
    const SlotTable& tImgInfo_;
    SessionState& state_;
    const QTreeWidget& lsvImageData_;
    QLineEdit& txtDispNo_;
};
