/*
 * Turns the system's mount table or drive letters into a sorted list of drives, finds the drive
 * holding a path, and reads folders. Drives and paths are compared as text, so both sides are
 * first brought to one spelling by normalizedDrive() and normalizedPath(). On Linux the table
 * passes through decoding, then the file system filter, then a check that each mount point is a
 * folder. Folder reading stands apart from this and reports failures by raising, whereas an
 * unreadable mount table falls back to "/".
 */
#include "toolkit/Drives.h"

#include "toolkit/RaisedError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <memory>

#ifdef Q_OS_WIN
#include <cstring>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace Drives {

namespace {

RaisedError systemError(int number) {
#ifdef Q_OS_WIN
    // qt_error_string() reads its number as a Windows error code there, so an errno value needs
    // strerror() for its text.
    return RaisedError(number, QString::fromLocal8Bit(std::strerror(number)));
#else
    return RaisedError(number, qt_error_string(number));
#endif
}

}  // namespace

QChar separator() {
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QString normalizedPath(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    // The cleaning works on the text alone: with "/home" as current folder, "a/../b" gives
    // "/home/b", and symbolic links are not resolved.
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return QDir::toNativeSeparators(clean);
}

QString normalizedDrive(const QString& drive) {
    if (drive.isEmpty()) {
        return drive;
    }
#ifdef Q_OS_WIN
    if (drive.size() >= 2 && drive.at(1) == QLatin1Char(':')) {
        // Whatever follows the colon is dropped, so "C:\work" also gives "c:".
        return drive.left(1).toLower() + QLatin1Char(':');
    }
#endif
    return QDir::toNativeSeparators(QDir::cleanPath(drive));
}

QString rootOfDrive(const QString& drive) {
    const QString d = normalizedDrive(drive);
#ifdef Q_OS_WIN
    if (d.size() == 2 && d.at(1) == QLatin1Char(':')) {
        // On Windows a bare "c:" means the current folder of that drive, so the root needs its
        // backslash.
        return d + QLatin1Char('\\');
    }
#endif
    return d;
}

QString driveOfPath(const QString& path, const QStringList& drives) {
    const QString p = normalizedPath(path);
#ifdef Q_OS_WIN
    Q_UNUSED(drives);
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':')) {
        return p.left(1).toLower() + QLatin1Char(':');
    }
    return QString();
#else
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
        // The longest holder wins in whatever order the drives come: for "/mnt/data/x",
        // "/mnt/data" with 9 characters beats "/" with 1. The root has its own test above because
        // adding a slash to it gives "//", which starts no cleaned path.
        if (holds && (!found || d.size() > best.size())) {
            best = d;
            found = true;
        }
    }
    return best;
#endif
}

QString decodeMountField(QByteArrayView field) {
    QByteArray bytes;
    bytes.reserve(field.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // All three octal digits must be present; a backslash without them is copied as an
        // ordinary character.
        if (c == '\\' && i + 3 < field.size() && isOctal(field.at(i + 1)) &&
            isOctal(field.at(i + 2)) && isOctal(field.at(i + 3))) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            const int value = (field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 +
                              (field.at(i + 3) - '0');
            bytes.append(static_cast<char>(value));
            i += 3;
        } else {
            bytes.append(c);
        }
    }
    // Decoding waits until all bytes are together, since a character may take several bytes and
    // each could come from its own escape.
    return QFile::decodeName(bytes);
}

bool isUserFileSystem(const QString& type, const QString& mountPoint) {
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("devpts"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("mqueue"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("securityfs"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("autofs"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("configfs"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("nsfs"),
        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("selinuxfs"),
        QStringLiteral("nfsd"),
        QStringLiteral("fuse.portal"),
        // The kernel's early root; the real "/" is mounted over it and listed as well.
        QStringLiteral("rootfs"),
    };
    // The root is exempt from the image rule below, because a container's own "/" can be an
    // overlay mount.
    const bool isRoot = mountPoint == QLatin1String("/");
    if (type.isEmpty() || mountPoint.isEmpty() || !mountPoint.startsWith(QLatin1Char('/'))) {
        return false;
    }
    if (pseudo.contains(type)) {
        return false;
    }
    const auto under = [&](QLatin1String top) {
        // The added slash keeps the match on a folder boundary: "/sys/fs" is under "/sys",
        // "/system" is not.
        return mountPoint == top || mountPoint.startsWith(top + QLatin1Char('/'));
    };
    if (under(QLatin1String("/proc")) || under(QLatin1String("/sys"))) {
        return false;
    }
    // Container layers and snap packages are images of read-only files, not storage.
    if ((type == QLatin1String("overlay") || type == QLatin1String("squashfs")) && !isRoot) {
        return false;
    }
    return true;
}

QStringList drivesFromMountTable(const QByteArray& table) {
    QStringList drives;
    for (const QByteArray& line : table.split('\n')) {
        // Splitting at single blanks is sound because a blank inside a field is still an escape
        // here; decoding first would break such mount points apart.
        const QList<QByteArray> fields = line.split(' ');
        // The piece after the table's final newline is empty and gives one field, so it ends here.
        if (fields.size() < 3) {
            continue;
        }
        const QString mountPoint = decodeMountField(fields.at(1));
        const QString type = decodeMountField(fields.at(2));
        if (isUserFileSystem(type, mountPoint)) {
            drives.append(QDir::cleanPath(mountPoint));
        }
    }
    drives.sort();
    // Several file systems mounted on the same folder have a line each, but make one drive.
    drives.removeDuplicates();
    return drives;
}

QStringList systemDrives() {
#ifdef Q_OS_WIN
    QStringList drives;
    for (const QFileInfo& root : QDir::drives()) {
        drives.append(normalizedDrive(root.path()));
    }
    drives.sort();
    drives.removeDuplicates();
    return drives;
#else
    // /proc files report a size of 0, so read them to the end rather than by size.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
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
        // Putting "/" in front keeps the list sorted, since every other entry begins with "/" and
        // is longer.
        drives.prepend(QStringLiteral("/"));
    }
    return drives;
#endif
}

QList<FolderEntry> readFolder(const QString& path) {
    QList<FolderEntry> entries;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    // The Qt calls give no error number, so the cases are tested one by one and matched to the
    // errno values that the other branch gets from the system.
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
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : dir.entryInfoList(filter, QDir::NoSort)) {
        entries.append(
            {entry.fileName(), entry.isDir(), entry.isFile(), entry.isHidden() && !entry.isRoot()});
    }
#else
    const QByteArray native = QFile::encodeName(path);
    // The pointer closes the folder on every way out, including the exceptions raised in the loop.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.constData()), &::closedir);
    if (!dir) {
        throw systemError(errno);
    }
    const int fd = ::dirfd(dir.get());
    for (;;) {
        // readdir() returns null both at the end and on failure and leaves errno alone at the end.
        // A value left by an earlier fstatat() would turn a normal end into a failure.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                throw systemError(errno);
            }
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        FolderEntry item;
        item.name = QFile::decodeName(name);
        item.isHidden = name[0] == '.';
        // The type delivered with the entry spares a stat call for plain folders and files.
        // DT_UNKNOWN comes from file systems that do not supply it; sockets, devices and pipes
        // stay neither folder nor file.
        if (entry->d_type == DT_DIR) {
            item.isFolder = true;
        } else if (entry->d_type == DT_REG) {
            item.isFile = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // Links count as what they point to; a dangling link is neither.
            struct stat st {};
            // The name is looked up relative to the open folder, and flags of 0 follow links. If
            // the call fails, the entry is still listed with both flags false.
            if (::fstatat(fd, name, &st, 0) == 0) {
                item.isFolder = S_ISDIR(st.st_mode);
                item.isFile = S_ISREG(st.st_mode);
            }
        }
        entries.append(std::move(item));
    }
#endif
    return entries;
}

}  // namespace Drives
