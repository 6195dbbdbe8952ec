#include "device/BmpFileAccess.h"

#include "device/BmpEncoder.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/ZelImageMemory.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <random>

namespace {

constexpr int kSuffixLength = 6;
constexpr int kCreateAttempts = 100;
constexpr int kMostLinks = 40;  // as the kernel follows them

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

// The temporary beside `path`: "<folder>/.<name>.XXXXXX", the X's replaced at each save.
QByteArray temporaryBeside(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + temporaryStem(path.mid(slash + 1)) + '.' +
           QByteArray(kSuffixLength, 'X');
}

}  // namespace

BmpFileAccess::BmpFileAccess() {
    ignoreFileSizeSignal();
}

void BmpFileAccess::setFileName(const QString& fileName) {
    fileName_ = fileName;
    target_ = QFile::encodeName(fileName);
    temporary_ = temporaryBeside(target_);
}

void BmpFileAccess::raiseWriteError(const QString& reason) const {
    throw ZelError(ZelCode::kFileWrite,
                   QStringLiteral("ファイル %1 を保存できません: %2").arg(fileName_, reason));
}

void BmpFileAccess::raiseSystemError(int error) const {
    raiseWriteError(systemReason(error));
}

// A plain open of the target would follow symbolic links: the file written is the one at the end
// of them, and the link stays a link.
bool BmpFileAccess::findTarget(struct stat& existing) {
    path_ = &target_;
    pathTemporary_ = &temporary_;
    for (int links = 0;; ++links) {
        if (::lstat(path_->constData(), &existing) != 0) {
            if (errno == ENOENT) {
                return false;
            }
            raiseSystemError(errno);
        }
        if (!S_ISLNK(existing.st_mode)) {
            break;
        }
        if (links == kMostLinks) {
            raiseSystemError(ELOOP);
        }
        char text[PATH_MAX];
        const ssize_t length = ::readlink(path_->constData(), text, sizeof text);
        if (length < 0) {
            raiseSystemError(errno);
        }
        if (size_t(length) == sizeof text) {
            raiseSystemError(ENAMETOOLONG);
        }
        QByteArray next(text, length);
        if (!next.startsWith('/')) {
            next.prepend(path_->left(path_->lastIndexOf('/') + 1));
        }
        linkedTarget_ = std::move(next);
        path_ = &linkedTarget_;
    }
    if (path_ != &target_) {
        linkedTemporary_ = temporaryBeside(linkedTarget_);
        pathTemporary_ = &linkedTemporary_;
    }
    return true;
}

// The rename could replace what a plain write could not change: refuse it as such a write would.
// A file without any write permission counts as read-only for everyone, also for root, who
// could otherwise write it.
void BmpFileAccess::checkReplaceable(const struct stat& existing) const {
    if (S_ISDIR(existing.st_mode)) {
        raiseSystemError(EISDIR);
    }
    if (!S_ISREG(existing.st_mode)) {
        raiseWriteError(QStringLiteral("通常のファイルではありません"));
    }
    if ((existing.st_mode & 0222) == 0) {
        raiseSystemError(EACCES);
    }
    if (::faccessat(AT_FDCWD, path_->constData(), W_OK, AT_EACCESS) != 0) {
        raiseSystemError(errno);
    }
}

// mkstemp would give mode 0600; opening with 0666 lets the umask and a default ACL decide, as
// for any new file, without reading the umask (which cannot be read without changing it).
int BmpFileAccess::createTemporary() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof(kChars)) - 2);
    QByteArray& temporary = *pathTemporary_;
    char* suffix = temporary.data() + temporary.size() - kSuffixLength;
    for (int attempt = 0; attempt < kCreateAttempts;) {
        for (int i = 0; i < kSuffixLength; ++i) {
            suffix[i] = kChars[pick(random)];
        }
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

// 0, or the errno of the failure. A plain write keeps the file's owner and mode: so does the
// replacement, the owner as far as the system lets us (only root may give a file away), the
// permission bits always. Set-id bits are dropped, as a plain write by another user drops them.
int BmpFileAccess::keepAttributes(int fd, const struct stat& existing) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // The new file stays ours; the mode below still holds.
    }
    return ::fchmod(fd, existing.st_mode & 0777) == 0 ? 0 : errno;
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

bool BmpFileAccess::buildPieces(const FrameView& frame) {
    static const std::uint8_t kZeros[3] = {};
    if (isDeepMono(frame.format.pixelFormat)) {
        raiseWriteError(QStringLiteral("BMP ファイルには %1 ビットのモノクロ画像を保存できません")
                            .arg(frame.format.bitsPerPixel()));
    }
    const auto layout = BmpEncoder::layoutFor(frame.format);
    if (!layout) {
        raiseWriteError(
            frame.format.isEmpty()
                ? QStringLiteral("画像が空です")
                : QStringLiteral("%1 x %2 の画像は BMP ファイルの上限 (4 GiB) を超えます")
                      .arg(frame.format.width)
                      .arg(frame.format.height));
    }
    if (!(frame.format == headerFormat_)) {
        header_.resize(layout->pixelOffset);
        BmpEncoder::writeHeader(frame.format, *layout, header_.data());
        headerFormat_ = frame.format;
    }
    pieces_.clear();
    pieces_.push_back({header_.data(), header_.size()});
    if (frame.format.pixelFormat == PixelFormat::Mono8) {
        const size_t stride = size_t(frame.format.stride());
        const size_t padding = layout->rowBytes - stride;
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
    rgbRows_.resize(layout->imageBytes);
    BmpEncoder::writePixels(frame, *layout, rgbRows_.data());
    pieces_.push_back({rgbRows_.data(), rgbRows_.size()});
    return false;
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
    struct stat existing {};
    const bool replacing = findTarget(existing);
    if (replacing) {
        checkReplaceable(existing);
    }

    // Mono8 rows go to the kernel straight from the memory's frame, under the frame's lock so the
    // board cannot change the frame half-way through the file; rows that need converting are
    // converted under the lock and written after it.
    int fd = -1;
    int error = 0;
    bool fromFrame = false;
    try {
        memory.readCurrentFrame([&](const FrameView& frame) {
            fromFrame = buildPieces(frame);
            fd = createTemporary();
            if (fd < 0) {
                raiseSystemError(errno);
            }
            if (replacing) {
                error = keepAttributes(fd, existing);
            }
            if (error == 0 && fromFrame) {
                error = writePieces(fd);
            }
        });
    } catch (...) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(pathTemporary_->constData());
        }
        throw;
    }
    if (error == 0 && !fromFrame) {
        error = writePieces(fd);
    }
    // close reports the deferred write errors of some file systems (NFS, quotas).
    if (::close(fd) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(pathTemporary_->constData(), path_->constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(pathTemporary_->constData());
        raiseSystemError(error);
    }
}
