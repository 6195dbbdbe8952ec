#include "device/ImageMemory.h"

#include "device/ErrorCodes.h"
#include "device/SystemMemory.h"
#include "device/ZelError.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {
qint32 clampToInt32(std::uint64_t value) {
    return value > std::uint64_t(std::numeric_limits<qint32>::max())
               ? std::numeric_limits<qint32>::max()
               : qint32(value);
}
}  // namespace

ImageMemory::ImageMemory() = default;
ImageMemory::~ImageMemory() = default;

qint32 ImageMemory::InfoValue1() {
    return bound_ ? format_.width : 0;
}
qint32 ImageMemory::InfoValue2() {
    return bound_ ? format_.height : 0;
}
qint32 ImageMemory::InfoValue3() {
    return bound_ ? format_.bitsPerPixel() : 0;
}
qint32 ImageMemory::InfoValue4() {
    return bound_ ? clampToInt32(std::uint64_t(format_.frameBytes())) : 0;
}

std::optional<std::uint64_t> ImageMemory::bytesFor(const FrameFormat& format, qint64 count) {
    if (count < 0 || format.frameBytes() < 0) {
        return std::nullopt;
    }
    const std::uint64_t frame = std::uint64_t(format.frameBytes());
    if (frame != 0 && std::uint64_t(count) > std::numeric_limits<std::uint64_t>::max() / frame) {
        return std::nullopt;
    }
    return frame * std::uint64_t(count);
}

void ImageMemory::checkFits(qint64 count) const {
    const auto bytes = bytesFor(format_, count);
    const std::uint64_t available = SystemMemory::available();
    if (!bytes || *bytes > available) {
        throw ZelError(
            ZelCode::kOutOfMemory,
            QStringLiteral("メモリが足りません。%1 x %2 の画像 %3 枚 (%4 MiB) は確保できません"
                           " (空き %5 MiB)")
                .arg(format_.width)
                .arg(format_.height)
                .arg(count)
                .arg(bytes ? QString::number(*bytes >> 20) : QStringLiteral("∞"))
                .arg(available >> 20));
    }
}

void ImageMemory::setFrameCount(qint32 count) {
    if (frameCountFault_) {
        throw ZelError(*frameCountFault_,
                       QStringLiteral("フレーム数の設定が拒否されました (%1)").arg(count));
    }
    if (count < 1) {
        throw ZelError(ZelCode::kBadFrameCount,
                       QStringLiteral("フレーム数は1以上を指定してください (%1)").arg(count));
    }
    if (locked_) {
        throw ZelError(ZelCode::kAlreadyLocked,
                       QStringLiteral("ロック中のメモリのフレーム数は変更できません"));
    }
    if (bound_) {
        checkFits(count);
    }
    frameCount_ = count;
}

void ImageMemory::setCurrentFrame(qint32 frame) {
    currentFrame_ = frame;
}

void ImageMemory::bind(const FrameFormat& format, std::optional<qint32> frameCountFault) {
    if (locked_) {
        unlock();
    }
    format_ = format;
    bound_ = true;
    frameCountFault_ = frameCountFault;
}

void ImageMemory::lock() {
    if (!bound_) {
        throw ZelError(ZelCode::kNotBound,
                       QStringLiteral("メモリがデバイスにバインドされていません"));
    }
    if (locked_) {
        throw ZelError(ZelCode::kAlreadyLocked, QStringLiteral("メモリは既にロックされています"));
    }
    if (frameCount_ < 1) {
        throw ZelError(ZelCode::kBadFrameCount,
                       QStringLiteral("フレーム数は1以上を指定してください (%1)").arg(frameCount_));
    }
    checkFits(frameCount_);
    const size_t bytes = size_t(format_.frameBytes());
    std::vector<std::unique_ptr<Frame>> frames;
    try {
        frames.reserve(size_t(frameCount_));
        for (qint32 i = 0; i < frameCount_; ++i) {
            auto frame = std::make_unique<Frame>();
            // calloc hands out untouched zero pages: the lock is quick, the machine commits
            // the memory only as the board fills it.
            frame->pixels = {static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1)),
                             &std::free};
            if (!frame->pixels) {
                throw std::bad_alloc();
            }
            frames.push_back(std::move(frame));
        }
    } catch (const std::bad_alloc&) {
        throw ZelError(
            ZelCode::kOutOfMemory,
            QStringLiteral("メモリが足りません。画像 %1 枚を確保できません").arg(frameCount_));
    }
    frames_ = std::move(frames);
    locked_ = true;
}

void ImageMemory::unlock() {
    frames_.clear();
    locked_ = false;
}

void ImageMemory::copyFrame(qint32 index, FrameImage& out) const {
    if (!locked_) {
        throw ZelError(ZelCode::kNotLocked, QStringLiteral("メモリがロックされていません"));
    }
    if (index < 0 || index >= qint32(frames_.size())) {
        throw ZelError(ZelCode::kFrameOutOfRange,
                       QStringLiteral("フレーム %1 はメモリの範囲外です (0 から %2)")
                           .arg(index)
                           .arg(qint32(frames_.size()) - 1));
    }
    const size_t bytes = size_t(format_.frameBytes());
    if (out.pixels.size() != bytes) {
        out.pixels.resize(bytes);  // may raise, and then changes nothing
    }
    out.format = format_;
    const Frame& frame = *frames_[size_t(index)];
    std::lock_guard guard(frame.mutex);
    if (bytes) {
        std::memcpy(out.pixels.data(), frame.pixels.get(), bytes);
    }
    out.frameNumber = frame.frameNumber;
}

void ImageMemory::copyCurrentFrame(FrameImage& out) const {
    copyFrame(currentFrame_, out);
}

// Raises exactly as copyFrame does, before `read` is called.
void ImageMemory::readCurrentFrame(const FrameReader& read) const {
    if (!locked_ || currentFrame_ < 0 || currentFrame_ >= qint32(frames_.size())) {
        FrameImage none;
        copyFrame(currentFrame_, none);
    }
    const Frame& frame = *frames_[size_t(currentFrame_)];
    std::lock_guard guard(frame.mutex);
    read(format_, frame.pixels.get(), frame.frameNumber);
}
