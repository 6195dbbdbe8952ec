#pragma once

#include <QString>

class ZelImageMemory;

// Writes a memory's current frame as an image file under FileName.
class ZelFileAccess {
  public:
    virtual ~ZelFileAccess() = default;
    virtual void setFileName(const QString& fileName) = 0;
    virtual void SaveImage(ZelImageMemory& memory) = 0;

    // A series of saves, one file after another (the export's loop), runs between these two.
    // Within it a writer may write several files at once: SaveImage may return before its file
    // is in place, and a file's failure may come from a later SaveImage or from endSeries, which
    // returns once every file is in place. What the series leaves is what saving the files one
    // after another leaves: a failed file and the files after it leave their targets untouched,
    // the files before it are in place, and the memory's current frame is the failed file's.
    virtual void beginSeries() {}
    virtual void endSeries() {}
};
