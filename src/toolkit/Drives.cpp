#include "toolkit/Drives.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace Drives {

QString normalizedPath(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return QDir::toNativeSeparators(clean);
}

QString decodeMountField(QByteArrayView field) {
    QByteArray bytes;
    bytes.reserve(field.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && isOctal(field.at(i + 1)) &&
            isOctal(field.at(i + 2)) && isOctal(field.at(i + 3))) {
            const int value = (field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 +
                              (field.at(i + 3) - '0');
            bytes.append(static_cast<char>(value));
            i += 3;
        } else {
            bytes.append(c);
        }
    }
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
    const bool isRoot = mountPoint == QLatin1String("/");
    if (type.isEmpty() || mountPoint.isEmpty() || !mountPoint.startsWith(QLatin1Char('/'))) {
        return false;
    }
    if (pseudo.contains(type)) {
        return false;
    }
    const auto under = [&](QLatin1String top) {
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
        const QList<QByteArray> fields = line.split(' ');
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
    drives.removeDuplicates();
    return drives;
}

}  // namespace Drives
