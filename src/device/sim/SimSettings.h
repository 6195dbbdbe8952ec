#pragma once

#include "device/BoardSettings.h"
#include "device/ErrorCodes.h"
#include "device/FrameImage.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

// What the simulated board reads from its video configuration file. Every member starts at the
// value a missing key takes, so that a board that has read no file has the defaults of the
// reader's table (simIniTable(), checked against these).

enum class PatternKind { Gradient, Bars, Checker };

// What the camera answers to a command that neither a Reply line nor the built-in set knows.
enum class SerialDefault { Echo, None, Fixed };

struct SerialSettings {
    SerialDefault unknownCommand = SerialDefault::Echo;
    QString fixedReply = QStringLiteral("NG");
    // Reply.<command>=<text>, in file order; commands compare without regard to case.
    std::vector<std::pair<QString, QString>> replies;
    bool operator==(const SerialSettings&) const = default;
};

// Fault switches: each one makes a failure path reachable by hand. Unset means "never".
struct SimFaults {
    std::optional<qint32> openError;
    std::optional<qint32> lockRefused;
    std::optional<qint32> frameCountRefused;
    std::optional<qint32> stopGrabFails;
    std::optional<qint32> serialError;
    // Frame GrabFailAfter of every run fails (that many frames complete first).
    std::optional<qint32> grabFailAfter;
    qint32 grabFailCode = ZelCode::kGrabFailed;
    // Failed attempts of that frame in a row; 0 = the camera never delivers again.
    qint32 grabFailAttempts = 0;
    // Every LoseEvery-th frame of the camera never reaches the board (its number is skipped),
    // every SpoilEvery-th arrives incomplete; 0 = none.
    qint32 loseEvery = 0;
    qint32 spoilEvery = 0;
    // In trigger modes 2 and 3 no pulse ever comes.
    bool noTrigger = false;
    // The camera stops answering after LostAfter frames of a run, until the board is opened
    // again.
    std::optional<qint32> lostAfter;
    bool operator==(const SimFaults&) const = default;
};

namespace SimLimits {
inline constexpr qint32 kMaxSide = 16384;
inline constexpr qint32 kMaxBoardType = 65535;
inline constexpr qint32 kMaxExposure = 10000;
inline constexpr qint32 kMaxSpeed = 4096;
inline constexpr qint32 kMaxFailAttempts = 1000000;
inline constexpr qint32 kMaxEvery = 1000000;
// The exposure at which the test pattern has its nominal brightness.
inline constexpr qint32 kUnitExposure = 1000;
}  // namespace SimLimits

struct SimSettings {
    qint32 boardType = 10;
    FrameFormat format{640, 480, PixelFormat::Mono8};
    double framePeriodMs = 33.3;
    qint32 triggerMode = 0;
    double externalPeriodMs = 200.0;
    qint32 externalBurst = 5;
    qint32 exposure = 1000;
    qint32 retryMode = 0;
    qint32 triggerWaitMs = 10000;
    // Mode 1: the internal trigger fires every cycleTime ms (when above 0); mode 0: it follows
    // the frame period.
    qint32 cycleTimeMode = 1;
    double cycleTime = 100.0;
    PatternKind patternKind = PatternKind::Gradient;
    qint32 patternSpeed = 4;
    SerialSettings serial;
    SimFaults faults;
    bool operator==(const SimSettings&) const = default;
};
