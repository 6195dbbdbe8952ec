#pragma once

#include "device/arv/ArvSettings.h"

#include <QByteArrayView>
#include <QString>

// Reads the camera backend's configuration from the bytes of an ini file, as strictly as the
// simulated board's reader: anything it does not accept raises
// ZelError(ZelCode::kConfigMalformed, "line N: ...").
ArvSettings parseArvIni(QByteArrayView bytes);

// Reads the file at `path` and parses it; a file that cannot be opened or read raises
// ZelError(ZelCode::kConfigUnreadable, ...).
ArvSettings loadArvIni(const QString& path);
