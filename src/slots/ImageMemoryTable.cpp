/*
 * Owns the image memories through unique_ptr and checks the index before each access; the const
 * accessor still returns a mutable memory.
 */
#include "slots/ImageMemoryTable.h"

#include "toolkit/RaisedError.h"

namespace {
void checkIndex(qint64 index) {
    if (index < 0 || index >= ImageMemoryTable::kEntries) {
        throw OutOfRangeError(index, 0, ImageMemoryTable::kEntries - 1);
    }
}
}  // namespace

ZelImageMemory& ImageMemoryTable::operator()(qint64 index) const {
    checkIndex(index);
    const auto& entry = entries_[size_t(index)];
    if (!entry) {
        throw MissingObjectError(QStringLiteral("objImageMemory(%1)").arg(index));
    }
    return *entry;
}

bool ImageMemoryTable::isEmpty(qint64 index) const {
    checkIndex(index);
    return !entries_[size_t(index)];
}

void ImageMemoryTable::set(qint64 index, std::unique_ptr<ZelImageMemory> memory) {
    checkIndex(index);
    // The entry's previous memory is destroyed here, so references to it obtained earlier dangle.
    entries_[size_t(index)] = std::move(memory);
}
