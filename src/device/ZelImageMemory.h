#pragma once

#include "device/FrameImage.h"

#include <QtGlobal>
#include <functional>

using FrameReader = std::function<void(const FrameView&)>;

// An image memory of the capture library: a number of frames of the device's image format.
// The tool creates it, the device binds and locks it, the display and the file writer read
// its current frame. Any member may raise a ZelError.
class ZelImageMemory {
  public:
    virtual ~ZelImageMemory() = default;

    // The values shown in the image list's Info column (1 to 3) and stored with the slot (4):
    // width, height and bits per pixel of a frame, and the bytes of one frame.
    virtual qint32 InfoValue1() = 0;
    virtual qint32 InfoValue2() = 0;
    virtual qint32 InfoValue3() = 0;
    virtual qint32 InfoValue4() = 0;

    virtual void setFrameCount(qint32 count) = 0;
    virtual void setCurrentFrame(qint32 frame) = 0;

    // The library's own side, used by the display, the file writer and the board.
    virtual qint32 FrameCount() const = 0;
    virtual qint32 CurrentFrame() const = 0;
    // Copies the current frame whole into `out`, reusing its buffer; raises when the memory has
    // no frame to give (not locked, or the current frame outside the memory), and then leaves
    // `out` exactly as it was, so a reader may copy straight into the buffer it shows.
    virtual void copyCurrentFrame(FrameImage& out) const = 0;
    // Calls `read` once with the current frame where it lies; nobody changes the frame while
    // `read` runs (the board waits). Raises like copyCurrentFrame when there is no frame, and then
    // `read` is not called. A memory that cannot lend its frame lends a copy.
    virtual void readCurrentFrame(const FrameReader& read) const {
        FrameImage copy;
        copyCurrentFrame(copy);
        read(copy);
    }
};
