/*
 * Keeps a folder list in step with its drive list, and builds the path of a chosen file.
 */
#include "dialogs/ListCoupling.h"

#include "toolkit/DriveList.h"
#include "toolkit/Drives.h"
#include "toolkit/Failure.h"
#include "toolkit/FolderList.h"

namespace ListCoupling {

void showDriveRoot(DriveList& drives, FolderList& folders,
                   const std::function<void(const RaisedError&)>& report) {
    // The way back relies on folders.path() still naming the old folder after a failure.
    endOnFailure([&] { folders.setPath(Drives::rootOfDrive(drives.drive())); },
                 [&](const RaisedError& failure) {
                     report(failure);
                     // No drive holds the folder shown: the list stays on the drive that failed.
                     ignoreFailure([&] { drives.setDrive(drives.driveOfPath(folders.path())); });
                 });
}

QString joinFolderAndName(const QString& folder, const QString& name) {
    QString path = folder;
    // With "/" as separator, "/" and "a.ini" give "/a.ini"; an empty folder gives the same.
    if (!path.endsWith(Drives::separator())) {
        path += Drives::separator();
    }
    return path + name;
}

}  // namespace ListCoupling
