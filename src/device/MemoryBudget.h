#pragma once

#include "device/SystemMemory.h"

#include <cstdint>
#include <mutex>
#include <optional>

// The memory that the image memories of one tool lock their frames from, shared by all of them:
// what the machine could give if none were locked (MemAvailable, or the room the process's
// memory cgroups leave where that is less, plus the frames already locked, within the
// address-space limit), less a reserve for the rest of the tool and the desktop,
// and within an optional cap. The frames already locked count against it, so a set of memories
// that would not fit together is refused at the lock that would overfill it.
//
// The cap (0: none) lets a test or an operator bound the frames below the machine's figure.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t cap = 0) : cap_(cap) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    void setCap(std::uint64_t bytes);
    // Where the cgroups are read from; the machine's own unless a test points elsewhere.
    void setCgroupFiles(SystemMemory::CgroupFiles files);
    std::uint64_t locked() const;
    // The bytes a new lock may take now.
    std::uint64_t free() const;

    // Bytes taken from the budget; given back when it goes. The budget must outlive it.
    class Grant {
      public:
        Grant(Grant&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Grant& operator=(Grant&&) = delete;
        ~Grant();

      private:
        friend class MemoryBudget;
        Grant(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        MemoryBudget* budget_;
        std::uint64_t bytes_;
    };

    // Takes `bytes`, or gives nullopt when they do not fit; `freeBytes` tells what was free.
    std::optional<Grant> take(std::uint64_t bytes, std::uint64_t& freeBytes);

  private:
    std::uint64_t freeLocked() const;  // with mutex_ held

    mutable std::mutex mutex_;
    std::uint64_t cap_;
    SystemMemory::CgroupFiles cgroupFiles_;
    std::uint64_t locked_ = 0;
};
