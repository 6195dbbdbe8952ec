#pragma once

#include "device/ZelError.h"
#include "device/genicam/GenicamObject.h"

// Aravis's failures in the tool's terms. Every description names the operation first and then
// gives Aravis's own message: "Open: Device 'NoSuchCamera' not found".
namespace genicam {

// The tool's code for a GError of Aravis (device, GenICam or stream errors).
qint32 codeFor(const GError& error);

// Raises the ZelError for `error` when it is set, freeing it either way.
void raiseIfFailed(const char* operation, GError*& error);

// Whether a GError is the camera refusing a name or a value (a GenICam error, or a feature
// the camera lacks) rather than the link to it failing.
bool isRefusal(const GError& error);

// A buffer status of Aravis by name ("missing packets", "timeout", ...).
QString bufferStatusText(int status);

}  // namespace genicam
