#pragma once

#include "device/FrameImage.h"
#include "device/sim/SimSettings.h"

#include <QString>
#include <optional>

// What the camera knows about the board when it answers.
struct CameraState {
    qint32 boardType = 0;
    FrameFormat format;
    qint32 triggerMode = 0;
    qint32 exposure = 0;
};

// The camera at the end of the board's serial link. It answers a command from the [Serial]
// section's Reply lines first, then from its built-in set, then by its default behaviour.
// Built-in commands (compared without regard to case, surrounding blanks and line ends ignored):
//   VER?      the camera's version text
//   EXP?      the exposure value
//   EXP <n>   sets the exposure (0 to 10000): OK, or NG for a value it refuses
//   TRG?      the trigger mode
//   SIZE?     the image size as <width>x<height>
//   FMT?      the pixel format: Mono8, Rgb24, Mono10, Mono12 or Mono16
class SerialCamera {
  public:
    static inline const QString kVersion = QStringLiteral("HLD42-SIM CAMERA 1.00");

    explicit SerialCamera(SerialSettings settings = {}) : settings_(std::move(settings)) {}

    // The answer to `send`, without a line end; nullopt when the camera stays silent.
    std::optional<QString> answer(const QString& send, CameraState& state) const;

  private:
    SerialSettings settings_;
};
