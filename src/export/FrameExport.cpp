#include "export/FrameExport.h"

#include "device/FrameImage.h"
#include "slots/ImageList.h"
#include "toolkit/Conversions.h"
#include "toolkit/Failure.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"
#include "toolkit/WaitCursor.h"

#include <algorithm>

namespace {
constexpr qint32 kInvalidArgument = 5;

// The writer's series around the loop. Whichever way the loop ends, the files saved so far are
// put in place; on the way out of a failure the series' own failure, if any, gives way to the
// one already raised.
class Series {
  public:
    explicit Series(ZelFileAccess& fileAccess) : fileAccess_(fileAccess) {
        fileAccess_.beginSeries();
    }
    ~Series() {
        if (!ended_) {
            try {
                fileAccess_.endSeries();
            } catch (...) {
            }
        }
    }
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;
    void end() {
        ended_ = true;
        fileAccess_.endSeries();
    }

  private:
    ZelFileAccess& fileAccess_;
    bool ended_ = false;
};
}  // namespace

FrameExport::FrameExport(ZelFileAccess& fileAccess, ImageMemoryTable& objImageMemory,
                         const SlotTable& tImgInfo, const QTreeWidget& lsvImageData,
                         SaveFileChooser& saveFileDialog, Prompter& prompter)
    : fileAccess_(fileAccess),
      objImageMemory_(objImageMemory),
      tImgInfo_(tImgInfo),
      lsvImageData_(lsvImageData),
      saveFileDialog_(saveFileDialog),
      prompter_(prompter) {}

QString FrameExport::baseName(const QString& chosenPath, qint32 handle) {
    return chosenPath.left(std::max<qsizetype>(0, chosenPath.size() - 4)) +
           Conv::formatUnderscore00(handle);
}

QString FrameExport::frameFileName(const QString& base, qint32 frame, const QString& extension) {
    return base + Conv::formatUnderscore0000(frame) + u'.' + extension;
}

void FrameExport::onCmdSaveImageClick() {
    reportFailure(prompter_, Messages::saveFailed(), [&] {
        // The dialog lists the files of the kind the selected memory writes, so the operator
        // sees the series saved before. A missing selection is reported after the dialog.
        bool deep = false;
        ignoreFailure([&] {
            const qint32 slot = tImgInfo_.FindSlotByHandle(selectedHandle(lsvImageData_));
            deep = isDeepMonoBits(tImgInfo_(slot).lInfo3);
        });
        const QString kind = deep ? QStringLiteral("tif") : QStringLiteral("bmp");
        saveFileDialog_.setStrDefaultExtension(kind);
        saveFileDialog_.setStrPattern(QStringLiteral("*.") + kind);
        saveFileDialog_.showModal();
        const QString chosen = saveFileDialog_.strFilePath();
        if (chosen.isEmpty()) {
            return;
        }
        const qint32 handle = selectedHandle(lsvImageData_);
        const qint32 slot = tImgInfo_.FindSlotByHandle(handle);
        // With fewer than the four characters to cut, the names would lose their folder and
        // land in the process's current folder.
        if (chosen.size() < 4) {
            throw RaisedError(kInvalidArgument,
                              QStringLiteral("保存先のパス \"%1\" が短すぎます").arg(chosen));
        }
        const QString base = baseName(chosen, handle);
        const qint32 frames = tImgInfo_(slot).lImageNum;  // -1 raises the out-of-range error here
        // A BMP file cannot hold more than 8 bits of grey: deep mono memories go to TIFF.
        const QString extension =
            isDeepMonoBits(tImgInfo_(slot).lInfo3) ? QStringLiteral("tif") : QStringLiteral("bmp");
        // Every frame is written before control returns to the window: the timer waits, and the
        // cursor says so.
        const WaitCursor waiting;
        Series series(fileAccess_);
        for (qint32 i = 0; i < frames; ++i) {
            ZelImageMemory& memory = objImageMemory_(slot);
            fileAccess_.setFileName(frameFileName(base, i, extension));
            memory.setCurrentFrame(i);
            fileAccess_.SaveImage(memory);
            memory.setCurrentFrame(0);
        }
        series.end();
    });
}
