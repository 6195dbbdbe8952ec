#include "device/MemoryBudget.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::uint64_t kMinimumReserve = 256ull << 20;
}

MemoryBudget::Grant::~Grant() {
    if (budget_) {
        std::lock_guard guard(budget_->mutex_);
        budget_->locked_ -= bytes_;
    }
}

void MemoryBudget::setCap(std::uint64_t bytes) {
    std::lock_guard guard(mutex_);
    cap_ = bytes;
}

void MemoryBudget::setCgroupFiles(SystemMemory::CgroupFiles files) {
    std::lock_guard guard(mutex_);
    cgroupFiles_ = std::move(files);
}

std::uint64_t MemoryBudget::locked() const {
    std::lock_guard guard(mutex_);
    return locked_;
}

std::uint64_t MemoryBudget::free() const {
    std::lock_guard guard(mutex_);
    return freeLocked();
}

std::uint64_t MemoryBudget::freeLocked() const {
    // The frames locked so far are resident, so MemAvailable no longer holds them: adding them
    // back gives the machine's figure for all memories together, and keeps the reserve from
    // shrinking as the memories grow. The same holds for a cgroup's usage, which the locked
    // frames are part of; a cgroup's limit is what its kernel enforces with the OOM killer.
    const std::uint64_t available =
        std::min(SystemMemory::available(), SystemMemory::cgroupRoom(cgroupFiles_));
    std::uint64_t total = available + std::min(locked_, ~available);
    total = std::min(total, SystemMemory::addressSpaceLimit());
    const std::uint64_t reserve = std::max(total / 10, kMinimumReserve);
    std::uint64_t budget = total > reserve ? total - reserve : 0;
    if (cap_ != 0) {
        budget = std::min(budget, cap_);
    }
    return budget > locked_ ? budget - locked_ : 0;
}

std::optional<MemoryBudget::Grant> MemoryBudget::take(std::uint64_t bytes,
                                                      std::uint64_t& freeBytes) {
    std::lock_guard guard(mutex_);
    freeBytes = freeLocked();
    if (bytes > freeBytes) {
        return std::nullopt;
    }
    locked_ += bytes;
    return Grant(this, bytes);
}
