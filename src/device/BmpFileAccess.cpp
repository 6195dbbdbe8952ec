#include "device/BmpFileAccess.h"

#include "device/BmpEncoder.h"
#include "device/ZelImageMemory.h"

void BmpFileAccess::setFileName(const QString& fileName) {
    file_.setTarget(fileName);
}

namespace {

// The layout of the frame's file; raises for a frame a BMP file cannot hold.
BmpEncoder::Layout checkedLayout(const FrameFormat& format, const ReplacingFile& file) {
    if (isDeepMono(format.pixelFormat)) {
        file.raiseWriteError(
            QStringLiteral("BMP ファイルには %1 ビットのモノクロ画像を保存できません")
                .arg(format.bitsPerPixel()));
    }
    const auto layout = BmpEncoder::layoutFor(format);
    if (!layout) {
        file.raiseWriteError(
            format.isEmpty()
                ? QStringLiteral("画像が空です")
                : QStringLiteral("%1 x %2 の画像は BMP ファイルの上限 (4 GiB) を超えます")
                      .arg(format.width)
                      .arg(format.height));
    }
    return *layout;
}

}  // namespace

void BmpFileAccess::checkFrame(const FrameFormat& format, const ReplacingFile& file) {
    checkedLayout(format, file);
}

void BmpFileAccess::stage(const FrameView& frame, const ReplacingFile& file, FrameImage& out) {
    const BmpEncoder::Layout layout = checkedLayout(frame.format, file);
    out.format = frame.format;
    out.frameNumber = frame.frameNumber;
    out.pixels.resize(layout.fileBytes);
    BmpEncoder::writeHeader(frame.format, layout, out.pixels.data());
    BmpEncoder::writePixels(frame, layout, out.pixels.data() + layout.pixelOffset);
}

int BmpFileAccess::writeStaged(ReplacingFile& file, const FrameImage& staged) {
    iovec piece{const_cast<std::uint8_t*>(staged.pixels.data()), staged.pixels.size()};
    return file.write(&piece, 1);
}

bool BmpFileAccess::buildPieces(const FrameView& frame) {
    static const std::uint8_t kZeros[3] = {};
    const BmpEncoder::Layout layout = checkedLayout(frame.format, file_);
    if (!(frame.format == headerFormat_)) {
        header_.resize(layout.pixelOffset);
        BmpEncoder::writeHeader(frame.format, layout, header_.data());
        headerFormat_ = frame.format;
    }
    pieces_.clear();
    pieces_.push_back({header_.data(), header_.size()});
    if (frame.format.pixelFormat == PixelFormat::Mono8) {
        const size_t stride = size_t(frame.format.stride());
        const size_t padding = layout.rowBytes - stride;
        // Bottom-up: the frame's rows in reverse, one piece each. A copy into a buffer in file
        // order, or a mapping of the file, measured slower than the kernel taking the rows
        // where they lie.
        for (qint32 y = frame.format.height - 1; y >= 0; --y) {
            pieces_.push_back({const_cast<std::uint8_t*>(frame.row(y)), stride});
            if (padding > 0) {
                pieces_.push_back({const_cast<std::uint8_t*>(kZeros), padding});
            }
        }
        return true;
    }
    rgbRows_.resize(layout.imageBytes);
    BmpEncoder::writePixels(frame, layout, rgbRows_.data());
    pieces_.push_back({rgbRows_.data(), rgbRows_.size()});
    return false;
}

void BmpFileAccess::SaveImage(ZelImageMemory& memory) {
    file_.prepare();
    // Mono8 rows go to the kernel straight from the memory's frame, under the frame's lock so the
    // board cannot change the frame half-way through the file; rows that need converting are
    // converted under the lock and written after it.
    int error = 0;
    try {
        bool fromFrame = false;
        memory.readCurrentFrame([&](const FrameView& frame) {
            fromFrame = buildPieces(frame);
            file_.create();
            if (fromFrame) {
                error = file_.write(pieces_.data(), pieces_.size());
            }
        });
        if (!fromFrame) {
            error = file_.write(pieces_.data(), pieces_.size());
        }
    } catch (...) {
        file_.discard();
        throw;
    }
    file_.commit(error);
}
