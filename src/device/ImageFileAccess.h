#pragma once

#include "device/BmpFileAccess.h"
#include "device/TiffFileAccess.h"
#include "device/WriterPool.h"
#include "device/ZelFileAccess.h"

#include <QString>
#include <memory>

// The capture library's file writer: the format that holds the memory's frames whole, a BMP
// file for 8-bit mono and colour memories, a 16-bit grey TIFF file for deep mono ones
// (InfoValue3 of 10, 12 or 16).
//
// In a series the files go through a WriterPool of `writers` threads: SaveImage checks the
// target and the frame, makes the temporary and hands the file to the pool, whose writer thread
// copies the frame out of the memory (holding the frame's lock for the copy only) and writes it. A
// frame too large to wait in the pool's room is written as outside a series, after the files before
// it are in place.
class ImageFileAccess : public ZelFileAccess {
  public:
    explicit ImageFileAccess(int writers = WriterPool::defaultWriters());

    void setFileName(const QString& fileName) override;
    void SaveImage(ZelImageMemory& memory) override;
    void beginSeries() override;
    void endSeries() override;
    int writers() const { return writers_; }

  private:
    void saveInSeries(ZelImageMemory& memory);

    const int writers_;
    BmpFileAccess bmp_;
    TiffFileAccess tiff_;
    QString name_;
    std::unique_ptr<WriterPool> pool_;  // during a series
};
