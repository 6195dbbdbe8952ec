#pragma once

#include "toolkit/Flag.h"

#include <QtGlobal>

// One slot of the slot table: whether its memory is taken, the handle the device locked it
// under (-1: none), its frame count and the four values read from it at the lock.
struct ImgInfo {
    Flag bLocked = kFalse;
    qint32 lHandle = -1;
    qint32 lImageNum = 0;
    qint32 lInfo1 = 0;
    qint32 lInfo2 = 0;
    qint32 lInfo3 = 0;
    qint32 lInfo4 = 0;

    bool operator==(const ImgInfo&) const = default;
};
