#pragma once

#include "device/sim/SimSettings.h"

#include <QByteArrayView>
#include <QString>

namespace SimIni {
inline constexpr qsizetype kMaxFileBytes = 1 << 20;
inline constexpr qsizetype kMaxLineBytes = 4096;
}  // namespace SimIni

// Reads the simulated board's configuration from the bytes of an ini file. Pure: no file, no
// locale, no global state. Anything it does not accept raises
// ZelError(ZelCode::kConfigMalformed, "line N: ...").
SimSettings parseSimIni(QByteArrayView bytes);

// Reads the file at `path` and parses it; a file that cannot be opened or read raises
// ZelError(ZelCode::kConfigUnreadable, ...).
SimSettings loadSimIni(const QString& path);
