#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>

// A tmpfs of `size` (mount's notation: "64k") for a full disk, in a mount namespace the process
// makes its own (and stays in), so nothing outside sees it. path() is empty where no namespace
// or mount can be had (without root, in a sandbox that forbids it): the test skips then.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const char* size) {
        const QByteArray at = QFile::encodeName(dir_.path());
        const QByteArray options = QByteArray("size=") + size;
        if (dir_.isValid() && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("hld-small", at.constData(), "tmpfs", 0, options.constData()) == 0) {
            path_ = dir_.path();
        }
    }
    ~SmallFileSystem() {
        if (!path_.isEmpty()) {
            ::umount(QFile::encodeName(path_).constData());
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const QString& path() const { return path_; }

  private:
    QTemporaryDir dir_;
    QString path_;
};
