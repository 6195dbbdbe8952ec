#include "device/ImageFileAccess.h"

#include "device/ZelImageMemory.h"

void ImageFileAccess::setFileName(const QString& fileName) {
    bmp_.setFileName(fileName);
    tiff_.setFileName(fileName);
}

void ImageFileAccess::SaveImage(ZelImageMemory& memory) {
    if (isDeepMonoBits(memory.InfoValue3())) {
        tiff_.SaveImage(memory);
    } else {
        bmp_.SaveImage(memory);
    }
}
