#pragma once

#include <QString>

class ZelImageMemory;

// Writes a memory's current frame as an image file under FileName.
class ZelFileAccess {
  public:
    virtual ~ZelFileAccess() = default;
    virtual void setFileName(const QString& fileName) = 0;
    virtual void SaveImage(ZelImageMemory& memory) = 0;
};
