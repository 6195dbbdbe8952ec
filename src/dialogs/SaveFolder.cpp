/*
 * Returns the first usable of three folders; the last, home, goes unchecked.
 */
#include "dialogs/SaveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString saveStartFolder(const QString& programFolder) {
    const QFileInfo program(programFolder);
    if (program.isDir() && program.isWritable()) {
        return programFolder;
    }
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // writableLocation may return an empty path or a folder not yet created.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) {
        return pictures;
    }
    return QDir::homePath();
}
