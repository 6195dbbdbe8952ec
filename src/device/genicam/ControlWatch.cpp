/*
 * Polls a camera's privilege register on a separate thread and keeps the first reason found for
 * counting the camera as lost. The thread and the ControlWatch share one State under its mutex:
 * the thread marks when a read begins and ends, and lost() judges from those marks whether the
 * read has taken too long. A thread that cannot be joined at once goes to a process-wide list,
 * which also takes the threads that release objects in the background.
 */
#include <arv.h>

#include "device/genicam/ControlWatch.h"

#include <pthread.h>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// GigE Vision's control channel privilege register, and its exclusive and control bits.
constexpr guint64 kPrivilegeRegister = 0x0A00;
constexpr guint32 kPrivilegeBits = 0x3;

// Threads left to end on their own, joined when the program ends so that none outlives what it
// uses.
class Lingering {
  public:
    // Built at its first use; its destructor, run at program exit, does the joining.
    static Lingering& threads() {
        static Lingering lingering;
        return lingering;
    }
    void add(std::thread thread) {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }
    ~Lingering() {
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};
}  // namespace

// Held by shared_ptr from both sides, because a thread left to linger goes on using it after its
// ControlWatch is gone.
struct ControlWatch::State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool reading = false;
    Clock::time_point readSince;
    std::chrono::milliseconds timeout{0};
    mutable std::optional<QString> lost;
};

ControlWatch::ControlWatch(ArvCamera* camera, qint32 pollMs, qint32 timeoutMs)
    : state_(std::make_shared<State>()) {
    state_->timeout = std::chrono::milliseconds(timeoutMs);
    // The thread owns a reference to the device, so the caller may drop the camera while a read is
    // still under way.
    ArvDevice* device = ARV_DEVICE(g_object_ref(arv_camera_get_device(camera)));
    thread_ = std::thread([state = state_, device, poll = std::chrono::milliseconds(pollMs)] {
        pthread_setname_np(pthread_self(), "hld42-watch");
        for (;;) {
            {
                std::unique_lock lock(state->mutex);
                // True as soon as stop is set, even in mid-wait; after a full poll without it, a
                // reason already recorded ends the loop as well.
                if (state->wake.wait_for(lock, poll, [&] { return state->stop; }) || state->lost) {
                    break;
                }
                state->reading = true;
                state->readSince = Clock::now();
            }
            guint32 value = 0;
            GError* error = nullptr;
            // Read without the lock, so that lost() and the destructor need not wait for a silent
            // camera.
            const bool read = arv_device_read_register(device, kPrivilegeRegister, &value, &error);
            std::lock_guard lock(state->mutex);
            state->reading = false;
            if (!read && !state->lost) {
                state->lost = QStringLiteral("Aravis: %1")
                                  .arg(QString::fromUtf8(error ? error->message : "read failed"));
            } else if (read && !(value & kPrivilegeBits) && !state->lost) {
                state->lost = QStringLiteral(
                    "the camera no longer grants this program control (it restarted, or another "
                    "program took it)");
            }
            g_clear_error(&error);
        }
        g_object_unref(device);
    });
}

ControlWatch::~ControlWatch() {
    bool waiting = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        waiting = state_->reading;
    }
    state_->wake.notify_all();
    if (waiting) {
        // A read in progress may last for seconds, so the thread is handed on instead of joined;
        // it sees stop on its next pass and ends.
        Lingering::threads().add(std::move(thread_));
    } else {
        thread_.join();
    }
}

std::optional<QString> ControlWatch::lost() const {
    std::lock_guard lock(state_->mutex);
    // The timeout is noticed here, by the caller, as the thread itself is stuck in the read. The
    // reason is stored, so an answer that comes later does not make the camera count as present
    // again.
    if (!state_->lost && state_->reading && Clock::now() - state_->readSince >= state_->timeout) {
        state_->lost = QStringLiteral("no answer on the control channel for %1 ms")
                           .arg(state_->timeout.count());
    }
    return state_->lost;
}

namespace genicam {
void releaseInBackground(std::vector<void*> objects) {
    Lingering::threads().add(std::thread([objects = std::move(objects)] {
        pthread_setname_np(pthread_self(), "hld42-release");
        for (void* object : objects) {
            // Null entries are skipped, so a caller may pass a stream that was never made.
            if (object) {
                g_object_unref(object);
            }
        }
    }));
}
}  // namespace genicam
