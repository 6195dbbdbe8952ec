/*
 * Tracks a board's memories through plain pointers: a list of those bound and a map from handle to
 * locked memory. lock() fills the map, and locked() and unlock() look handles up in it. lock()
 * doesn't check binding itself; requireBound() is the separate check for that.
 */
#include "device/MemoryTable.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/ZelError.h"

#include <algorithm>

ImageMemory& MemoryTable::ours(ZelImageMemory& memory) {
    auto* ours = dynamic_cast<ImageMemory*>(&memory);
    if (!ours) {
        throw ZelError(ZelCode::kForeignMemory,
                       QStringLiteral("このキャプチャライブラリのイメージメモリではありません"));
    }
    return *ours;
}

void MemoryTable::reset() {
    // Only the pointers are dropped here; unlocking is left to releaseAll().
    bound_.clear();
    handles_.clear();
    nextHandle_ = 1;
}

// Numbering carries on afterwards: after handles 1 and 2, the next lock gives 3 unless reset()
// runs first.
void MemoryTable::releaseAll() {
    for (const auto& [handle, memory] : handles_) {
        memory->unlock();
    }
    handles_.clear();
    bound_.clear();
}

void MemoryTable::forgetHandlesOf(const ImageMemory* memory) {
    std::erase_if(handles_, [&](const auto& entry) { return entry.second == memory; });
}

void MemoryTable::addBound(ImageMemory* memory) {
    if (std::find(bound_.begin(), bound_.end(), memory) == bound_.end()) {
        bound_.push_back(memory);
    }
}

void MemoryTable::requireBound(const ImageMemory* memory) const {
    if (std::find(bound_.begin(), bound_.end(), memory) == bound_.end()) {
        throw ZelError(ZelCode::kNotBound,
                       QStringLiteral("イメージメモリがこのデバイスにバインドされていません"));
    }
}

qint32 MemoryTable::lock(ImageMemory& memory) {
    // Locked first, so that a raise here uses up no handle and leaves the map unchanged.
    memory.lock();
    const qint32 handle = nextHandle_++;
    handles_[handle] = &memory;
    return handle;
}

ImageMemory* MemoryTable::locked(qint32 handle) const {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        throw ZelError(
            ZelCode::kNotLocked,
            QStringLiteral("ハンドル %1 でロックされたイメージメモリはありません").arg(handle));
    }
    return found->second;
}

void MemoryTable::unlock(qint32 handle) {
    // An unknown handle raises in locked(), before anything is erased.
    locked(handle)->unlock();
    handles_.erase(handle);
}
