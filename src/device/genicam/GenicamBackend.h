#pragma once

#include "device/BackendRegistry.h"
#include "device/CaptureBackend.h"
#include "device/MemoryBudget.h"
#include "device/genicam/ControlWatch.h"
#include "device/genicam/GenicamObject.h"
#include "device/genicam/GenicamSettings.h"
#include "device/genicam/GenicamTrigger.h"

#include <optional>

// A GenICam camera (GigE Vision, USB3 Vision, or Aravis's fake) under the board core, through
// Aravis. It opens the camera of the configuration file, hands the frames of its stream to the
// ring worker, maps exposure and the trigger modes onto the camera's features, and offers a
// console over those features in place of the serial link. docs/camera-backend.md describes it
// for operators.
//
// The stream and its buffers are made at the first lock and kept until Close, so a one-shot
// costs one frame period rather than a stream set-up.
class GenicamBackend : public CaptureBackend {
  public:
    static inline const QString kName = QStringLiteral("aravis");
    // Its name, factory and key table, as the registry and GenicamBoard take them.
    static BackendInfo info();

    GenicamBackend() = default;
    ~GenicamBackend() override;
    GenicamBackend(const GenicamBackend&) = delete;
    GenicamBackend& operator=(const GenicamBackend&) = delete;

    BoardSettings open(const IniDocument& document) override;
    // Opens with `settings` in place of those of a configuration file.
    BoardSettings openWith(const GenicamSettings& settings);
    void close() override;
    FrameFormat frameFormat(const char* operation) override;
    qint32 exposure() override;
    void setExposure(qint32 value) override;
    void checkSettings(const BoardSettings& current, const BoardSettings& next) override;
    void prepareLock(bool running, ImageMemory& memory) override;
    RunStart startRun(const BoardSettings& settings, ImageMemory& memory) override;
    void endRun() override;
    std::optional<QString> answer(const QString& send, const BoardSettings& settings,
                                  const RunTotals& totals) override;

    const GenicamSettings& settings() const { return settings_; }
    // The open camera, for the benchmarks' plain stream loop; null when closed.
    ArvCamera* camera() const { return camera_.get(); }

  private:
    // Makes the stream, or its buffers again when the payload has changed since; the buffers
    // count against `budget`.
    void ensureStream(const char* operation, const std::shared_ptr<MemoryBudget>& budget);
    void applyTrigger(const BoardSettings& settings, const char* operation);
    // Drops whatever the stream filled since the last run, so a run starts on fresh frames.
    void flushStream();
    void stopAcquisition();
    // Refuses at once to talk to a camera that stopped answering.
    void requireReachable(const char* operation) const;
    bool lost() const;
    double exposureUs();

    GenicamSettings settings_;
    genicam::Ref<ArvCamera> camera_;
    genicam::Ref<ArvStream> stream_;
    quint32 bufferBytes_ = 0;
    std::optional<MemoryBudget::Grant> bufferGrant_;  // the stream buffers' share of the budget
    std::optional<double> freeRunRate_;               // the camera's frame rate at open
    bool acquiring_ = false;
    std::optional<genicam::TriggerSetup> applied_;  // the trigger features as last written
    std::optional<double> exposureUs_;              // as last written or read
    std::unique_ptr<ControlWatch> watch_;           // GigE Vision cameras only
};
