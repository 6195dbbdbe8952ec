#pragma once

#include "device/BoardCore.h"
#include "device/arv/ArvBackend.h"

// The board core with the camera backend as its only backend: the capture control of a test
// or a benchmark that opens a camera from settings in hand.
class ArvBoard : public BoardCore {
  public:
    ArvBoard();

    // Open with `settings` in place of those of the configuration file.
    void openWith(const ArvSettings& settings) {
        openDirectly(ArvBackend::kName,
                     [&](CaptureBackend& backend) { return camera(backend).openWith(settings); });
    }
    ArvBackend& backend() { return camera(backendNamed(ArvBackend::kName)); }
    // The open camera; null when closed.
    ArvCamera* camera() { return backend().camera(); }
    // The settings of the file (or openWith), as the camera backend read them.
    const ArvSettings& settings() { return backend().settings(); }

  private:
    static ArvBackend& camera(CaptureBackend& backend) { return static_cast<ArvBackend&>(backend); }
};
