#pragma once

#include "device/CaptureBackend.h"
#include "device/genicam/GenicamObject.h"

#include <QString>
#include <QtGlobal>

// The serial link of a GenICam camera, which has none: a console over its features.
//   Name?        reads a feature:        "DeviceModelName?" -> "Fake"
//   Name=Value   writes one:             "ExposureTimeAbs=3000" -> "OK"
//   Name!        executes a command:     "TriggerSoftware!" -> "OK"
//   Stream.Frames?, Stream.Incomplete?, Stream.FrameRate?   the backend's stream counters
// A name or value the camera refuses is an answer ("NG [Width] Value '999999' greater than
// allowed maximum '2048'"), not a device error; only a failing link raises.
namespace genicam {

QString consoleAnswer(ArvCamera* camera, const QString& line, const RunTotals& counters);

}  // namespace genicam
