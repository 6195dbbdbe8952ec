#pragma once

#include "device/FrameImage.h"
#include "device/FrameSource.h"
#include "device/genicam/GenicamObject.h"

#include <QtGlobal>
#include <cstddef>

class ControlWatch;

namespace genicam {
struct CameraFormat;
}

// What a camera run's frames must be, as the backend starts it.
struct StreamPlan {
    ArvStream* stream = nullptr;  // with its buffers pushed, the acquisition started
    FrameFormat format;           // the memory's: a frame of another size is refused
    double exposureUs = 0;
    const ControlWatch* watch = nullptr;  // the camera's, where it has one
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
    // The camera's frame id of a whole frame without the wrap of a 16-bit counter, and how many
    // frames it skipped since the last whole one beside the incomplete ones that came: frames
    // it dropped for want of a buffer, or lost on the link. An incomplete frame's id is not
    // trusted (a lost leader leaves it 0).
    qint64 unwrapped(quint64 id, qint64& skipped);
    // A fault for a buffer that does not fit the memory; none when it fits.
    bool checkFits(Next& next);

    const StreamPlan plan_;
    ArvBuffer* buffer_ = nullptr;  // the buffer next() announced, until release()
    const genicam::CameraFormat* pixels_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    qint64 idBase_ = 0;
    qint64 lastId_ = -1;
    qint64 incompleteSince_ = 0;  // incomplete frames since the last whole one
};
