#include "device/ImageFileAccess.h"

#include "device/ZelImageMemory.h"

#include <utility>

ImageFileAccess::ImageFileAccess(int writers) : writers_(writers) {}

void ImageFileAccess::setFileName(const QString& fileName) {
    name_ = fileName;
    bmp_.setFileName(fileName);
    tiff_.setFileName(fileName);
}

void ImageFileAccess::SaveImage(ZelImageMemory& memory) {
    if (pool_) {
        saveInSeries(memory);
    } else if (isDeepMonoBits(memory.InfoValue3())) {
        tiff_.SaveImage(memory);
    } else {
        bmp_.SaveImage(memory);
    }
}

void ImageFileAccess::beginSeries() {
    pool_ = std::make_unique<WriterPool>(writers_);
}

void ImageFileAccess::endSeries() {
    const std::unique_ptr<WriterPool> pool = std::move(pool_);
    if (pool) {
        pool->finish();
    }
}

// The steps and failures of SaveImage outside a series, in its order: the target, the frame,
// the temporary; only the write and the placing come later.
void ImageFileAccess::saveInSeries(ZelImageMemory& memory) {
    const bool deep = isDeepMonoBits(memory.InfoValue3());
    try {
        auto file = std::make_unique<ReplacingFile>();
        file->setTarget(name_);
        file->prepare();
        FrameImage staged = pool_->takeFrame();
        bool tooLarge = false;
        memory.readCurrentFrame([&](const FrameView& frame) {
            tooLarge = size_t(frame.format.frameBytes()) > WriterPool::kMostWaitingBytes;
            if (tooLarge) {
                return;
            }
            if (deep) {
                TiffFileAccess::stage(frame, *file, staged);
            } else {
                BmpFileAccess::stage(frame, *file, staged);
            }
        });
        if (tooLarge) {
            pool_->finish();
            if (deep) {
                tiff_.SaveImage(memory);
            } else {
                bmp_.SaveImage(memory);
            }
            return;
        }
        file->create();
        const qint32 frame = memory.CurrentFrame();
        pool_->add(std::move(file), std::move(staged),
                   deep ? &TiffFileAccess::writeStaged : &BmpFileAccess::writeStaged,
                   [&memory, frame] {
                       try {
                           memory.setCurrentFrame(frame);
                       } catch (...) {
                           // The failure being raised is the one to report.
                       }
                   });
    } catch (...) {
        // The files before this one are put in place first, as they would be had they been
        // written one after another; a failure among them is the one raised.
        pool_->finish();
        throw;
    }
}
