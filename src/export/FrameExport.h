#pragma once

#include "device/ZelFileAccess.h"
#include "dialogs/SaveFileChooser.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SlotTable.h"
#include "toolkit/MessageBox.h"

#include <QString>

class QTreeWidget;

// The save button: every frame of the selected memory written as a numbered BMP series under
// the name chosen in the save-file dialog; a numbered TIFF series for a memory of 10, 12 or 16
// bits per pixel.
class FrameExport {
  public:
    FrameExport(ZelFileAccess& fileAccess, ImageMemoryTable& objImageMemory,
                const SlotTable& tImgInfo, const QTreeWidget& lsvImageData,
                SaveFileChooser& saveFileDialog, Prompter& prompter);

    void onCmdSaveImageClick();

    // The base name: the chosen path without its last four characters, then the handle as "_00".
    static QString baseName(const QString& chosenPath, qint32 handle);
    // The file of frame i: the base name, the frame index as "_0000", then ".bmp" (or the
    // extension given).
    static QString frameFileName(const QString& base, qint32 frame,
                                 const QString& extension = QStringLiteral("bmp"));

  private:
    ZelFileAccess& fileAccess_;
    ImageMemoryTable& objImageMemory_;
    const SlotTable& tImgInfo_;
    const QTreeWidget& lsvImageData_;
    SaveFileChooser& saveFileDialog_;
    Prompter& prompter_;
};
