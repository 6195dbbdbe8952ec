#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The machine's drives as the drive, folder and file lists see them, and the one place that
// reads folders from the operating system.
//
// On Linux a drive is a mounted file system and its root folder is its mount point ("/",
// "/home", "/mnt/data"); on Windows a drive is a letter ("c:") whose root is "c:\".
namespace Drives {

// Where a drive list reads the machine's drives from; systemDrives for the real machine, a
// fixed list in tests.
using Provider = std::function<QStringList()>;

// The separator between folder names in the paths the lists show: '/' or '\'.
QChar separator();

// The drives of the machine, sorted, each once.
QStringList systemDrives();

// The drive that holds the path: the longest drive that is the path or one of its ancestors.
// Empty when no drive holds it (a network path on Windows, a drive list without "/").
QString driveOfPath(const QString& path, const QStringList& drives);

// The root folder of a drive in the lists' path form: the mount point itself, or "c:\".
QString rootOfDrive(const QString& drive);

// The same drive written the way systemDrives() writes it: "c:\" and "C:" give "c:", "/mnt/x/"
// gives "/mnt/x".
QString normalizedDrive(const QString& drive);

// A path in the lists' form: absolute, cleaned of "." and "..", no trailing separator except
// on a root, native separators. An empty path stays empty.
QString normalizedPath(const QString& path);

// /proc/self/mounts, field by field. Blanks, tabs, newlines and backslashes inside a field are
// written as octal escapes (\040, \011, \012, \134).
QString decodeMountField(QByteArrayView field);

// False for the kernel's pseudo file systems (proc, sysfs, cgroup, ...), for everything mounted
// below /proc and /sys, and for overlay mounts other than "/" (container layers): none of them
// is a place where the operator keeps files.
bool isUserFileSystem(const QString& type, const QString& mountPoint);

// The mount points of a mount table in the text form of /proc/self/mounts that are drives:
// user file systems only, decoded, sorted, each once.
QStringList drivesFromMountTable(const QByteArray& table);

// One entry of a folder, symbolic links followed.
struct FolderEntry {
    QString name;
    bool isFolder = false;
    bool isFile = false;  // a regular file
    bool isHidden = false;

    bool operator==(const FolderEntry&) const = default;
};

// The entries of a folder, without "." and "..", in the order the system gives them. Raises
// RaisedError with the system's error number (errno) and its description when the folder
// cannot be opened or read.
QList<FolderEntry> readFolder(const QString& path);

}  // namespace Drives
