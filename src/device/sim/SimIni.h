#pragma once

#include "device/IniFile.h"
#include "device/IniTable.h"
#include "device/sim/SimSettings.h"

#include <QByteArrayView>
#include <QString>

// The simulated board's keys, ranges and defaults (docs/simulated-board.md is their reference
// for the operator, and a test holds the two together).
const IniTable<SimSettings>& simIniTable();

// The simulated board's settings from a parsed configuration file without its [Board] Backend
// key, as the board core hands it over; anything the table does not accept raises
// ZelError(ZelCode::kConfigMalformed, "line N: ...").
SimSettings bindSimIni(const IniDocument& document);

// Reads the simulated board's configuration from the bytes of a whole ini file, whose [Board]
// Backend, where it has one, must name the simulated board. Pure: no file, no
// locale, no global state.
SimSettings parseSimIni(QByteArrayView bytes);

// Reads the file at `path` and binds it; a file that cannot be opened or read raises
// ZelError(ZelCode::kConfigUnreadable, ...).
SimSettings loadSimIni(const QString& path);
