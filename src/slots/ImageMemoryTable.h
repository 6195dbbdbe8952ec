#pragma once

#include "device/ZelImageMemory.h"

#include <array>
#include <memory>

// objImageMemory: 17 references to image memories, of which 0 to 15 are created at start-up
// and 16 stays empty. An index outside 0 to 16 raises OutOfRangeError; using an empty entry
// raises MissingObjectError.
class ImageMemoryTable {
  public:
    static constexpr qint32 kEntries = 17;

    ZelImageMemory& operator()(qint64 index) const;
    bool isEmpty(qint64 index) const;
    void set(qint64 index, std::unique_ptr<ZelImageMemory> memory);

  private:
    std::array<std::unique_ptr<ZelImageMemory>, kEntries> entries_;
};
