#pragma once

#include <QtGlobal>

#include <map>
#include <vector>

class ImageMemory;
class ZelImageMemory;

// The memories bound to a board and the handles under which it has locked them; a board owns
// one. The memories belong to the caller: the table only points at them.
class MemoryTable {
  public:
    // The memory as this library's own; raises for any other implementation of the interface.
    static ImageMemory& ours(ZelImageMemory& memory);

    // Forgets every memory and numbers handles from 1 again, as a fresh Open does.
    void reset();
    // Unlocks every locked memory and forgets them all, as Close does.
    void releaseAll();

    // Binding drops a memory's frames, and with them its handles: call before binding it.
    void forgetHandlesOf(const ImageMemory* memory);
    void addBound(ImageMemory* memory);
    // Raises unless the memory is bound here.
    void requireBound(const ImageMemory* memory) const;

    // Locks the memory and hands back its new handle.
    qint32 lock(ImageMemory& memory);
    // The memory locked under `handle`; raises when there is none.
    ImageMemory* locked(qint32 handle) const;
    void unlock(qint32 handle);

  private:
    std::vector<ImageMemory*> bound_;
    std::map<qint32, ImageMemory*> handles_;
    qint32 nextHandle_ = 1;
};
