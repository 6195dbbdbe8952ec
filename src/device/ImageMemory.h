#pragma once

#include "device/MemoryBudget.h"
#include "device/ZelImageMemory.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The capture library's image memory: a ring of frames of the bound device's format.
//
// The UI thread sets the frame count, binds, locks and unlocks; the board's worker thread
// writes frames while the UI thread reads them. Each frame has its own mutex, held while the
// worker fills it and while a reader copies it, so a copy is always one whole frame.
// Lock and unlock change the set of frames and may only run while no worker writes.
//
// A lock takes its bytes from a budget shared with the tool's other memories and maps all frames
// as one anonymous mapping whose pages are taken at once, so that a lock that succeeds is memory
// the machine really holds; the unlock unmaps it and gives the bytes back to the machine.
class ImageMemory : public ZelImageMemory {
  public:
    // A memory whose locks count against `budget` together with every other memory made with it.
    explicit ImageMemory(std::shared_ptr<MemoryBudget> budget);
    // A memory with a budget of its own, for a memory used alone.
    ImageMemory();
    ~ImageMemory() override;
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;

    qint32 InfoValue1() override;
    qint32 InfoValue2() override;
    qint32 InfoValue3() override;
    qint32 InfoValue4() override;
    void setFrameCount(qint32 count) override;
    void setCurrentFrame(qint32 frame) override;
    qint32 FrameCount() const override { return frameCount_; }
    qint32 CurrentFrame() const override { return currentFrame_; }
    void copyCurrentFrame(FrameImage& out) const override;
    void readCurrentFrame(const FrameReader& read) const override;

    // Board side. `frameCountFault`, when set, makes every later setFrameCount fail with that
    // code (a fault switch of the simulated board).
    void bind(const FrameFormat& format, std::optional<qint32> frameCountFault = std::nullopt);
    bool isBound() const { return bound_; }
    // The budget its frames count against, which the device's own buffers may share.
    const std::shared_ptr<MemoryBudget>& budget() const { return budget_; }
    const FrameFormat& format() const { return format_; }

    // Takes FrameCount zeroed frames; raises, taking nothing, when the count is below 1 or the
    // frames would not fit what the budget has left (or the machine refuses them).
    void lock();
    void unlock();
    bool isLocked() const { return locked_; }
    qint32 lockedFrames() const { return qint32(frames_.size()); }

    // Fills frame `index` under its mutex: fill(std::uint8_t* pixels) writes frameBytes bytes;
    // the frame then carries `frameNumber` and `record`.
    template <class Fill>
    void writeFrame(qint32 index, qint64 frameNumber, const FrameRecord& record, Fill&& fill) {
        Frame& frame = *frames_[size_t(index)];
        std::lock_guard guard(frame.mutex);
        fill(frame.pixels);
        frame.frameNumber = frameNumber;
        frame.record = record;
    }
    template <class Fill>
    void writeFrame(qint32 index, qint64 frameNumber, Fill&& fill) {
        writeFrame(index, frameNumber, FrameRecord{}, std::forward<Fill>(fill));
    }
    void copyFrame(qint32 index, FrameImage& out) const;
    void readFrame(qint32 index, const FrameReader& read) const;

    // The bytes of `count` frames of `format`, or nullopt when that overflows 64 bits.
    static std::optional<std::uint64_t> bytesFor(const FrameFormat& format, qint64 count);

  private:
    // Zeroed anonymous memory with every page taken, unmapped when it goes.
    class Mapping {
      public:
        Mapping() = default;
        explicit Mapping(size_t bytes);  // raises std::bad_alloc
        Mapping(Mapping&& other) noexcept;
        Mapping& operator=(Mapping&& other) noexcept;
        ~Mapping();
        std::uint8_t* data() const { return static_cast<std::uint8_t*>(base_); }

      private:
        void* base_ = nullptr;
        size_t length_ = 0;
    };

    struct Frame {
        mutable std::mutex mutex;
        std::uint8_t* pixels = nullptr;  // inside mapping_
        qint64 frameNumber = -1;
        FrameRecord record;
    };

    const Frame& frameAt(qint32 index) const;
    [[noreturn]] void raiseDoesNotFit(qint64 count, std::optional<std::uint64_t> bytes,
                                      std::uint64_t freeBytes) const;
    void checkFits(qint64 count) const;

    std::shared_ptr<MemoryBudget> budget_;
    std::optional<MemoryBudget::Grant> grant_;
    Mapping mapping_;
    FrameFormat format_;
    bool bound_ = false;
    std::optional<qint32> frameCountFault_;
    qint32 frameCount_ = 0;
    qint32 currentFrame_ = 0;
    bool locked_ = false;
    std::vector<std::unique_ptr<Frame>> frames_;
};
