#include "device/ReplacingFile.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

namespace {

constexpr int kSuffixLength = 6;
constexpr int kCreateAttempts = 100;
constexpr int kMostLinks = 40;  // as the kernel follows them
// Small enough to stay in the cache between the copy and the kernel's read of it.
constexpr size_t kCopyChunkBytes = size_t(2) << 20;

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

// The temporary beside `path`: "<folder>/.<name>.XXXXXX", the X's replaced for each file.
QByteArray temporaryBeside(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + temporaryStem(path.mid(slash + 1)) + '.' +
           QByteArray(kSuffixLength, 'X');
}

}  // namespace

ReplacingFile::ReplacingFile() {
    ignoreFileSizeSignal();
}

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::setTarget(const QString& target) {
    name_ = target;
    target_ = QFile::encodeName(target);
    temporary_ = temporaryBeside(target_);
}

void ReplacingFile::raiseWriteError(const QString& reason) const {
    throw ZelError(ZelCode::kFileWrite,
                   QStringLiteral("ファイル %1 を保存できません: %2").arg(name_, reason));
}

void ReplacingFile::raiseSystemError(int error) const {
    raiseWriteError(qt_error_string(error));
}

void ReplacingFile::prepare() {
    if (name_.isEmpty()) {
        throw ZelError(ZelCode::kNoFileName,
                       QStringLiteral("保存するファイル名が指定されていません"));
    }
    followLinks();
    if (replacing_) {
        checkReplaceable();
    }
}

// A plain open of the target would follow symbolic links: the file written is the one at the
// end of them, and the link stays a link.
void ReplacingFile::followLinks() {
    path_ = &target_;
    pathTemporary_ = &temporary_;
    replacing_ = false;
    for (int links = 0;; ++links) {
        if (::lstat(path_->constData(), &existing_) != 0) {
            if (errno == ENOENT) {
                break;
            }
            raiseSystemError(errno);
        }
        if (!S_ISLNK(existing_.st_mode)) {
            replacing_ = true;
            break;
        }
        if (links == kMostLinks) {
            raiseSystemError(ELOOP);
        }
        linkedTarget_ = linkTarget(*path_);
        path_ = &linkedTarget_;
    }
    if (path_ != &target_) {
        linkedTemporary_ = temporaryBeside(linkedTarget_);
        pathTemporary_ = &linkedTemporary_;
    }
}

QByteArray ReplacingFile::linkTarget(const QByteArray& link) const {
    char text[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), text, sizeof text);
    if (length < 0) {
        raiseSystemError(errno);
    }
    if (size_t(length) == sizeof text) {
        raiseSystemError(ENAMETOOLONG);
    }
    QByteArray next(text, length);
    if (!next.startsWith('/')) {
        next.prepend(link.left(link.lastIndexOf('/') + 1));
    }
    return next;
}

// The rename could replace what a plain write could not change: refuse it as such a write
// would. A file without any write permission counts as read-only for everyone, also for root,
// who could otherwise write it.
void ReplacingFile::checkReplaceable() const {
    if (S_ISDIR(existing_.st_mode)) {
        raiseSystemError(EISDIR);
    }
    if (!S_ISREG(existing_.st_mode)) {
        raiseWriteError(QStringLiteral("通常のファイルではありません"));
    }
    if ((existing_.st_mode & 0222) == 0) {
        raiseSystemError(EACCES);
    }
    if (::faccessat(AT_FDCWD, path_->constData(), W_OK, AT_EACCESS) != 0) {
        raiseSystemError(errno);
    }
}

// mkstemp would give mode 0600; opening with 0666 lets the umask and a default ACL decide, as
// for any new file, without reading the umask (which cannot be read without changing it).
int ReplacingFile::create() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof(kChars)) - 2);
    QByteArray& temporary = *pathTemporary_;
    char* suffix = temporary.data() + temporary.size() - kSuffixLength;
    for (int attempt = 0; attempt < kCreateAttempts && fd_ < 0;) {
        for (int i = 0; i < kSuffixLength; ++i) {
            suffix[i] = kChars[pick(random)];
        }
        fd_ = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EINTR) {
            if (errno != EEXIST) {
                raiseSystemError(errno);
            }
            ++attempt;
        }
    }
    if (fd_ < 0) {
        raiseSystemError(EEXIST);
    }
    if (replacing_) {
        // A plain write keeps the file's owner and mode: so does the replacement, the owner as
        // far as the system lets us (only root may give a file away), the permission bits
        // always. Set-id bits are dropped, as a plain write by another user drops them.
        if (::fchown(fd_, existing_.st_uid, existing_.st_gid) != 0) {
            // The new file stays ours; the mode below still holds.
        }
        if (::fchmod(fd_, existing_.st_mode & 0777) != 0) {
            const int error = errno;
            discard();
            raiseSystemError(error);
        }
    }
    return fd_;
}

void ReplacingFile::skipWritten(iovec*& pieces, size_t& count, size_t written) {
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

int ReplacingFile::write(iovec* pieces, size_t count) {
    while (count > 0) {
        const ssize_t written = ::writev(fd_, pieces, int(std::min<size_t>(count, IOV_MAX)));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Nothing written of non-empty pieces means no room, and retrying would spin.
        if (written == 0) {
            return ENOSPC;
        }
        skipWritten(pieces, count, size_t(written));
    }
    return 0;
}

int ReplacingFile::writeCopied(const void* bytes, size_t size) {
    chunk_.resize(std::min(size, kCopyChunkBytes));
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
        const size_t n = std::min(size, chunk_.size());
        std::memcpy(chunk_.data(), from, n);
        iovec piece{chunk_.data(), n};
        if (const int error = write(&piece, 1)) {
            return error;
        }
        from += n;
        size -= n;
    }
    return 0;
}

void ReplacingFile::commit(int error) {
    // close reports the deferred write errors of some file systems (NFS, quotas).
    if (::close(fd_) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    fd_ = -1;
    if (error == 0 && ::rename(pathTemporary_->constData(), path_->constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(pathTemporary_->constData());
        raiseSystemError(error);
    }
}

void ReplacingFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(pathTemporary_->constData());
    }
}
