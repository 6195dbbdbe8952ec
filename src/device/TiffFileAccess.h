#pragma once

#include "device/FrameImage.h"
#include "device/ReplacingFile.h"
#include "device/ZelFileAccess.h"

#include <QByteArray>
#include <QString>

// The capture library's writer of deep mono frames (Mono10/12/16): SaveImage writes the memory's
// current frame as a TIFF file under FileName, written by libtiff: 16-bit grey (black is 0),
// one sample per pixel, little-endian, uncompressed, in one strip, the samples exactly as the
// memory holds them; MaxSampleValue gives the format's white (1023, 4095 or 65535).
//
// Like the BMP writer, it writes through a ReplacingFile, and raises ZelError: kNoFileName
// without a file name, kFileWrite naming the file and the system's reason (or libtiff's, when
// the system gave none); the memory's own failures pass through unchanged. The samples go to the
// file from the memory's frame while the memory lends it, a few MiB at a time through one kept
// buffer (ReplacingFile::writeCopied): no copy of the whole frame.
class TiffFileAccess : public ZelFileAccess {
  public:
    void setFileName(const QString& fileName) override;
    void SaveImage(ZelImageMemory& memory) override;

    // The same file through a WriterPool: checkFrame raises for a frame SaveImage refuses, with
    // the same failure; stage checks the frame and copies its samples into `out`, under the
    // memory's lock; writeStaged writes the TIFF file of that copy into the file's temporary, on
    // a writer thread (raising libtiff's own failures).
    static void checkFrame(const FrameFormat& format, const ReplacingFile& file);
    static void stage(const FrameView& frame, const ReplacingFile& file, FrameImage& out);
    static int writeStaged(ReplacingFile& file, const FrameImage& staged);

  private:
    // Writes the frame's file into the temporary of `file`: 0, or the errno of the failure;
    // raises for a failure that libtiff alone reports.
    static int writeFile(ReplacingFile& file, const FrameView& frame, const char* name);

    ReplacingFile file_;
    QByteArray name_;  // libtiff's name of the file, for its messages
};
