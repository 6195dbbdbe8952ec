#include "device/TiffFileAccess.h"

#include "device/ZelImageMemory.h"

#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Classic TIFF has 32-bit offsets; the directory and the header need a little room too.
constexpr qint64 kMaxStripBytes = qint64(std::numeric_limits<std::uint32_t>::max()) - 4096;

// What libtiff's I/O procedures work on: the temporary's descriptor, and the first failure.
struct Output {
    ReplacingFile* file = nullptr;
    int fd = -1;
    int error = 0;        // errno of the first failed system call
    QString tiffMessage;  // libtiff's first error, for failures without an errno
};

Output& outputOf(thandle_t handle) {
    return *static_cast<Output*>(handle);
}

tmsize_t writeProc(thandle_t handle, void* data, tmsize_t size) {
    Output& out = outputOf(handle);
    const int error = out.file->writeCopied(data, size_t(size));
    if (error != 0) {
        if (out.error == 0) {
            out.error = error;
        }
        return -1;
    }
    return size;
}

tmsize_t readProc(thandle_t handle, void* data, tmsize_t size) {
    Output& out = outputOf(handle);
    const ssize_t got = ::read(out.fd, data, size_t(size));
    if (got < 0 && out.error == 0) {
        out.error = errno;
    }
    return got;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    Output& out = outputOf(handle);
    const off_t at = ::lseek(out.fd, off_t(offset), whence);
    if (at < 0) {
        if (out.error == 0) {
            out.error = errno;
        }
        return toff_t(-1);
    }
    return toff_t(at);
}

// The writer closes the descriptor itself, to see what close reports.
int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t handle) {
    struct stat info {};
    return ::fstat(outputOf(handle).fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

// Keeps libtiff's messages off stderr; the first error becomes the failure's reason.
int errorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    Output& out = *static_cast<Output*>(user);
    if (out.tiffMessage.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        out.tiffMessage = module ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module),
                                                                QString::fromUtf8(text))
                                 : QString::fromUtf8(text);
    }
    return 1;
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Writes the frame into the open descriptor. False on failure, the reason left in `out`.
bool writeTiff(Output& out, const FrameView& frame, const char* name) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &out);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, &out);
    // "l": little-endian whatever the host; "m": no memory mapping.
    TIFF* tiff = TIFFClientOpenExt(name, "wlm", &out, readProc, writeProc, seekProc, closeProc,
                                   sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        return false;
    }
    const FrameFormat& format = frame.format;
    const tmsize_t bytes = tmsize_t(format.frameBytes());
    const bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(format.width)) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(format.height)) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(format.height)) &&
        TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, format.maxSample()) &&
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0) &&
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0) &&
        // The memory's samples are little-endian, as the file's: the strip is the frame's bytes
        // as they lie, and libtiff hands them to the write procedure in one call (the encoding
        // path would copy them into a strip buffer of its own first). libtiff only reads them.
        TIFFWriteRawStrip(tiff, 0, const_cast<std::uint8_t*>(frame.pixels), bytes) == bytes &&
        TIFFFlush(tiff);
    TIFFClose(tiff);
    return ok && out.error == 0 && out.tiffMessage.isEmpty();
}

}  // namespace

void TiffFileAccess::setFileName(const QString& fileName) {
    file_.setTarget(fileName);
    name_ = fileName.toUtf8();
}

void TiffFileAccess::checkFrame(const FrameFormat& format, const ReplacingFile& file) {
    if (format.isEmpty()) {
        file.raiseWriteError(QStringLiteral("画像が空です"));
    }
    if (!isDeepMono(format.pixelFormat)) {
        file.raiseWriteError(
            QStringLiteral("TIFF ファイルには 10, 12, 16 ビットのモノクロ画像だけを"
                           "保存します (%1 ビットの画像です)")
                .arg(format.bitsPerPixel()));
    }
    if (format.frameBytes() > kMaxStripBytes) {
        file.raiseWriteError(
            QStringLiteral("%1 x %2 の画像は TIFF ファイルの上限 (4 GiB) を超えます")
                .arg(format.width)
                .arg(format.height));
    }
}

int TiffFileAccess::writeFile(ReplacingFile& file, const FrameView& frame, const char* name) {
    Output out;
    out.file = &file;
    out.fd = file.fd();
    if (!writeTiff(out, frame, name) && out.error == 0) {
        file.raiseWriteError(out.tiffMessage.isEmpty()
                                 ? QStringLiteral("TIFF の書き込みに失敗しました")
                                 : out.tiffMessage);
    }
    return out.error;
}

void TiffFileAccess::stage(const FrameView& frame, const ReplacingFile& file, FrameImage& out) {
    checkFrame(frame.format, file);
    out.format = frame.format;
    out.frameNumber = frame.frameNumber;
    out.pixels.resize(size_t(frame.format.frameBytes()));
    std::memcpy(out.pixels.data(), frame.pixels, out.pixels.size());
}

int TiffFileAccess::writeStaged(ReplacingFile& file, const FrameImage& staged) {
    return writeFile(file, staged, file.target().toUtf8().constData());
}

void TiffFileAccess::SaveImage(ZelImageMemory& memory) {
    file_.prepare();
    // The whole file is written under the frame's lock, so the board cannot change the samples
    // half-way through it.
    int error = 0;
    try {
        memory.readCurrentFrame([&](const FrameView& frame) {
            checkFrame(frame.format, file_);
            file_.create();
            error = writeFile(file_, frame, name_.constData());
        });
    } catch (...) {
        file_.discard();
        throw;
    }
    file_.commit(error);
}
