#pragma once

#include <sys/stat.h>
#include <sys/uio.h>
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// How the file writers put a file on disk: written whole into a temporary beside its target and
// put in its place once complete, so the target name only ever holds a complete file and a
// failed write leaves an existing target as it was. The temporary has no name while it is
// written (O_TMPFILE): a crash or a kill leaves nothing behind. Once complete it is linked under
// the target's name, or, over an existing target, under a hidden name (".<name>.XXXXXX", the X's
// new for every file) that is at once renamed over the target. On a file system without unnamed
// files the temporary is made under that hidden name from the start, as it always was.
//
// The replacement does nothing a plain write of the target could not: a symbolic link is
// followed and the file it leads to is replaced, the link stays; an existing target that is
// read-only (no write permission at all), that the user may not write, or that is not a regular
// file is refused and stays untouched; a replaced file keeps its permission bits and its owner and
// group. Where the file cannot keep them (another user's file, which only root may give back to
// its owner), the replacement is refused: the file is never handed to another owner, and a write
// in place would give up the untouched old file on failure. A new file gets the mode a normally
// created file gets (0666 less the umask, and the folder's default ACL).
//
// Failures raise ZelError: kNoFileName without a target name, kFileWrite naming the target and
// the system's reason (or the writer's own, through raiseWriteError).
//
// Constructing the first one makes the process ignore SIGXFSZ (unless a handler is already
// installed), so that a file-size limit fails the write with EFBIG instead of killing the tool.
class ReplacingFile {
  public:
    ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    void setTarget(const QString& target);
    const QString& target() const { return name_; }

    // Finds the file a plain write of the target would write and refuses what such a write
    // could not change. Nothing is created yet.
    void prepare();
    // Creates the temporary beside the file prepare() found, with the attributes of the file it
    // replaces, and returns its descriptor, which stays open until commit() or discard().
    int create();
    int fd() const { return fd_; }
    // Write to the temporary: 0, or the errno of the failure. write hands the `count` non-empty
    // pieces at `pieces` to the kernel as they lie, as many per call as the system takes (the
    // pieces are used up on the way). writeCopied copies `size` bytes through a kept buffer
    // of a few MiB first: for a large block in memory the cache does not hold, the kernel's
    // own copy from it measured at half the speed of the user-space copy and a write from the
    // cache.
    int write(iovec* pieces, size_t count);
    int writeCopied(const void* bytes, size_t size);
    // Closes the temporary and renames it over the file; `error`, when not 0, is the errno of a
    // failed write of it. On any failure the temporary is removed and kFileWrite raised.
    void commit(int error);
    // Closes and removes the temporary, if there is one: the way out of a write that failed.
    void discard() noexcept;

    // Drops the first `written` bytes from the `count` pieces at `pieces`, as a short writev
    // leaves them: whole pieces are passed over, a piece written in part is shortened.
    static void skipWritten(iovec*& pieces, size_t& count, size_t written);

    // False makes every temporary a named one, as on a file system without unnamed files; for
    // the tests of that path. True by default.
    static void setUnnamedTemporaries(bool allowed);

    [[noreturn]] void raiseWriteError(const QString& reason) const;
    [[noreturn]] void raiseSystemError(int error) const;

  private:
    // Finds the file at the end of the target's symbolic links, and whether it exists.
    void followLinks();
    // What the link `link` points to, relative to the link's folder where it is relative.
    QByteArray linkTarget(const QByteArray& link) const;
    // Refuses a file that a plain write could not change.
    void checkReplaceable() const;
    // Opens the unnamed temporary in the folder of path_; false where the file system has none.
    bool openUnnamed();
    void openNamed();
    // Gives the replaced file's owner, group and permission bits to the temporary.
    void keepAttributes();
    // Puts the complete unnamed temporary under path_: 0, or the errno of the failure.
    // `fd` is the temporary's, or a path descriptor of it (throughProc: linked through /proc).
    int placeUnnamed(int fd, bool throughProc);
    int linkUnnamed(int fd, bool throughProc, const char* name) const;

    QString name_;
    QByteArray target_;                        // name_ in the file system's encoding
    QByteArray temporary_;                     // beside target_; the X's are replaced by create()
    QByteArray linkedTarget_;                  // where the links from target_ lead, when it is one
    QByteArray linkedTemporary_;               // the temporary beside linkedTarget_
    const QByteArray* path_ = &target_;        // the file this write replaces
    QByteArray* pathTemporary_ = &temporary_;  // and its temporary
    bool replacing_ = false;                   // path_ exists, as `existing_` describes
    struct stat existing_ {};
    int fd_ = -1;
    bool unnamed_ = false;             // fd_ is an unnamed temporary
    std::vector<std::uint8_t> chunk_;  // for writeCopied
};
