/*
 * Reserves, fills and hands out one block of zeroed memory that holds all frames of a locked image
 * memory. bind stores the format, setFrameCount the count, and lock turns both into a budget
 * grant, a mapping and one Frame per slice of it. Reads then go through frameAt, which checks the
 * lock state and the index, and take the frame's mutex before touching pixels. Failures are thrown
 * as ZelError, and lock changes the members only once everything has been obtained.
 */
#include "device/ImageMemory.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {
// Saturates instead of wrapping to a negative number: a frame of 3 GiB (3221225472) is reported as
// 2147483647.
qint32 clampToInt32(std::uint64_t value) {
    return value > std::uint64_t(std::numeric_limits<qint32>::max())
               ? std::numeric_limits<qint32>::max()
               : qint32(value);
}

// Below this a lock is quick enough on one thread; above it, each further thread gets at least
// this much.
constexpr size_t kBytesPerPopulatingThread = 64u << 20;
constexpr unsigned kMostPopulatingThreads = 4;

// Takes every page of [base, base + length) now, writable and zeroed; false when the machine
// refuses a page. MADV_POPULATE_WRITE reports that refusal where MAP_POPULATE would hide it;
// kernels before 5.14 lack it and get each page touched.
bool populate(std::uint8_t* base, size_t length) {
    // Three outcomes: success, an interruption that is simply retried, and EINVAL, which means the
    // kernel does not know the advice and leads to the touching loop. Other errors count as a
    // refusal.
    for (;;) {
        if (::madvise(base, length, MADV_POPULATE_WRITE) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EINVAL) {
            return false;
        }
        break;
    }
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // The volatile store keeps the compiler from dropping the write. Writing 0 changes nothing in
    // a fresh mapping, so this must not run on pages that already hold data.
    for (size_t offset = 0; offset < length; offset += page) {
        *reinterpret_cast<volatile std::uint8_t*>(base + offset) = 0;
    }
    return true;
}

// The kernel zeroes the pages at about half the speed of a memset on one thread; a few threads
// on separate slices (2 MiB aligned, so huge pages are not split) bring a large lock near the
// cost of one memset.
bool populateInParallel(std::uint8_t* base, size_t length) {
    constexpr size_t kHugePage = 2u << 20;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The smallest of the three limits wins. 200 MiB on 8 cores gives min(3, 4, 8) = 3 threads;
    // below 128 MiB the division yields less than 2 and the caller works alone.
    const unsigned threads = unsigned(
        std::min<size_t>({length / kBytesPerPopulatingThread, kMostPopulatingThreads, cores}));
    if (threads < 2) {
        return populate(base, length);
    }
    // Rounded up, so the slices together cover the whole length and the last one may be shorter.
    // 200 MiB over 3 threads is 66.7 MiB, rounded to 68: the slices start at 0, 68 and 136 MiB,
    // and the last holds 64.
    const size_t slice = (length / threads + kHugePage - 1) & ~(kHugePage - 1);
    std::vector<std::thread> helpers;
    // Atomic because several helpers may set it at the same time.
    std::atomic<bool> refused{false};
    auto part = [&](size_t begin) {
        if (!populate(base + begin, std::min(slice, length - begin))) {
            refused = true;
        }
    };
    try {
        // Starts at the second slice; the first belongs to the calling thread.
        for (size_t begin = slice; begin < length; begin += slice) {
            helpers.emplace_back(part, begin);
        }
    } catch (const std::system_error&) {
        // Fewer threads: the calling thread does the rest below.
    }
    // What the started helpers and the calling thread's own slice account for. If only one of two
    // helpers started in the 200 MiB case, this is 136 MiB and the loop below takes the rest.
    const size_t covered = slice * (helpers.size() + 1);
    part(0);
    for (size_t begin = covered; begin < length; begin += slice) {
        part(begin);
    }
    // The helpers use the locals above by reference, so all must have ended before this function
    // returns.
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return !refused;
}
}  // namespace

// A length of 0 is raised to 1 because mmap refuses an empty mapping; frames of zero bytes can
// still be locked that way.
ImageMemory::Mapping::Mapping(size_t bytes) : length_(std::max<size_t>(bytes, 1)) {
    // No MAP_NORESERVE: the mapping is charged to the commit limit, so a kernel that does not
    // overcommit refuses it here with ENOMEM rather than failing a page later.
    base_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) {
        base_ = nullptr;
        throw std::bad_alloc();
    }
    // Huge pages where the system allows them: a tenth of the page faults, and a quick unmap.
    ::madvise(base_, length_, MADV_HUGEPAGE);
    // A constructor that throws gets no destructor call, so the mapping has to be released here by
    // hand.
    if (!populateInParallel(data(), length_)) {
        ::munmap(base_, length_);
        base_ = nullptr;
        throw std::bad_alloc();
    }
}

ImageMemory::Mapping::Mapping(Mapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0)) {}

// Releases its own mapping before taking the other's and leaves the other empty, so each mapping
// is unmapped once. unlock relies on this when it assigns an empty Mapping.
ImageMemory::Mapping& ImageMemory::Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        if (base_) {
            ::munmap(base_, length_);
        }
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

ImageMemory::Mapping::~Mapping() {
    if (base_) {
        ::munmap(base_, length_);
    }
}

ImageMemory::ImageMemory(std::shared_ptr<MemoryBudget> budget) : budget_(std::move(budget)) {}
ImageMemory::ImageMemory() : ImageMemory(std::make_shared<MemoryBudget>()) {}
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

// The limit is divided rather than the product tested, since the product would already have
// wrapped. Negative input also gives nullopt, and a frame size of 0 skips the division and yields
// 0.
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

void ImageMemory::raiseDoesNotFit(qint64 count, std::optional<std::uint64_t> bytes,
                                  std::uint64_t freeBytes) const {
    throw ZelError(
        ZelCode::kOutOfMemory,
        QStringLiteral("メモリが足りません。%1 x %2 の画像 %3 枚 (%4 MiB) は確保できません"
                       " (空き %5 MiB)")
            .arg(format_.width)
            .arg(format_.height)
            .arg(count)
            .arg(bytes ? QString::number(*bytes >> 20) : QStringLiteral("∞"))
            .arg(freeBytes >> 20));
}

// Only compares and reserves nothing. Another memory on the same budget may take the bytes
// afterwards, so lock asks the budget again.
void ImageMemory::checkFits(qint64 count) const {
    const auto bytes = bytesFor(format_, count);
    const std::uint64_t freeBytes = budget_->free();
    if (!bytes || *bytes > freeBytes) {
        raiseDoesNotFit(count, bytes, freeBytes);
    }
}

// A refused call leaves the previous count in place. Without a bound format the size is unknown,
// so the fit is then left to lock.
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

// Stored unchecked, because the number of locked frames may still change; frameAt checks it when
// the frame is read.
void ImageMemory::setCurrentFrame(qint32 frame) {
    currentFrame_ = frame;
}

// Locked frames were laid out for the old format, so they are dropped first. Frame count and
// current frame survive, while a bind without a fault clears an earlier one.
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
    const auto bytes = bytesFor(format_, frameCount_);
    std::uint64_t freeBytes = 0;
    auto grant = bytes ? budget_->take(*bytes, freeBytes) : std::nullopt;
    if (!grant) {
        // With an overflowing size the budget was not asked and freeBytes is still 0, so the free
        // amount is fetched for the message.
        raiseDoesNotFit(frameCount_, bytes, bytes ? freeBytes : budget_->free());
    }
    const size_t frameBytes = size_t(format_.frameBytes());
    // Built in locals so that a failure halfway leaves the members as they were.
    Mapping mapping;
    std::vector<std::unique_ptr<Frame>> frames;
    try {
        mapping = Mapping(size_t(*bytes));
        frames.reserve(size_t(frameCount_));
        for (qint32 i = 0; i < frameCount_; ++i) {
            auto frame = std::make_unique<Frame>();
            // Frames lie back to back: with 1000-byte frames, frame 2 starts at byte 2000.
            frame->pixels = mapping.data() + frameBytes * size_t(i);
            frames.push_back(std::move(frame));
        }
    } catch (const std::bad_alloc&) {
        throw ZelError(
            ZelCode::kOutOfMemory,
            QStringLiteral("メモリが足りません。画像 %1 枚を確保できません").arg(frameCount_));
    }
    mapping_ = std::move(mapping);
    frames_ = std::move(frames);
    grant_.emplace(std::move(*grant));
    locked_ = true;
}

void ImageMemory::unlock() {
    // The frames point into the mapping, so they go first; the grant goes last, so the budget
    // counts the bytes until they are really unmapped.
    frames_.clear();
    mapping_ = Mapping();
    grant_.reset();
    locked_ = false;
}

const ImageMemory::Frame& ImageMemory::frameAt(qint32 index) const {
    if (!locked_) {
        throw ZelError(ZelCode::kNotLocked, QStringLiteral("メモリがロックされていません"));
    }
    if (index < 0 || index >= qint32(frames_.size())) {
        throw ZelError(ZelCode::kFrameOutOfRange,
                       QStringLiteral("フレーム %1 はメモリの範囲外です (0 から %2)")
                           .arg(index)
                           .arg(qint32(frames_.size()) - 1));
    }
    return *frames_[size_t(index)];
}

void ImageMemory::copyFrame(qint32 index, FrameImage& out) const {
    const Frame& frame = frameAt(index);
    const size_t bytes = size_t(format_.frameBytes());
    // Sizing happens before the mutex is taken, so an allocation does not hold up the worker. A
    // buffer of the right size is reused.
    if (out.pixels.size() != bytes) {
        out.pixels.resize(bytes);  // may raise, and then changes nothing
    }
    out.format = format_;
    std::lock_guard guard(frame.mutex);
    if (bytes) {
        std::memcpy(out.pixels.data(), frame.pixels, bytes);
    }
    out.frameNumber = frame.frameNumber;
    out.record = frame.record;
}

// Runs the callback on the frame's own pixels, without a copy and under its mutex. A slow callback
// delays the writer of that frame, and one that reads the same frame again would deadlock, as
// std::mutex is not recursive.
void ImageMemory::readFrame(qint32 index, const FrameReader& read) const {
    const Frame& frame = frameAt(index);
    std::lock_guard guard(frame.mutex);
    read(FrameView(format_, frame.pixels, frame.frameNumber, frame.record));
}

void ImageMemory::copyCurrentFrame(FrameImage& out) const {
    copyFrame(currentFrame_, out);
}

void ImageMemory::readCurrentFrame(const FrameReader& read) const {
    readFrame(currentFrame_, read);
}
