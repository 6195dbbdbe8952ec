#include "dialogs/ListCoupling.h"

#include "toolkit/Conversions.h"
#include "toolkit/DriveList.h"
#include "toolkit/Drives.h"
#include "toolkit/FolderList.h"

namespace ListCoupling {

void showDriveRoot(DriveList& drives, FolderList& folders,
                   const std::function<void(const RaisedError&)>& report) {
    try {
        folders.setPath(Drives::rootOfDrive(drives.drive()));
    } catch (const RaisedError& e) {
        report(e);
        try {
            drives.setDrive(drives.driveOfPath(folders.path()));
        } catch (const RaisedError&) {
            // No drive holds the folder shown: the list stays on the drive that failed.
        }
    }
}

QString joinFolderAndName(const QString& folder, const QString& name) {
    QString path = folder;
    if (!path.endsWith(Drives::separator())) {
        path += Drives::separator();
    }
    return path + name;
}

QString failureText(const RaisedError& failure) {
    return Conv::decimalText(failure.number()) + QStringLiteral(" : ") + failure.description();
}

}  // namespace ListCoupling
