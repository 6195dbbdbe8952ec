#pragma once

#include "device/IniTable.h"

#include <QString>
#include <QStringList>
#include <vector>

// A backend's key table beside the table of keys in its reference under docs/, both written as
// "[Section] Key | type and range | default", one row per key, so that a test can compare the
// two lists and neither can change alone.

// The rows of the first table after the line `heading` ("### Keys") of the Markdown file at
// `path`; a row whose section cell is empty belongs to the section above it. The test fails when
// the file or the heading is missing or a row is not five cells wide.
QStringList documentedKeys(const QString& path, const QString& heading);

// The same rows as the reference writes them for `rules`, in the table's order.
QStringList tableKeys(const std::vector<IniRule>& rules);
