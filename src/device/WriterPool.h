#pragma once

#include "device/FrameImage.h"
#include "device/ReplacingFile.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The files of a series written by a few threads at once and put in place one by one, in the
// order they were handed in, on the thread that hands them in; so that what the series leaves on
// disk is what writing the files one after another leaves, a failure included: when a file fails
// (its write, or putting it in place), the files before it are in place, and it and every later
// file are discarded unplaced, their targets untouched and their temporaries gone.
//
// Each file comes with its frame copied out of the memory, or with the procedure that copies it
// on the writer thread (the memory's lock is held for the copy only, never while the disk
// works), and the procedure that writes the copy into the file's temporary. A few files wait at
// a time (twice the writers, and not much more than kMostWaitingBytes between them); the copies'
// buffers are used again for later frames. The threads run from the first file of a
// series to its finish() or abandon().
class WriterPool {
  public:
    // Writes `frame` whole into the temporary of `file`, on a writer thread: 0, or the errno of
    // the failure; may raise ZelError for a failure the system did not report.
    using Write = int (*)(ReplacingFile& file, const FrameImage& frame);
    // Copies the file's frame into the buffer, on the writer thread, before the write.
    using Fill = std::function<void(FrameImage& frame)>;
    using Failed = std::function<void()>;

    static constexpr size_t kMostWaitingBytes = size_t(256) << 20;

    explicit WriterPool(int writers);
    WriterPool(const WriterPool&) = delete;
    WriterPool& operator=(const WriterPool&) = delete;
    ~WriterPool();  // abandon()

    // As many as the machine runs at once, within 2 to 8: the kernel's page work on one thread,
    // not the copy, bounds one writer; several at once take what the page cache and the disk
    // give. On a machine shared with other work, 8 measured twice as fast as 4.
    static int defaultWriters();
    int writers() const { return writers_; }

    // A buffer for the next frame's copy, one used before where there is one.
    FrameImage takeFrame();
    // Hands a file in: `file` prepared and its temporary created, `frame` its content, or the
    // buffer `fill` copies it into (`bytes` long, about). First it makes room, putting waiting
    // files in place; a failure there is raised (the file handed in is then discarded with the
    // others). `failed` runs on this thread when this file fails, before its failure is raised.
    void add(std::unique_ptr<ReplacingFile> file, FrameImage frame, size_t bytes, Fill fill,
             Write write, Failed failed);
    // Puts every waiting file in place, in order, and stops the threads; raises the first failure.
    void finish();
    // Discards every file not in place yet and stops the threads.
    void abandon() noexcept;

  private:
    struct Job {
        std::unique_ptr<ReplacingFile> file;
        FrameImage frame;
        size_t bytes = 0;
        Fill fill;
        Write write = nullptr;
        Failed failed;
        bool taken = false;  // by a writer thread
        bool done = false;
        int error = 0;
        std::exception_ptr failure;
    };

    void run();
    // Waits for the oldest file and puts it in place; on its failure, abandons the rest and
    // raises.
    void placeOldest();
    void stopThreads() noexcept;

    const int writers_;
    std::mutex mutex_;
    std::condition_variable work_;           // a job to take, or stop
    std::condition_variable done_;           // a job done
    std::deque<std::unique_ptr<Job>> jobs_;  // handed in, not in place; oldest first
    size_t waitingBytes_ = 0;
    bool stopping_ = false;
    std::vector<FrameImage> spare_;
    std::vector<std::thread> threads_;
};
