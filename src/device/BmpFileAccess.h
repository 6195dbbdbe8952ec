#pragma once

#include "device/FrameImage.h"
#include "device/ReplacingFile.h"
#include "device/ZelFileAccess.h"

#include <sys/uio.h>
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// The capture library's file writer: SaveImage writes the memory's current frame as a BMP file
// (see BmpEncoder for the layout) under FileName.
//
// The file goes to disk through a ReplacingFile, with its rules for temporaries, links,
// read-only targets and kept permissions, and its failures: ZelError kNoFileName without a file
// name, kFileWrite naming the file and the reason; the memory's own failures pass through
// unchanged.
//
// Header and rows go out with writev: Mono8 rows straight from the memory's frame while the
// memory lends it (no copy at all: one piece per row, bottom row first, as many rows per call as
// the system takes; in the export this measured as fast as a copy through a cached buffer, or
// faster), Rgb24 rows through a buffer that turns R, G, B into B, G, R.
// The buffers and the piece list are kept, so a warmed-up writer saving frames of one format does
// not allocate.
class BmpFileAccess : public ZelFileAccess {
  public:
    void setFileName(const QString& fileName) override;
    void SaveImage(ZelImageMemory& memory) override;

    // The same file through a WriterPool: checkFrame raises for a frame SaveImage refuses, with
    // the same failure; stage checks the frame and copies the whole file (header and rows in
    // file order) into `out`'s pixels, under the memory's lock; writeStaged writes that copy into
    // the file's temporary, on a writer thread.
    static void checkFrame(const FrameFormat& format, const ReplacingFile& file);
    static void stage(const FrameView& frame, const ReplacingFile& file, FrameImage& out);
    static int writeStaged(ReplacingFile& file, const FrameImage& staged);

  private:
    bool buildPieces(const FrameView& frame);  // true: the pieces point into the frame

    ReplacingFile file_;
    FrameFormat headerFormat_;
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> rgbRows_;  // Rgb24 rows in file order
    std::vector<iovec> pieces_;
};
