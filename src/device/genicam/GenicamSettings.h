#pragma once

#include "device/BoardSettings.h"
#include "device/genicam/GenicamFormat.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// What the camera backend reads from its video configuration file. Every member starts at the
// value a missing key takes (docs/camera-backend.md lists them with their ranges).

namespace GenicamLimits {
inline constexpr qint32 kMaxSide = 65535;
inline constexpr qint32 kMaxBinning = 64;
inline constexpr double kMaxGain = 10000.0;
inline constexpr qint32 kMaxExposureUnitUs = 1000000;
inline constexpr qint32 kMaxExposure = 100000000;
inline constexpr qint32 kMinBuffers = 2;
inline constexpr qint32 kMaxBuffers = 256;
inline constexpr qint32 kMaxTimeoutMs = 600000;
inline constexpr qint32 kMinPacketSize = 576;
inline constexpr qint32 kMaxPacketSize = 65535;
inline constexpr qint32 kMinControlMs = 50;
inline constexpr qint32 kMaxControlMs = 60000;
}  // namespace GenicamLimits

struct GenicamSettings {
    // Aravis's device id: "Fake_1" for its in-process fake, a serial number, a model-serial
    // id or an IP address for a real camera. Required.
    QString camera;
    // Written at open when given; otherwise the camera keeps what it has.
    std::optional<qint32> width;
    std::optional<qint32> height;
    const genicam::CameraFormat* pixelFormat = nullptr;  // one of genicam::cameraFormats()
    std::optional<qint32> offsetX;
    std::optional<qint32> offsetY;
    std::optional<qint32> binningHorizontal;
    std::optional<qint32> binningVertical;
    std::optional<double> gain;  // the camera's Gain (or GainRaw) in its own unit
    // The tool's exposure value times this is the camera's exposure in microseconds.
    qint32 exposureUnitUs = 1;
    std::optional<qint32> exposure;  // written at open when given
    qint32 triggerMode = 0;
    QString triggerSource = QStringLiteral("Line0");  // the line of modes 2 and 3
    qint32 burstFrames = 5;                           // frames per pulse in mode 3
    qint32 triggerWaitMs = 10000;  // a one-shot's wait for a pulse in modes 2 and 3
    qint32 retryMode = 0;
    qint32 cycleTimeMode = 1;
    double cycleTime = 100.0;
    qint32 buffers = 8;
    // In modes 0 and 1 a run fails when no frame has come for this long; in modes 2 and 3 a
    // silence is the normal wait for a pulse.
    qint32 frameTimeoutMs = 5000;
    // GigE Vision: the stream packet size in bytes; unset lets Aravis choose it, kAutoPacketSize
    // negotiates the largest the link carries.
    static constexpr qint32 kAutoPacketSize = 0;
    std::optional<qint32> packetSize;
    // The control channel's watch (GigE Vision): a read every pollMs; one unanswered for
    // timeoutMs means the camera is lost.
    qint32 controlPollMs = 500;
    qint32 controlTimeoutMs = 1000;
};
