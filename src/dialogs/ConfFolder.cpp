/*
 * Chooses between two candidate paths, leaving every disk check to the caller's predicate.
 */
#include "dialogs/ConfFolder.h"

#include <QDir>

QString confFolderNearProgram(const QString& programFolder,
                              const std::function<bool(const QString&)>& isFolder) {
    const QString beside = QDir::cleanPath(programFolder + QStringLiteral("/Video_IniFiles"));
    if (isFolder(beside)) {
        return beside;
    }
    // cleanPath folds the ".." textually: /usr/bin gives /usr/share/hld42-capture/Video_IniFiles.
    const QString installed =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/hld42-capture/Video_IniFiles"));
    return isFolder(installed) ? installed : beside;
}
