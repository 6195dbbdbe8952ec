#pragma once

#include <QtGlobal>

// The 16-bit Boolean of the window's state and the slot table: True is -1, False is 0, and any
// nonzero value counts as True when read.
using Flag = qint16;
inline constexpr Flag kTrue = -1;
inline constexpr Flag kFalse = 0;
