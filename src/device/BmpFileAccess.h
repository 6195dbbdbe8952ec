#pragma once

#include "device/FrameImage.h"
#include "device/ZelFileAccess.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// The capture library's file writer: SaveImage writes the memory's current frame as a BMP file
// (see BmpEncoder for the layout) under FileName.
//
// The file is written whole into a hidden temporary file beside the target and then renamed over
// it, so the target name only ever holds a complete file, and a failed save leaves an existing
// target as it was. The replacement does nothing a plain write of the target could not: a
// symbolic link is followed and the file it leads to is replaced, the link stays; an existing
// target that is read-only (no write permission at all) or that the user may not write is refused
// and stays untouched; a replaced file keeps its permission bits (and its owner, where the system
// allows). A new file gets the mode a normally created file gets (0666 less the umask, and the
// folder's default ACL). Failures raise ZelError: kNoFileName without a file name, kFileWrite
// naming the file and the system's reason; the memory's own failures pass through unchanged.
//
// Header and rows go out with writev: Mono8 rows straight from the memory's frame while the
// memory lends it (no copy at all: one piece per row, bottom row first, as many rows per call as
// the system takes), Rgb24 rows through a buffer that turns R, G, B into B, G, R.
// The buffers and the piece list are kept, so a warmed-up writer saving frames of one format does
// not allocate.
//
// Constructing the first writer makes the process ignore SIGXFSZ (unless a handler is already
// installed), so that a file-size limit fails the save with EFBIG instead of killing the tool.
class BmpFileAccess : public ZelFileAccess {
  public:
    BmpFileAccess();
    BmpFileAccess(const BmpFileAccess&) = delete;
    BmpFileAccess& operator=(const BmpFileAccess&) = delete;
    void setFileName(const QString& fileName) override;
    void SaveImage(ZelImageMemory& memory) override;

    const QString& fileName() const { return fileName_; }

    // Drops the first `written` bytes from the `count` pieces at `pieces`, as a short writev
    // leaves them: whole pieces are passed over, a piece written in part is shortened.
    static void skipWritten(iovec*& pieces, size_t& count, size_t written);

  private:
    [[noreturn]] void raiseWriteError(const QString& reason) const;
    [[noreturn]] void raiseSystemError(int error) const;
    bool findTarget(struct stat& existing);
    void checkReplaceable(const struct stat& existing) const;
    bool buildPieces(const FrameView& frame);  // true: the pieces point into the frame
    int createTemporary();
    static int keepAttributes(int fd, const struct stat& existing);
    int writePieces(int fd);

    QString fileName_;
    QByteArray target_;        // fileName_ in the file system's encoding
    QByteArray temporary_;     // ".<name>.XXXXXX" beside the target; the X's are replaced per save
    QByteArray linkedTarget_;  // where the links from target_ lead, when it is one
    QByteArray linkedTemporary_;               // the temporary beside linkedTarget_
    const QByteArray* path_ = &target_;        // the file this save replaces
    QByteArray* pathTemporary_ = &temporary_;  // and its temporary
    FrameFormat headerFormat_;
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> rgbRows_;  // Rgb24 rows in file order
    std::vector<iovec> pieces_;
};
