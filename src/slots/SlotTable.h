#pragma once

#include "slots/ImgInfo.h"

#include <array>

// The table of the 16 memory slots. It has 17 entries (0 to 16); slot 16 exists but is never
// scanned. An index outside 0 to 16 raises OutOfRangeError before anything is touched.
class SlotTable {
  public:
    static constexpr qint32 kSlots = 16;
    static constexpr qint32 kEntries = 17;

    ImgInfo& operator()(qint64 index);
    const ImgInfo& operator()(qint64 index) const;

    // Gives every field of the slot its free value.
    void fnInitImgInfo(qint64 slot);
    // The lowest free slot of 0 to 15, or -1 when all are taken.
    qint32 FindFreeSlot() const;
    // The highest slot of 0 to 15 holding the handle, or -1: every match replaces the result.
    qint32 FindSlotByHandle(qint32 handle) const;

  private:
    std::array<ImgInfo, kEntries> records_{};
};
