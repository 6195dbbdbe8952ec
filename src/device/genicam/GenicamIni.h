#pragma once

#include "device/IniFile.h"
#include "device/IniTable.h"
#include "device/genicam/GenicamSettings.h"

#include <QByteArrayView>
#include <QString>

// The camera backend's keys, ranges and defaults (docs/camera-backend.md is their reference
// for the operator, and a test holds the two together).
const IniTable<GenicamSettings>& genicamIniTable();

// The camera backend's settings from a parsed configuration file without its [Board] Backend
// key, as the board core hands it over, as strictly as the simulated
// board's: anything the table does not accept, and a file that names no camera, raises
// ZelError(ZelCode::kConfigMalformed, ...).
GenicamSettings bindGenicamIni(const IniDocument& document);

// The same from the bytes of a whole ini file, whose [Board] Backend must name the camera
// backend. Pure: no file, no locale, no global state.
GenicamSettings parseGenicamIni(QByteArrayView bytes);

// Reads the file at `path` and binds it; a file that cannot be opened or read raises
// ZelError(ZelCode::kConfigUnreadable, ...).
GenicamSettings loadGenicamIni(const QString& path);
