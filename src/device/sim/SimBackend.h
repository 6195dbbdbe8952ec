#pragma once

#include "device/BackendRegistry.h"
#include "device/CaptureBackend.h"
#include "device/sim/SerialCamera.h"
#include "device/sim/SimSettings.h"
#include "device/sim/TestPattern.h"

#include <atomic>

// The simulated HLD42 board: the capture library's default device. It reads its settings from
// the video configuration file at Open, sends the moving test pattern at the pacing of the
// trigger mode, answers on the serial link as the [Serial] section says, and fails where the
// [Faults] section asks it to. docs/simulated-board.md describes it for operators.
class SimBackend : public CaptureBackend {
  public:
    static inline const QString kName = QStringLiteral("sim");
    // Its name, factory and key table, as the registry and SimBoard take them.
    static BackendInfo info();

    BoardSettings open(const IniDocument& document) override;
    void close() override {}
    qint32 boardType() override { return settings_.boardType; }
    FrameFormat frameFormat(const char*) override { return settings_.format; }
    void bind(ImageMemory& memory, const FrameFormat& format) override;
    qint32 exposure() override { return settings_.exposure; }
    void setExposure(qint32 value) override;
    void prepareLock(bool running, ImageMemory& memory) override;
    RunStart startRun(const BoardSettings& settings, ImageMemory& memory) override;
    void checkStop() override;
    std::optional<QString> answer(const QString& send, const BoardSettings& board,
                                  const RunTotals& totals) override;

    // The settings read at the last successful Open, with the exposure as changed since (the
    // board core keeps the trigger, retry and cycle-time settings).
    const SimSettings& settings() const { return settings_; }
    // Those settings with the trigger, retry and cycle-time settings the board core keeps now.
    SimSettings settingsWith(const BoardSettings& board) const;

  private:
    SimSettings settings_;
    SerialCamera camera_;
    TestPattern pattern_;
    // The camera's frame counter, which its worker-side source advances.
    std::atomic<qint64> deviceFrames_{0};
};
