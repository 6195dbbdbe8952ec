#include "recording/Recorder.h"

#include "device/ImageMemory.h"
#include "recording/BigTiffLayout.h"
#include "recording/OutputFile.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// The processor time of the calling thread so far.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The file's index is made valid this often, and with it the table: a crash loses at most the
// frames of the last interval (and a power loss those of two, as the link to them is made
// durable by the checkpoint after).
constexpr auto kCheckpointEvery = std::chrono::milliseconds(250);
// How often the writer looks again for a frame the board has not delivered yet.
constexpr auto kPollEvery = std::chrono::microseconds(500);
// How often the writer measures how full the ring is.
constexpr auto kFillEvery = std::chrono::milliseconds(50);
// The table's blocks are taken ahead by this much, so that its rows still go in on a full disk.
constexpr std::uint64_t kTableReserve = 64 << 10;

constexpr char kTableHeader[] =
    "page,frame_number,host_time_ns,device_time_ns,exposure_us,complete\n";

// A buffer whose address direct I/O takes; zeroed.
struct AlignedBuffer {
    explicit AlignedBuffer(std::uint64_t bytes = 0)
        : data(bytes == 0 ? nullptr
                          : static_cast<std::uint8_t*>(std::aligned_alloc(
                                BigTiffLayout::kBlock, BigTiffLayout::roundUp(bytes)))),
          size(bytes) {
        if (bytes != 0 && data == nullptr) {
            throw std::bad_alloc();
        }
        if (data) {
            std::memset(data, 0, size_t(BigTiffLayout::roundUp(bytes)));
        }
    }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer() { std::free(data); }
    std::uint8_t* data;
    std::uint64_t size;
};

// The TIFF's path, once it is known that both files may be made: raises on a memory without a
// format, or a table that is there without `overwrite` (the TIFF's own open refuses that one),
// before anything is created.
const QString& checkedTiffPath(const FrameFormat& format, const RecordingTarget& target) {
    if (format.isEmpty()) {
        throw RecordingFailure("the memory has no frame format");
    }
    if (!target.overwrite && pathExists(target.tablePath())) {
        throw RecordingFailure((target.tablePath() + QStringLiteral(": ") +
                                QString::fromLocal8Bit(std::strerror(EEXIST)))
                                   .toStdString());
    }
    return target.tiffPath;
}

// The writer's two reads of a slot without the slot's lock (see Recorder::Writer::writePage).
// A lap of the board during one is a race by design, which the frame number read again
// afterwards turns into a dropped frame: ThreadSanitizer is told to leave these reads out (and
// only these), as it cannot know that nothing read then is kept.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
struct UnseenByThreadSanitizer {
    UnseenByThreadSanitizer() { __tsan_ignore_thread_begin(); }
    ~UnseenByThreadSanitizer() { __tsan_ignore_thread_end(); }
};
#else
struct [[maybe_unused]] UnseenByThreadSanitizer {};
#endif

void writeFromSlotUnlocked(OutputFile& file, const iovec* parts, int count, std::uint64_t offset) {
    [[maybe_unused]] const UnseenByThreadSanitizer unseen;
    file.writeAt(parts, count, offset);
}
void copyFromSlotUnlocked(void* to, const void* from, size_t bytes) {
    [[maybe_unused]] const UnseenByThreadSanitizer unseen;
    std::memcpy(to, from, bytes);
}

// A slot of the ring as the writer saw it under the frame's lock.
struct Peek {
    qint64 number = -1;
    const std::uint8_t* pixels = nullptr;
    FrameRecord record;
};
}  // namespace

QString RecordingTarget::tablePath() const {
    for (const QLatin1StringView suffix : {QLatin1StringView(".tiff"), QLatin1StringView(".tif")}) {
        if (tiffPath.endsWith(suffix, Qt::CaseInsensitive)) {
            return tiffPath.left(tiffPath.size() - suffix.size()) + QStringLiteral(".csv");
        }
    }
    return tiffPath + QStringLiteral(".csv");
}

class Recorder::Writer {
  public:
    Writer(const ImageMemory& ring, const RecordingTarget& target);
    ~Writer() { stop(true); }

    void start(qint64 firstNumber, qint64 frames);
    // Ends the writer: at once (`now`), or once it has taken every frame up to `endNumber`.
    void stop(bool now, std::optional<qint64> endNumber = std::nullopt);
    RecordingFigures figures() const;

    const RecordingTarget target_;
    bool direct() const { return tiff_.isDirect(); }

  private:
    void run();
    // The keeper's thread: a checkpoint every interval, beside the writer, so that the writer
    // never waits for the disk's flushes.
    void keep();
    // Takes frame `next_` from its slot: written, dropped, or not there yet (false).
    // `boardEnded`: the run is over, so nothing in the ring is overwritten any more.
    bool take(bool boardEnded);
    Peek peek(qint64 number) const;
    // Whether the board has come so close to frame `number`'s slot again (within an eighth of
    // the ring) that a write of it would most likely be overwritten before its end.
    bool aboutToBeLapped(qint64 number) const;
    // How many frames from `next` on the board has put in the ring.
    qint32 arrivedAhead(qint64 next) const;
    // Writes the frame seen in `seen` as the next page; false when the board overwrote it
    // meanwhile.
    bool writePage(const Peek& seen);
    void appendRow(qint64 page, const FrameRecord& record);
    // Makes the file's chain of pages end at the last page written, and the table hold its row.
    // Called by the keeper, and by the writer once the keeper is gone.
    void checkpoint();
    void measureFill();
    // The last checkpoint, the files closed; `onWriterThread` when the writer ends itself.
    void end(bool onWriterThread = false);
    void fail(const RecordingFailure& failure);
    qint32 slotOf(qint64 number) const { return qint32((number - firstNumber_) % slots_); }

    const ImageMemory& ring_;
    const FrameFormat format_;
    const BigTiffLayout layout_;
    OutputFile tiff_;
    OutputFile table_;
    AlignedBuffer block_{BigTiffLayout::kBlock};        // the writer's
    AlignedBuffer keeperBlock_{BigTiffLayout::kBlock};  // the checkpoints'
    AlignedBuffer zeros_{BigTiffLayout::kBlock};
    // For a frame whose slot direct I/O cannot write from (its size not a whole number of
    // blocks): the frame is copied here first.
    std::optional<AlignedBuffer> staging_;
    std::mutex rowsMutex_;
    std::string rows_;       // with rowsMutex_: rows of the pages since the last checkpoint
    std::string spareRows_;  // the checkpoint's, swapped with rows_
    std::uint64_t tableBytes_ = 0;
    std::uint64_t tableReserved_ = 0;

    qint64 firstNumber_ = 0;
    qint64 limit_ = 0;  // frames to take; 0 = until stopped
    qint32 slots_ = 1;
    qint64 committed_ = 0;  // pages in the chain as the file holds it
    Clock::time_point lastFill_;

    std::thread thread_;
    std::thread keeper_;
    std::condition_variable keeperWake_;
    bool keeperEnds_ = false;  // with mutex_
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopNow_ = false;               // with mutex_
    std::optional<qint64> endNumber_;    // with mutex_
    QString failure_;                    // with mutex_
    Clock::time_point started_, ended_;  // with mutex_
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    std::atomic<qint64> next_{0};  // the frame number the writer takes next
    std::atomic<qint64> pages_{0};
    std::atomic<qint64> dropped_{0};
    std::atomic<qint32> fillPermille_{0};
    std::atomic<qint64> cpuNs_{0};  // added by each thread as it ends
};

Recorder::Writer::Writer(const ImageMemory& ring, const RecordingTarget& target)
    : target_(target),
      ring_(ring),
      format_(ring.format()),
      layout_(format_),
      tiff_(checkedTiffPath(format_, target), target.overwrite, true),
      table_([&]() -> OutputFile {
          try {
              return OutputFile(target.tablePath(), target.overwrite, false);
          } catch (...) {
              ::unlink(QFile::encodeName(target.tiffPath).constData());
              throw;
          }
      }()) {
    if (tiff_.isDirect() && layout_.frameBytes() % BigTiffLayout::kBlock != 0) {
        staging_.emplace(layout_.stripBytes());
    }
    rows_.reserve(1 << 18);
    spareRows_.reserve(1 << 18);
    layout_.header(block_.data, 0);
    tiff_.writeAt(block_.data, BigTiffLayout::kHeaderBytes, 0);
    tiff_.truncate(BigTiffLayout::kHeaderBytes);
    table_.writeAt(kTableHeader, sizeof kTableHeader - 1, 0);
    tableBytes_ = sizeof kTableHeader - 1;
    tableReserved_ = table_.reserve(0, kTableReserve) ? kTableReserve : 0;
    tiff_.sync();
    table_.sync();
}

void Recorder::Writer::start(qint64 firstNumber, qint64 frames) {
    if (thread_.joinable() || finished_.load()) {
        throw std::logic_error("Recorder::start: the recording has already started");
    }
    slots_ = ring_.lockedFrames();
    if (slots_ < 1) {
        throw RecordingFailure("the memory is not locked");
    }
    firstNumber_ = firstNumber;
    limit_ = std::max<qint64>(frames, 0);
    next_.store(firstNumber, std::memory_order_release);
    {
        std::lock_guard lock(mutex_);
        started_ = Clock::now();
    }
    running_.store(true, std::memory_order_release);
    keeper_ = std::thread([this] { keep(); });
    thread_ = std::thread([this] { run(); });
}

void Recorder::Writer::stop(bool now, std::optional<qint64> captured) {
    {
        std::lock_guard lock(mutex_);
        if (now) {
            stopNow_ = true;
        } else if (captured) {
            endNumber_ = firstNumber_ + std::max<qint64>(*captured, 0);
        }
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    } else if (!finished_.load(std::memory_order_acquire)) {
        {
            std::lock_guard lock(mutex_);
            started_ = Clock::now();
        }
        end();
    }
}

void Recorder::Writer::run() {
    // Named, so that an operator (top -H) tells the writer from the board's thread.
    pthread_setname_np(pthread_self(), "hld42-record");
    lastFill_ = Clock::now();
    try {
        for (;;) {
            const qint64 number = next_.load(std::memory_order_relaxed);
            bool ending = false;
            {
                std::lock_guard lock(mutex_);
                if (stopNow_ || (endNumber_ && number >= *endNumber_)) {
                    break;
                }
                ending = endNumber_.has_value();
            }
            if (limit_ > 0 && number - firstNumber_ >= limit_) {
                break;
            }
            bool took = take(ending);
            if (!took && ending) {
                // The run is over and this frame never came into the ring: it is not coming.
                dropped_.fetch_add(1, std::memory_order_acq_rel);
                next_.store(number + 1, std::memory_order_release);
                took = true;
            }
            const Clock::time_point now = Clock::now();
            if (now - lastFill_ >= kFillEvery) {
                measureFill();
                lastFill_ = now;
            }
            if (!took) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, kPollEvery,
                               [this] { return stopNow_ || endNumber_.has_value(); });
            }
        }
    } catch (const RecordingFailure& failure) {
        fail(failure);
    } catch (const std::exception& failure) {
        fail(RecordingFailure(failure.what()));
    }
    end(true);
}

void Recorder::Writer::keep() {
    pthread_setname_np(pthread_self(), "hld42-index");
    std::unique_lock lock(mutex_);
    while (!keeperEnds_) {
        keeperWake_.wait_for(lock, kCheckpointEvery, [this] { return keeperEnds_; });
        if (keeperEnds_) {
            break;
        }
        lock.unlock();
        try {
            checkpoint();
        } catch (const RecordingFailure& failure) {
            fail(failure);
            lock.lock();
            stopNow_ = true;  // the writer ends too: the file cannot be kept valid
            break;
        }
        lock.lock();
    }
    cpuNs_.fetch_add(threadCpuNs(), std::memory_order_acq_rel);
}

Peek Recorder::Writer::peek(qint64 number) const {
    Peek seen;
    ring_.readFrame(slotOf(number), [&](const FrameView& view) {
        seen.number = view.frameNumber;
        seen.pixels = view.pixels;
        seen.record = view.record;
    });
    return seen;
}

bool Recorder::Writer::aboutToBeLapped(qint64 number) const {
    const qint32 margin = std::max(1, slots_ / 8);
    if (slots_ <= 2 * margin) {
        return false;
    }
    const qint64 near = number + slots_ - margin;
    return peek(near).number >= near;
}

bool Recorder::Writer::take(bool boardEnded) {
    const qint64 number = next_.load(std::memory_order_relaxed);
    const Peek seen = peek(number);
    if (seen.number < number) {
        return false;  // not there yet
    }
    // A slot holding a later frame has lost this one to the board.
    if (seen.number != number) {
        dropped_.fetch_add(1, std::memory_order_acq_rel);
    } else if (!boardEnded && aboutToBeLapped(number)) {
        // The board is about to overwrite this frame: a write of it would be lost with it, and
        // so would the writes of the frames just behind. The writer goes on half a ring behind
        // the board instead, where a write has time to end; the frames between are dropped.
        qint64 resume = std::max(number + 1, number + arrivedAhead(number) - slots_ / 2);
        if (limit_ > 0) {
            resume = std::min(resume, firstNumber_ + limit_);
        }
        dropped_.fetch_add(resume - number, std::memory_order_acq_rel);
        next_.store(resume, std::memory_order_release);
        return true;
    } else if (!writePage(seen)) {
        dropped_.fetch_add(1, std::memory_order_acq_rel);
    }
    next_.store(number + 1, std::memory_order_release);
    return true;
}

// The slot is read without its lock, so that the board never waits for the disk; the frame
// number read again afterwards tells whether the board wrote the slot meanwhile (it takes the
// lock for that), and such a page is not kept: its place in the file goes to the next frame.
bool Recorder::Writer::writePage(const Peek& seen) {
    const qint64 page = pages_.load(std::memory_order_relaxed);
    layout_.directory(block_.data, page, layout_.pageOffset(page + 1));
    iovec parts[3];
    int count = 0;
    parts[count++] = {block_.data, size_t(BigTiffLayout::kDirectoryBytes)};
    if (staging_) {
        copyFromSlotUnlocked(staging_->data, seen.pixels, size_t(layout_.frameBytes()));
        if (peek(seen.number).number != seen.number) {
            return false;
        }
        parts[count++] = {staging_->data, size_t(layout_.stripBytes())};
    } else {
        parts[count++] = {const_cast<std::uint8_t*>(seen.pixels), size_t(layout_.frameBytes())};
        if (layout_.stripBytes() > layout_.frameBytes()) {
            parts[count++] = {zeros_.data, size_t(layout_.stripBytes() - layout_.frameBytes())};
        }
    }
    writeFromSlotUnlocked(tiff_, parts, count, layout_.pageOffset(page));
    if (!staging_ && peek(seen.number).number != seen.number) {
        return false;
    }
    std::lock_guard lock(rowsMutex_);
    appendRow(page, seen.record);
    pages_.store(page + 1, std::memory_order_release);
    return true;
}

void Recorder::Writer::appendRow(qint64 page, const FrameRecord& record) {
    // Six numbers of at most 24 characters each and their separators.
    char row[192];
    char* p = row;
    char* const last = row + sizeof row;
    const auto put = [&](char c) {
        if (p < last) {
            *p++ = c;
        }
    };
    const auto field = [&](auto value) {
        p = std::to_chars(p, last, value).ptr;
        put(',');
    };
    field(page);
    field(record.deviceFrame);
    field(record.hostTimeNs);
    if (record.deviceTimeNs) {
        field(*record.deviceTimeNs);
    } else {
        put(',');
    }
    field(record.exposureUs);
    put(record.complete ? '1' : '0');
    put('\n');
    rows_.append(row, size_t(p - row));
}

// The chain on disk ends at page committed_ - 1. The pages since were written pointing each at
// the next, so the last of them is made the end first and made durable with the pages; only
// then does the old end point on to them. A crash at any moment leaves one valid chain.
void Recorder::Writer::checkpoint() {
    qint64 pages = 0;
    {
        // The pages and their rows together; the writer only appends past them.
        std::lock_guard lock(rowsMutex_);
        pages = pages_.load(std::memory_order_relaxed);
        std::swap(rows_, spareRows_);
    }
    if (pages == committed_) {
        return;
    }
    std::uint8_t* const block = keeperBlock_.data;
    layout_.directory(block, pages - 1, 0);
    tiff_.writeAt(block, BigTiffLayout::kDirectoryBytes, layout_.pageOffset(pages - 1));
    tiff_.sync();

    table_.writeAt(spareRows_.data(), spareRows_.size(), tableBytes_);
    tableBytes_ += spareRows_.size();
    spareRows_.clear();
    table_.sync();

    if (committed_ == 0) {
        layout_.header(block, layout_.pageOffset(0));
        tiff_.writeAt(block, BigTiffLayout::kHeaderBytes, 0);
    } else {
        layout_.directory(block, committed_ - 1, layout_.pageOffset(committed_));
        tiff_.writeAt(block, BigTiffLayout::kDirectoryBytes, layout_.pageOffset(committed_ - 1));
    }
    committed_ = pages;

    // The rows of the next checkpoints go into blocks taken now.
    while (tableReserved_ > 0 && tableBytes_ + kTableReserve / 2 > tableReserved_) {
        if (!table_.reserve(tableReserved_, kTableReserve)) {
            break;
        }
        tableReserved_ += kTableReserve;
    }
}

qint32 Recorder::Writer::arrivedAhead(qint64 next) const {
    // Frame next + j is there when its slot holds it (or a later one), and they come in order.
    qint32 low = 0;
    qint32 high = slots_;
    while (low < high) {
        const qint32 middle = low + (high - low) / 2;
        if (peek(next + middle).number >= next + middle) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void Recorder::Writer::measureFill() {
    const qint32 ahead = arrivedAhead(next_.load(std::memory_order_relaxed));
    fillPermille_.store(qint32(qint64(ahead) * 1000 / slots_), std::memory_order_release);
}

void Recorder::Writer::end(bool onWriterThread) {
    {
        std::lock_guard lock(mutex_);
        keeperEnds_ = true;
    }
    keeperWake_.notify_all();
    if (keeper_.joinable()) {
        keeper_.join();
    }
    try {
        checkpoint();
        // A page whose frame was overwritten while it was written may lie past the last one.
        tiff_.truncate(layout_.pageOffset(pages_.load(std::memory_order_relaxed)));
        tiff_.sync();
        table_.truncate(tableBytes_);
        table_.sync();
    } catch (const RecordingFailure& failure) {
        fail(failure);
    }
    tiff_.close();
    table_.close();
    fillPermille_.store(0, std::memory_order_release);
    if (onWriterThread) {
        cpuNs_.fetch_add(threadCpuNs(), std::memory_order_acq_rel);
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = Clock::now();
    }
    running_.store(false, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
}

void Recorder::Writer::fail(const RecordingFailure& failure) {
    std::lock_guard lock(mutex_);
    if (failure_.isEmpty()) {
        failure_ = failure.reason();
    }
}

RecordingFigures Recorder::Writer::figures() const {
    RecordingFigures f;
    f.finished = finished_.load(std::memory_order_acquire);
    f.framesWritten = pages_.load(std::memory_order_acquire);
    f.framesDropped = dropped_.load(std::memory_order_acquire);
    f.bytesWritten = qint64(layout_.pageOffset(f.framesWritten));
    f.ringFill = fillPermille_.load(std::memory_order_acquire) / 1000.0;
    f.cpuSeconds = f.finished ? cpuNs_.load(std::memory_order_acquire) / 1e9 : 0;
    Clock::time_point from;
    Clock::time_point to = Clock::now();
    {
        std::lock_guard lock(mutex_);
        f.failure = failure_;
        from = started_;
        if (f.finished) {
            to = ended_;
        }
    }
    if (from != Clock::time_point{}) {
        f.seconds = std::chrono::duration<double>(to - from).count();
    }
    if (f.seconds > 0) {
        f.megabytesPerSecond = double(f.bytesWritten) / f.seconds / 1e6;
        f.framesPerSecond = double(f.framesWritten) / f.seconds;
    }
    return f;
}

Recorder::Recorder(const ImageMemory& ring, const RecordingTarget& target)
    : writer_(std::make_unique<Writer>(ring, target)) {}

Recorder::~Recorder() = default;

void Recorder::start(qint64 firstNumber, qint64 frames) {
    writer_->start(firstNumber, frames);
}

RecordingFigures Recorder::finish(qint64 captured) {
    writer_->stop(false, captured);
    return writer_->figures();
}

RecordingFigures Recorder::abort() {
    writer_->stop(true);
    return writer_->figures();
}

RecordingFigures Recorder::figures() const {
    return writer_->figures();
}

const RecordingTarget& Recorder::target() const {
    return writer_->target_;
}

bool Recorder::isDirect() const {
    return writer_->direct();
}
