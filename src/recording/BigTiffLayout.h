#pragma once

#include "device/FrameImage.h"

#include <array>
#include <cstdint>

// Where everything of a recording's TIFF lies. The file is a little-endian BigTIFF made of
// blocks that direct I/O can write as they are: the header alone in the first block, then one
// page per frame, each a block holding its directory (IFD) followed by the frame's samples as
// one strip, padded to whole blocks. Page k starts at pageOffset(k) whatever came before it, so
// a page's directory points at the next page before that page exists, and a page that has to
// be written again (its frame was overwritten meanwhile) goes to the same place.
class BigTiffLayout {
  public:
    // Direct I/O wants the buffer, the offset and the length aligned to the file system's
    // logical block, 512 bytes or 4 KiB: 4 KiB serves both.
    static constexpr std::uint64_t kBlock = 4096;
    static constexpr std::uint64_t kHeaderBytes = kBlock;
    static constexpr std::uint64_t kDirectoryBytes = kBlock;

    explicit BigTiffLayout(const FrameFormat& format);

    std::uint64_t frameBytes() const { return frameBytes_; }
    // The frame's samples padded to whole blocks.
    std::uint64_t stripBytes() const { return stripBytes_; }
    std::uint64_t pageBytes() const { return kDirectoryBytes + stripBytes_; }
    std::uint64_t pageOffset(std::int64_t page) const {
        return kHeaderBytes + std::uint64_t(page) * pageBytes();
    }
    std::uint64_t stripOffset(std::int64_t page) const {
        return pageOffset(page) + kDirectoryBytes;
    }

    // The header block, whose chain of directories starts at `firstDirectory` (0: no page).
    void header(std::uint8_t* block, std::uint64_t firstDirectory) const;
    // The directory block of page `page`, whose chain goes on at `nextDirectory` (0: the last
    // page). `block` holds kDirectoryBytes; only its first bytes are written, the rest is left
    // as it is (zero once, always).
    void directory(std::uint8_t* block, std::int64_t page, std::uint64_t nextDirectory) const;

    static std::uint64_t roundUp(std::uint64_t bytes) {
        return (bytes + kBlock - 1) / kBlock * kBlock;
    }

  private:
    std::uint64_t frameBytes_;
    std::uint64_t stripBytes_;
    // The directory of page 0 with its next offset 0; the strip offset and the next offset are
    // patched per page.
    std::array<std::uint8_t, 512> template_{};
    std::size_t templateBytes_ = 0;
    std::size_t stripOffsetAt_ = 0;
    std::size_t nextAt_ = 0;
};
