/*
 * Supplies the drive and folder functions that depend on the operating system, with one set for
 * Windows and one for the other systems, chosen by the preprocessor. Both sets bring drives and
 * paths into a normal form before matching them, and both report an unreadable folder by throwing
 * RaisedError with an errno number. Callers see the same declarations either way, so a change of
 * behaviour in one set usually needs its counterpart in the other.
 */
#include "toolkit/Platform.h"

#include "toolkit/Drives.h"
#include "toolkit/RaisedError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <cstring>

// Windows: a drive is a letter ("c:") whose root is "c:\", paths use '\'.

namespace {

// strerror answers in the local 8-bit encoding, hence the conversion.
RaisedError systemError(int number) {
    return RaisedError(number, QString::fromLocal8Bit(std::strerror(number)));
}

}  // namespace

std::optional<QString> Platform::installedConfFolder() {
    return QStringLiteral("c:\\VELM_ZEL\\Video_IniFiles");
}

namespace Drives {

QChar separator() {
    return QLatin1Char('\\');
}

// "C:\data" becomes "c:"; a name without a drive letter is only cleaned. The lower case lets the
// same drive compare equal however it was typed.
QString normalizedDrive(const QString& drive) {
    if (drive.isEmpty()) {
        return drive;
    }
    if (drive.size() >= 2 && drive.at(1) == QLatin1Char(':')) {
        return drive.left(1).toLower() + QLatin1Char(':');
    }
    return QDir::toNativeSeparators(QDir::cleanPath(drive));
}

// The backslash matters: on Windows "c:" alone means the current folder of that drive, not its
// root.
QString rootOfDrive(const QString& drive) {
    const QString d = normalizedDrive(drive);
    if (d.size() == 2 && d.at(1) == QLatin1Char(':')) {
        return d + QLatin1Char('\\');
    }
    return d;
}

// The letter in the path already names the drive, so the list is not needed. A path without a
// letter, such as a network share, gives an empty string.
QString driveOfPath(const QString& path, const QStringList& drives) {
    Q_UNUSED(drives);
    const QString p = normalizedPath(path);
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':')) {
        return p.left(1).toLower() + QLatin1Char(':');
    }
    return QString();
}

QStringList systemDrives() {
    QStringList drives;
    for (const QFileInfo& root : QDir::drives()) {
        drives.append(normalizedDrive(root.path()));
    }
    drives.sort();
    drives.removeDuplicates();
    return drives;
}

QList<FolderEntry> readFolder(const QString& path) {
    QList<FolderEntry> entries;
    const QFileInfo info(path);
    // The checks run from missing to not a folder to not readable, so the number thrown names the
    // first cause that applies.
    if (path.isEmpty() || !info.exists()) {
        throw systemError(ENOENT);
    }
    if (!info.isDir()) {
        throw systemError(ENOTDIR);
    }
    const QDir dir(path);
    if (!dir.isReadable()) {
        throw systemError(EACCES);
    }
    // Hidden and system entries are read too; leaving them out is up to the caller, who gets the
    // isHidden flag.
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : dir.entryInfoList(filter, QDir::NoSort)) {
        entries.append(
            {entry.fileName(), entry.isDir(), entry.isFile(), entry.isHidden() && !entry.isRoot()});
    }
    return entries;
}

}  // namespace Drives

#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

// Linux: a drive is a mounted file system and its root folder is its mount point ("/",
// "/home", "/mnt/data"); paths use '/'.

namespace {

RaisedError systemError(int number) {
    return RaisedError(number, qt_error_string(number));
}

}  // namespace

std::optional<QString> Platform::installedConfFolder() {
    return std::nullopt;
}

namespace Drives {

QChar separator() {
    return QLatin1Char('/');
}

// Cleaning drops a trailing slash, so "/mnt/data/" becomes "/mnt/data", while "/" stays.
QString normalizedDrive(const QString& drive) {
    if (drive.isEmpty()) {
        return drive;
    }
    return QDir::toNativeSeparators(QDir::cleanPath(drive));
}

QString rootOfDrive(const QString& drive) {
    return normalizedDrive(drive);
}

// The longest mount point that holds the path wins: with "/" and "/home", "/home/x" gives "/home"
// and "/etc" gives "/". When none holds it, the result is empty.
QString driveOfPath(const QString& path, const QStringList& drives) {
    const QString p = normalizedPath(path);
    QString best;
    bool found = false;
    for (const QString& candidate : drives) {
        const QString d = normalizedDrive(candidate);
        if (d.isEmpty()) {
            continue;
        }
        // "/mnt/data" holds "/mnt/data/x" but not "/mnt/database": the match ends on a
        // folder boundary.
        const bool holds = d == QLatin1String("/") || p == d || p.startsWith(d + QLatin1Char('/'));
        if (holds && (!found || d.size() > best.size())) {
            best = d;
            found = true;
        }
    }
    return best;
}

QStringList systemDrives() {
    // /proc files report a size of 0, so read them to the end rather than by size.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    // Without a mount table the root is still offered as the only drive.
    if (!mounts.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("/")};
    }
    QStringList drives = drivesFromMountTable(mounts.readAll());
    // Containers bind single files such as /etc/hosts; only folders can be drives.
    drives.erase(std::remove_if(drives.begin(), drives.end(),
                                [](const QString& d) { return !QFileInfo(d).isDir(); }),
                 drives.end());
    // Every path has a drive, whatever the table says about "/".
    if (!drives.contains(QStringLiteral("/"))) {
        drives.prepend(QStringLiteral("/"));
    }
    return drives;
}

QList<FolderEntry> readFolder(const QString& path) {
    QList<FolderEntry> entries;
    const QByteArray native = QFile::encodeName(path);
    // The pointer closes the folder on every way out, the throws below included.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.constData()), &::closedir);
    if (!dir) {
        throw systemError(errno);
    }
    const int fd = ::dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call because the loop body may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                // An error halfway discards the entries read so far, so a caller never takes a
                // partial list for a whole one.
                throw systemError(errno);
            }
            break;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; names such as ".config" or "..x" go on and count as hidden.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        FolderEntry item;
        item.name = QFile::decodeName(name);
        item.isHidden = name[0] == '.';
        // The type from the folder entry spares a stat call for plain files and folders. Pipes,
        // sockets and devices set neither flag.
        if (entry->d_type == DT_DIR) {
            item.isFolder = true;
        } else if (entry->d_type == DT_REG) {
            item.isFile = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // Links count as what they point to; a dangling link is neither.
            struct stat st {};
            // The name is resolved relative to the open folder, and the flag 0 makes the call
            // follow links.
            if (::fstatat(fd, name, &st, 0) == 0) {
                item.isFolder = S_ISDIR(st.st_mode);
                item.isFile = S_ISREG(st.st_mode);
            }
        }
        entries.append(std::move(item));
    }
    return entries;
}

}  // namespace Drives

#endif
