#pragma once

#include "device/BmpFileAccess.h"
#include "device/TiffFileAccess.h"
#include "device/ZelFileAccess.h"

// The capture library's file writer: the format that holds the memory's frames whole, a BMP
// file for 8-bit mono and colour memories, a 16-bit grey TIFF file for deep mono ones
// (InfoValue3 of 10, 12 or 16).
class ImageFileAccess : public ZelFileAccess {
  public:
    void setFileName(const QString& fileName) override;
    void SaveImage(ZelImageMemory& memory) override;

  private:
    BmpFileAccess bmp_;
    TiffFileAccess tiff_;
};
