#pragma once

#include "toolkit/RaisedError.h"

#include <QString>
#include <functional>

class DriveList;
class FolderList;

// What the two file dialogs share in the coupling of their lists.
namespace ListCoupling {

// The drive change: the folder list goes to the root of the chosen drive. When that fails, the
// failure is reported and the drive list goes back to the drive of the folder still shown; that
// change runs the drive change once more, which puts the folder list at that drive's root.
void showDriveRoot(DriveList& drives, FolderList& folders,
                   const std::function<void(const RaisedError&)>& report);

// A folder and a file name joined by the platform's separator, with no second separator after
// a folder that already ends in one (a drive's root).
QString joinFolderAndName(const QString& folder, const QString& name);

}  // namespace ListCoupling
