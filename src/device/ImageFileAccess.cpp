#include "device/ImageFileAccess.h"

#include "device/ImageMemory.h"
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
// the temporary; only the copy, the write and the placing come later. The board's memory lends
// its frames to any thread, each under its own lock, so the writer thread copies the frame
// (several copies run at once); another memory's frame is copied here.
void ImageFileAccess::saveInSeries(ZelImageMemory& memory) {
    const bool deep = isDeepMonoBits(memory.InfoValue3());
    const auto check = deep ? &TiffFileAccess::checkFrame : &BmpFileAccess::checkFrame;
    const auto stage = deep ? &TiffFileAccess::stage : &BmpFileAccess::stage;
    const auto* lending = dynamic_cast<const ImageMemory*>(&memory);
    try {
        auto file = std::make_unique<ReplacingFile>();
        file->setTarget(name_);
        file->prepare();
        FrameImage staged = pool_->takeFrame();
        size_t bytes = 0;
        memory.readCurrentFrame([&](const FrameView& frame) {
            bytes = size_t(frame.format.frameBytes());
            if (bytes > WriterPool::kMostWaitingBytes) {
                return;
            }
            if (lending) {
                check(frame.format, *file);
            } else {
                stage(frame, *file, staged);
            }
        });
        if (bytes > WriterPool::kMostWaitingBytes) {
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
        WriterPool::Fill fill;
        if (lending) {
            fill = [lending, frame, stage, target = file.get()](FrameImage& out) {
                lending->readFrame(frame,
                                   [&](const FrameView& view) { stage(view, *target, out); });
            };
        }
        pool_->add(std::move(file), std::move(staged), bytes, std::move(fill),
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
