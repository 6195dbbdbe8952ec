#pragma once

#include <QString>
#include <optional>

// The one unit whose code differs by operating system. The tool is built and tested on Linux
// (Debian 12) only; the Windows forms are kept in Platform.cpp, which no build here compiles
// for Windows.
//
// Besides what is declared here, Platform.cpp defines the parts of Drives.h that differ: the
// separator, the drive forms (normalizedDrive, rootOfDrive, driveOfPath), the machine's drives
// and the reading of a folder.
namespace Platform {

// The folder where the board's installer puts the sample configuration files when the system
// has a fixed one ("c:\VELM_ZEL\Video_IniFiles" on Windows); none on Linux, where the samples
// travel with the program.
std::optional<QString> installedConfFolder();

}  // namespace Platform
