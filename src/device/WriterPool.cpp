/*
 * Runs write jobs on a few threads while the calling thread commits their files strictly in queue
 * order. A job enters jobs_ through add, is marked taken and then done by run, and leaves through
 * placeOldest, or through abandon after a failure. mutex_ guards the queue and the flags, but
 * filling, writing and committing happen outside it. add, finish and abandon belong on one thread,
 * since stopThreads joins and clears threads_ without the lock.
 */
#include "device/WriterPool.h"

#include <algorithm>
#include <utility>

WriterPool::WriterPool(int writers) : writers_(std::max(1, writers)) {}

WriterPool::~WriterPool() {
    abandon();
}

int WriterPool::defaultWriters() {
    return std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
}

FrameImage WriterPool::takeFrame() {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) {
        return {};
    }
    FrameImage frame = std::move(spare_.back());
    spare_.pop_back();
    return frame;
}

void WriterPool::add(std::unique_ptr<ReplacingFile> file, FrameImage frame, size_t bytes, Fill fill,
                     Write write, Failed failed) {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            // An empty queue admits a file of any size, so one above kMostWaitingBytes goes alone
            // instead of waiting for ever. With 4 writers a ninth file waits, and so does a 100
            // MiB file behind 200 MiB (300 > 256).
            if (jobs_.empty() || (jobs_.size() < size_t(2 * writers_) &&
                                  waitingBytes_ + bytes <= kMostWaitingBytes)) {
                break;
            }
        }
        placeOldest();
    }
    auto job = std::make_unique<Job>();
    job->file = std::move(file);
    job->frame = std::move(frame);
    job->bytes = bytes;
    job->fill = std::move(fill);
    job->write = write;
    job->failed = std::move(failed);
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        waitingBytes_ += bytes;
        stopping_ = false;
        if (threads_.empty()) {
            for (int i = 0; i < writers_; ++i) {
                threads_.emplace_back([this] { run(); });
            }
        }
    }
    work_.notify_one();
}

void WriterPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        // Untaken jobs are looked for before stopping_, so a writer never leaves while one is
        // queued.
        work_.wait(lock, [&] {
            for (const auto& waiting : jobs_) {
                if (!waiting->taken) {
                    job = waiting.get();
                    return true;
                }
            }
            return stopping_;
        });
        if (job == nullptr) {
            return;
        }
        job->taken = true;
        // The bare pointer stays valid without the lock, because a job leaves the queue only once
        // it is done.
        lock.unlock();
        try {
            if (job->fill) {
                job->fill(job->frame);
            }
            job->error = job->write(*job->file, job->frame);
        } catch (...) {
            // An exception leaving a thread would end the process; placeOldest rethrows it on the
            // calling thread.
            job->failure = std::current_exception();
        }
        lock.lock();
        job->done = true;
        done_.notify_all();
    }
}

void WriterPool::placeOldest() {
    std::unique_ptr<Job> job;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return jobs_.front()->done; });
        job = std::move(jobs_.front());
        jobs_.pop_front();
        waitingBytes_ -= job->bytes;
    }
    try {
        if (job->failure) {
            std::rethrow_exception(job->failure);
        }
        job->file->commit(job->error);
    } catch (...) {
        // The failed file goes first, then the later ones, so the callback runs when all are gone.
        job->file.reset();
        abandon();
        if (job->failed) {
            job->failed();
        }
        throw;
    }
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(job->frame));
}

void WriterPool::finish() {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                break;
            }
        }
        placeOldest();
    }
    stopThreads();
}

void WriterPool::abandon() noexcept {
    std::deque<std::unique_ptr<Job>> dropped;
    {
        std::unique_lock lock(mutex_);
        // No thread starts a job any more; the ones under way are waited for.
        for (auto& job : jobs_) {
            // Marking unstarted jobs done keeps the wait below from hanging on work nobody will
            // do.
            if (!job->taken) {
                job->taken = true;
                job->done = true;
            }
        }
        done_.wait(lock, [&] {
            return std::all_of(jobs_.begin(), jobs_.end(),
                               [](const auto& job) { return job->done; });
        });
        dropped.swap(jobs_);
        waitingBytes_ = 0;
    }
    dropped.clear();  // each file's destructor discards its temporary
    stopThreads();
}

void WriterPool::stopThreads() noexcept {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    // Joined without the lock, which run needs to wake and return.
    for (auto& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}
