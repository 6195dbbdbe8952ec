/*
 * Gives bounds-checked access to the slot records and scans them by lock flag or by handle.
 */
#include "slots/SlotTable.h"

#include "toolkit/RaisedError.h"

namespace {
void checkIndex(qint64 index) {
    // The bound is kEntries, not kSlots: index 16 passes here although both scans stop at 15.
    if (index < 0 || index >= SlotTable::kEntries) {
        throw OutOfRangeError(index, 0, SlotTable::kEntries - 1);
    }
}
}  // namespace

ImgInfo& SlotTable::operator()(qint64 index) {
    checkIndex(index);
    return records_[size_t(index)];
}

const ImgInfo& SlotTable::operator()(qint64 index) const {
    checkIndex(index);
    return records_[size_t(index)];
}

void SlotTable::fnInitImgInfo(qint64 slot) {
    (*this)(slot) = ImgInfo{};
}

qint32 SlotTable::FindFreeSlot() const {
    for (qint32 i = 0; i < kSlots; ++i) {
        if (records_[size_t(i)].bLocked == kFalse) {
            return i;
        }
    }
    return -1;
}

qint32 SlotTable::FindSlotByHandle(qint32 handle) const {
    // Looking up -1 matches slots without a handle: if just 3 and 7 have none, the result is 7.
    qint32 result = -1;
    for (qint32 i = 0; i < kSlots; ++i) {
        if (records_[size_t(i)].lHandle == handle) {
            result = i;
        }
    }
    return result;
}
