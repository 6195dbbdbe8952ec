#pragma once

#include "CliArguments.h"

// Exit codes of hld42-cli, as its --help and manual page give them.
namespace CliExit {
inline constexpr int kDone = 0;
inline constexpr int kFramesMissing = 1;
inline constexpr int kUsage = 2;
inline constexpr int kDevice = 3;
inline constexpr int kWrite = 4;
}  // namespace CliExit

// Without a rate from the cycle time, the default ring assumes a device this fast.
inline constexpr double kAssumedFrameRate = 100.0;
inline constexpr qint32 kMinRingFrames = 16;

// The frames of the default ring: about one second at `frameRate` (0: unknown, then
// kAssumedFrameRate), at least kMinRingFrames, and no more than `fitting` when that leaves
// at least kMinRingFrames.
qint32 defaultRingFrames(double frameRate, qint64 fitting);

// `hld42-cli record`: returns the exit code.
int runRecord(const CliCommand& command);
// `hld42-cli cameras`: returns the exit code.
int runCameras(const CliCommand& command);
