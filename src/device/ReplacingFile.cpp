#include "device/ReplacingFile.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace {

constexpr int kSuffixLength = 6;
constexpr int kCreateAttempts = 100;
constexpr int kMostLinks = 40;  // as the kernel follows them
// Small enough to stay in the cache between the copy and the kernel's read of it.
constexpr size_t kCopyChunkBytes = size_t(2) << 20;

std::atomic<bool> unnamedAllowed{true};

// Replaces the temporary name's last kSuffixLength characters with new random ones.
void fillSuffix(QByteArray& temporary) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof(kChars)) - 2);
    char* suffix = temporary.data() + temporary.size() - kSuffixLength;
    for (int i = 0; i < kSuffixLength; ++i) {
        suffix[i] = kChars[pick(random)];
    }
}

// The name under /proc through which a descriptor's file can be linked.
std::array<char, 32> descriptorPath(int fd) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", fd);
    return path;
}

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

void ReplacingFile::setUnnamedTemporaries(bool allowed) {
    unnamedAllowed.store(allowed, std::memory_order_relaxed);
}

int ReplacingFile::create() {
    if (!openUnnamed()) {
        openNamed();
    }
    if (replacing_) {
        keepAttributes();
    }
    return fd_;
}

// Opening with 0666 lets the umask and a default ACL decide, as for any new file, without
// reading the umask (which cannot be read without changing it). Without O_EXCL the file may be
// linked once it is complete.
bool ReplacingFile::openUnnamed() {
    // Without /proc the file can only be linked with AT_EMPTY_PATH, which takes root.
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
    if (!unnamedAllowed.load(std::memory_order_relaxed) || !linkable) {
        return false;
    }
    const qsizetype slash = path_->lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : path_->left(slash);
    for (;;) {
        fd_ = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        // A file system without unnamed files says EOPNOTSUPP; a kernel that does not know the
        // flag opens the folder for writing, which fails with EISDIR.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return false;
        }
        if (errno != EINTR) {
            raiseSystemError(errno);
        }
    }
}

// mkstemp would give mode 0600: the file is opened with 0666 as above.
void ReplacingFile::openNamed() {
    unnamed_ = false;
    for (int attempt = 0; attempt < kCreateAttempts && fd_ < 0;) {
        fillSuffix(*pathTemporary_);
        fd_ = ::open(pathTemporary_->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
}

// A plain write keeps the file's owner, group and permission bits: so does the replacement. Only
// root may give a file to another user (and a user only to a group of theirs): where the owner
// cannot be kept, the file is not replaced. Set-id bits are dropped, as a plain write by another
// user drops them.
void ReplacingFile::keepAttributes() {
    if (::fchown(fd_, existing_.st_uid, existing_.st_gid) != 0) {
        struct stat made {};
        if (::fstat(fd_, &made) != 0 || made.st_uid != existing_.st_uid ||
            made.st_gid != existing_.st_gid) {
            discard();
            raiseWriteError(QStringLiteral("所有者とグループを変えずに置き換えることができません"));
        }
    }
    if (::fchmod(fd_, existing_.st_mode & 0777) != 0) {
        const int error = errno;
        discard();
        raiseSystemError(error);
    }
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

// close reports the deferred write errors of some file systems (NFS, quotas): the file is put in
// place only after it. An unnamed temporary is held past its close through a path descriptor;
// where /proc is missing, it is linked before the close, through the descriptor itself.
void ReplacingFile::commit(int error) {
    const int fd = fd_;
    fd_ = -1;
    int held = -1;
    if (unnamed_ && error == 0) {
        held = ::open(descriptorPath(fd).data(), O_PATH | O_CLOEXEC);
    }
    const bool closeFirst = !unnamed_ || error != 0 || held >= 0;
    if (closeFirst && ::close(fd) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    if (error == 0) {
        if (!unnamed_) {
            if (::rename(pathTemporary_->constData(), path_->constData()) != 0) {
                error = errno;
            }
        } else {
            error = placeUnnamed(held >= 0 ? held : fd, held >= 0);
        }
    }
    if (!closeFirst) {
        ::close(fd);
    }
    if (held >= 0) {
        ::close(held);
    }
    if (error != 0) {
        if (!unnamed_) {
            ::unlink(pathTemporary_->constData());
        }
        raiseSystemError(error);
    }
}

int ReplacingFile::linkUnnamed(int fd, bool throughProc, const char* name) const {
    const int result = throughProc ? ::linkat(AT_FDCWD, descriptorPath(fd).data(), AT_FDCWD, name,
                                              AT_SYMLINK_FOLLOW)
                                   : ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
    return result == 0 ? 0 : errno;
}

// A new file is linked under its name at once. An existing one is replaced by a rename, which
// a link cannot do: the complete file gets the hidden name beside the target first, for as long
// as the rename takes.
int ReplacingFile::placeUnnamed(int fd, bool throughProc) {
    if (!replacing_) {
        const int error = linkUnnamed(fd, throughProc, path_->constData());
        // Made by someone else since prepare(): replaced, as the rename would replace it.
        if (error != EEXIST) {
            return error;
        }
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < kCreateAttempts && error == EEXIST; ++attempt) {
        fillSuffix(*pathTemporary_);
        error = linkUnnamed(fd, throughProc, pathTemporary_->constData());
    }
    if (error != 0) {
        return error;
    }
    if (::rename(pathTemporary_->constData(), path_->constData()) != 0) {
        error = errno;
        ::unlink(pathTemporary_->constData());
    }
    return error;
}

void ReplacingFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        if (!unnamed_) {
            ::unlink(pathTemporary_->constData());
        }
    }
}
