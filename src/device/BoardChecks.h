#pragma once

#include <QtGlobal>

// The checks and conversions both capture boards make in the same words, so that an operation
// fails alike whichever board is behind the capture control.
namespace board {
// A 64-bit count as the 32-bit value the capture control reports, held at the largest.
qint32 saturated(qint64 value);

void requireOpen(bool open);
void requireClosed(bool open);

// A memory being filled can neither be bound again nor unlocked.
void requireRebindable(bool filling);
void requireUnlockable(bool filling, qint32 handle);

// StartGrab: no run may be going on, and the count must suit the kind of run.
void requireIdle(bool running);
void checkFrameCount(qint32 frameCount, bool continuous);
// CompleteGrab: the run must have ended by itself.
void requireRunOver(bool running);
}  // namespace board
