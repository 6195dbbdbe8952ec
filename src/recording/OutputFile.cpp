#include "recording/OutputFile.h"

#include "recording/Recorder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
bool inMemory(int fd) {
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}
}  // namespace

OutputFile::OutputFile(const QString& path, bool overwrite, bool direct) : path_(path) {
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    fd_ = ::open(name.constData(), flags, 0644);
    if (fd_ < 0) {
        fail(errno);
    }
    // Asked for after the open: an open with O_DIRECT that the file system refuses may already
    // have made the file, which a second O_EXCL open would then refuse. Not on a file system in
    // memory, which has no disk to go past: there direct I/O only adds to the copy.
    if (direct && !inMemory(fd_)) {
        const int status = ::fcntl(fd_, F_GETFL);
        direct_.store(status >= 0 && ::fcntl(fd_, F_SETFL, status | O_DIRECT) == 0);
    }
}

OutputFile::~OutputFile() {
    close();
}

void OutputFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void OutputFile::fail(int error) const {
    throw RecordingFailure(
        (path_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)))
            .toStdString());
}

void OutputFile::writeAt(const iovec* parts, int count, std::uint64_t offset) {
    // Short writes are rare (a signal, a nearly full disk): only then is the list copied.
    std::vector<iovec> rest;
    while (count > 0) {
        const ssize_t done = ::pwritev(fd_, parts, count, off_t(offset));
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A file system that takes the flag but wants another alignment: buffered from now.
            if (errno == EINVAL && direct_.exchange(false)) {
                const int status = ::fcntl(fd_, F_GETFL);
                if (status >= 0 && ::fcntl(fd_, F_SETFL, status & ~O_DIRECT) == 0) {
                    continue;
                }
            }
            fail(errno);
        }
        if (done == 0) {
            fail(ENOSPC);
        }
        offset += std::uint64_t(done);
        size_t left = size_t(done);
        while (count > 0 && left >= parts[0].iov_len) {
            left -= parts[0].iov_len;
            ++parts;
            --count;
        }
        if (count > 0 && left > 0) {
            rest.assign(parts, parts + count);
            rest[0].iov_base = static_cast<char*>(rest[0].iov_base) + left;
            rest[0].iov_len -= left;
            parts = rest.data();
        }
    }
}

void OutputFile::writeAt(const void* data, std::uint64_t bytes, std::uint64_t offset) {
    const iovec part{const_cast<void*>(data), size_t(bytes)};
    writeAt(&part, 1, offset);
}

void OutputFile::sync() {
    if (::fdatasync(fd_) != 0) {
        fail(errno);
    }
}

void OutputFile::truncate(std::uint64_t bytes) {
    if (::ftruncate(fd_, off_t(bytes)) != 0) {
        fail(errno);
    }
}

bool OutputFile::reserve(std::uint64_t offset, std::uint64_t bytes) {
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(bytes)) == 0) {
        return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        return false;
    }
    fail(errno);
}

bool pathExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}
