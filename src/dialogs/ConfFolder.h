#pragma once

#include <QString>
#include <functional>

// Where the configuration dialog starts when the samples travel with the program: the folder
// `Video_IniFiles` beside the executable (a build folder), else the samples installed under the
// executable's prefix (`<prefix>/bin/../share/hld42-capture/Video_IniFiles`, so any install
// prefix works). When neither is a folder, the one beside the executable: the dialog finds it
// missing and stays in the current folder. `isFolder` tells whether a path is a folder.
QString confFolderNearProgram(const QString& programFolder,
                              const std::function<bool(const QString&)>& isFolder);
