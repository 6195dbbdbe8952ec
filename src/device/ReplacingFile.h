#pragma once

#include <QByteArray>
#include <QString>

// A file written under a hidden temporary name beside its target (".<name>.XXXXXX", the X's
// new for every file) and renamed over the target once whole, so the target name only ever
// holds a complete file and a failed write leaves an existing target as it was. The new file
// gets the mode a normally created file gets (0666 less the umask, and the folder's default
// ACL).
//
// Constructing the first one makes the process ignore SIGXFSZ (unless a handler is already
// installed), so that a file-size limit fails the write with EFBIG instead of killing the tool.
class ReplacingFile {
  public:
    ReplacingFile();
    void setTarget(const QString& target);

    // The descriptor of a new temporary file, or -1 with errno set.
    int create();
    // Closes `fd` and renames the temporary over the target: 0, or the errno of the failure,
    // and then the temporary is gone. `error`, when not 0, is an earlier failure of the write:
    // the temporary is removed and `error` returned.
    int finish(int fd, int error);

  private:
    QByteArray target_;     // in the file system's encoding
    QByteArray temporary_;  // the X's are replaced by create()
};
