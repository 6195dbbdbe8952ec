#pragma once

#include "device/genicam/GenicamObject.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// The tool's trigger modes on GenICam features:
//   0 free run: every TriggerSelector entry off, AcquisitionMode Continuous;
//   1 internal at the cycle time: as 0, with AcquisitionFrameRate = 1000 / cycle ms;
//   2 one frame per pulse: FrameStart on, from the configured line, on its rising edge;
//   3 bursts: FrameBurstStart on, AcquisitionBurstFrameCount frames per pulse.
namespace genicam {

struct TriggerSetup {
    qint32 mode = 0;
    QString source;                   // the line of modes 2 and 3
    qint32 burstFrames = 1;           // mode 3
    std::optional<double> frameRate;  // mode 1 with a cycle time; otherwise the camera's own
    // The camera's own rate, found at open: written back without a cycle time on a camera that
    // cannot switch its rate off (no AcquisitionFrameRateEnable).
    std::optional<double> freeRunRate;
    bool operator==(const TriggerSetup&) const = default;
};

// Raises ZelError(kFeatureMissing) naming what the camera lacks for `mode`.
void checkTriggerMode(ArvCamera* camera, qint32 mode, const QString& source);

// Raises ZelError(kBadArgument) when `frameRate` lies outside the camera's bounds.
void checkFrameRate(ArvCamera* camera, double frameRate);

// Writes the features of `setup`; `operation` names the caller in a failure.
void applyTrigger(ArvCamera* camera, const TriggerSetup& setup, const char* operation);

}  // namespace genicam
