#include "device/BmpFileAccess.h"

#include "device/BmpEncoder.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/ZelImageMemory.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <random>

namespace {

constexpr int kSuffixLength = 6;
constexpr int kCreateAttempts = 100;

void ignoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0) {
            return;
        }
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

QString systemReason(int error) {
    return qt_error_string(error);
}

// The leading bytes of `name` that leave room for the temporary's dot and suffix within
// NAME_MAX, cut at a UTF-8 character boundary.
QByteArray temporaryStem(const QByteArray& name) {
    const qsizetype room = NAME_MAX - 2 - kSuffixLength;
    if (name.size() <= room) {
        return name;
    }
    qsizetype cut = room;
    while (cut > 0 && (std::uint8_t(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.left(cut);
}

}  // namespace

BmpFileAccess::BmpFileAccess() {
    ignoreFileSizeSignal();
}

void BmpFileAccess::setFileName(const QString& fileName) {
    fileName_ = fileName;
    target_ = QFile::encodeName(fileName);
    const qsizetype slash = target_.lastIndexOf('/');
    const QByteArray folder = target_.left(slash + 1);
    const QByteArray name = target_.mid(slash + 1);
    temporary_ = folder + '.' + temporaryStem(name) + '.' + QByteArray(kSuffixLength, 'X');
}

void BmpFileAccess::raiseWriteError(const QString& reason) const {
    throw ZelError(ZelCode::kFileWrite,
                   QStringLiteral("ファイル %1 を保存できません: %2").arg(fileName_, reason));
}

// mkstemp would give mode 0600; opening with 0666 lets the umask and a default ACL decide, as
// for any new file, without reading the umask (which cannot be read without changing it).
int BmpFileAccess::createTemporary() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof(kChars)) - 2);
    char* suffix = temporary_.data() + temporary_.size() - kSuffixLength;
    for (int attempt = 0; attempt < kCreateAttempts;) {
        for (int i = 0; i < kSuffixLength; ++i) {
            suffix[i] = kChars[pick(random)];
        }
        const int fd =
            ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EEXIST) {
            return -1;
        }
        ++attempt;
    }
    errno = EEXIST;
    return -1;
}

void BmpFileAccess::skipWritten(iovec*& pieces, size_t& count, size_t written) {
    while (count > 0 && written >= pieces->iov_len) {
        written -= pieces->iov_len;
        ++pieces;
        --count;
    }
    if (count > 0 && written > 0) {
        pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + written;
        pieces->iov_len -= written;
    }
}

void BmpFileAccess::buildPieces() {
    static const std::uint8_t kZeros[3] = {};
    if (isDeepMono(frame_.format.pixelFormat)) {
        raiseWriteError(QStringLiteral("BMP ファイルには %1 ビットのモノクロ画像を保存できません")
                            .arg(frame_.format.bitsPerPixel()));
    }
    const auto layout = BmpEncoder::layoutFor(frame_.format);
    if (!layout) {
        raiseWriteError(
            frame_.format.isEmpty()
                ? QStringLiteral("画像が空です")
                : QStringLiteral("%1 x %2 の画像は BMP ファイルの上限 (4 GiB) を超えます")
                      .arg(frame_.format.width)
                      .arg(frame_.format.height));
    }
    if (frame_.pixels.size() < size_t(frame_.format.frameBytes())) {
        raiseWriteError(QStringLiteral("画像データが不完全です"));
    }
    header_.resize(layout->pixelOffset);
    BmpEncoder::writeHeader(frame_.format, *layout, header_.data());
    pieces_.clear();
    pieces_.push_back({header_.data(), header_.size()});
    if (frame_.format.pixelFormat == PixelFormat::Mono8) {
        const size_t stride = size_t(frame_.format.stride());
        const size_t padding = layout->rowBytes - stride;
        for (qint32 y = frame_.format.height - 1; y >= 0; --y) {
            pieces_.push_back({const_cast<std::uint8_t*>(frame_.row(y)), stride});
            if (padding > 0) {
                pieces_.push_back({const_cast<std::uint8_t*>(kZeros), padding});
            }
        }
    } else {
        rgbRows_.resize(layout->imageBytes);
        BmpEncoder::writePixels(frame_, *layout, rgbRows_.data());
        pieces_.push_back({rgbRows_.data(), rgbRows_.size()});
    }
}

// 0, or the errno of the failure.
int BmpFileAccess::writePieces(int fd) {
    iovec* pieces = pieces_.data();
    size_t count = pieces_.size();
    while (count > 0) {
        const ssize_t written = ::writev(fd, pieces, int(std::min<size_t>(count, IOV_MAX)));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Every piece is non-empty: nothing written means no room, and retrying would spin.
        if (written == 0) {
            return ENOSPC;
        }
        skipWritten(pieces, count, size_t(written));
    }
    return 0;
}

void BmpFileAccess::SaveImage(ZelImageMemory& memory) {
    if (fileName_.isEmpty()) {
        throw ZelError(ZelCode::kNoFileName,
                       QStringLiteral("保存するファイル名が指定されていません"));
    }
    memory.copyCurrentFrame(frame_);
    buildPieces();

    const int fd = createTemporary();
    if (fd < 0) {
        raiseWriteError(systemReason(errno));
    }
    int error = writePieces(fd);
    // close reports the deferred write errors of some file systems (NFS, quotas).
    if (::close(fd) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary_.constData(), target_.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary_.constData());
        raiseWriteError(systemReason(error));
    }
}
