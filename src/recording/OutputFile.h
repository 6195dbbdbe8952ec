#pragma once

#include <sys/uio.h>
#include <QString>
#include <atomic>
#include <cstdint>

// One file a recording writes, at offsets of its own choosing. Made with direct I/O where the
// file system takes it (the writes then go from the caller's buffers to the disk, past the page
// cache) and with buffered writes where it does not (tmpfs, some network file systems).
//
// Every failure raises RecordingFailure with the path and the system's reason.
class OutputFile {
  public:
    // Creates `path`; refuses one that exists unless `overwrite`, which empties it.
    // `direct`: ask for direct I/O, and take buffered writes where it is refused.
    OutputFile(const QString& path, bool overwrite, bool direct);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const QString& path() const { return path_; }
    bool isDirect() const { return direct_.load(); }

    // Writes all of `parts` at `offset`, going on after a short write; falls back to buffered
    // writes where a direct write is refused for its alignment.
    void writeAt(const iovec* parts, int count, std::uint64_t offset);
    void writeAt(const void* data, std::uint64_t bytes, std::uint64_t offset);
    // Makes what was written durable (the data and the size, not the times).
    void sync();
    // Sets the size: drops what lies beyond `bytes`.
    void truncate(std::uint64_t bytes);
    // Takes the blocks of [offset, offset + bytes) now, without changing the size, so that a
    // later write there cannot fail for want of space. False where the file system cannot.
    bool reserve(std::uint64_t offset, std::uint64_t bytes);

    // Closes the file; nothing may be written after.
    void close();

    // "<path>: <the system's reason for errno `error`>".
    [[noreturn]] void fail(int error) const;

  private:
    QString path_;
    int fd_ = -1;
    std::atomic<bool> direct_{false};  // the writer and the keeper write at once
};

// Whether a file or anything else is at `path` (a dangling symbolic link counts).
bool pathExists(const QString& path);
