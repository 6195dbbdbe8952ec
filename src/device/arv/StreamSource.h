#pragma once

#include "device/FrameImage.h"
#include "device/FrameSource.h"
#include "device/arv/ArvObject.h"

#include <QtGlobal>
#include <cstddef>

namespace arv {
struct CameraFormat;
}

// What a camera run's frames must be, as the backend starts it.
struct StreamPlan {
    ArvStream* stream = nullptr;  // with its buffers pushed, the acquisition started
    FrameFormat format;           // the memory's: a frame of another size is refused
    double exposureUs = 0;
};

// A camera's frames as they come out of Aravis's buffer queue: each buffer the stream filled,
// checked against the memory's format, copied (unpacked where packed) into the ring slot and
// pushed back at once. It touches the stream only, never the camera.
class StreamSource : public FrameSource {
  public:
    explicit StreamSource(const StreamPlan& plan);
    ~StreamSource() override;

    Next next(Clock::time_point deadline) override;
    void fill(std::uint8_t* out) override;
    void release() override;

  private:
    // Frames the camera sent while no buffer was free, since the last call.
    qint64 newlyLost();
    // The camera's frame id without the wrap of a 16-bit counter.
    qint64 unwrapped(quint64 id);
    // A fault for a buffer that does not fit the memory; none when it fits.
    bool checkFits(Next& next);

    const StreamPlan plan_;
    quint64 underruns_ = 0;
    ArvBuffer* buffer_ = nullptr;  // the buffer next() announced, until release()
    const arv::CameraFormat* pixels_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    qint64 idBase_ = 0;
    qint64 lastId_ = -1;
};
