#pragma once

#include "device/BoardCore.h"
#include "device/genicam/GenicamBackend.h"

// The board core with the camera backend as its only backend: the capture control of a test
// or a benchmark that opens a camera from settings in hand.
class GenicamBoard : public BoardCore {
  public:
    GenicamBoard() : BoardCore({GenicamBackend::info()}) {}

    // Open with `settings` in place of those of the configuration file.
    void openWith(const GenicamSettings& settings) {
        openDirectly(GenicamBackend::kName,
                     [&](CaptureBackend& backend) { return camera(backend).openWith(settings); });
    }
    GenicamBackend& backend() { return camera(backendNamed(GenicamBackend::kName)); }
    // The open camera; null when closed.
    ArvCamera* camera() { return backend().camera(); }
    // The settings of the file (or openWith), as the camera backend read them.
    const GenicamSettings& settings() { return backend().settings(); }

  private:
    static GenicamBackend& camera(CaptureBackend& backend) {
        return static_cast<GenicamBackend&>(backend);
    }
};
