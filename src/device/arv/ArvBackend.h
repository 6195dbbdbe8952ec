#pragma once

#include "device/CaptureBackend.h"
#include "device/arv/ArvObject.h"
#include "device/arv/ArvSettings.h"
#include "device/arv/ArvTrigger.h"

#include <optional>

// A GenICam camera (GigE Vision, USB3 Vision, or Aravis's fake) under the board core, through
// Aravis. It opens the camera of the configuration file, hands the frames of its stream to the
// ring worker, maps exposure and the trigger modes onto the camera's features, and offers a
// console over those features in place of the serial link. docs/camera-backend.md describes it
// for operators.
//
// The stream and its buffers are made at the first lock and kept until Close, so a one-shot
// costs one frame period rather than a stream set-up.
class ArvBackend : public CaptureBackend {
  public:
    static inline const QString kName = QStringLiteral("aravis");

    ArvBackend() = default;
    ~ArvBackend() override;
    ArvBackend(const ArvBackend&) = delete;
    ArvBackend& operator=(const ArvBackend&) = delete;

    BoardSettings open(const IniDocument& document) override;
    // Opens with `settings` in place of those of a configuration file.
    BoardSettings openWith(const ArvSettings& settings);
    void close() override;
    FrameFormat frameFormat(const char* operation) override;
    qint32 exposure() override;
    void setExposure(qint32 value) override;
    void checkSettings(const BoardSettings& next) override;
    void prepareLock(bool running) override;
    RunStart startRun(const BoardSettings& settings, ImageMemory& memory) override;
    void endRun() override;
    std::optional<QString> answer(const QString& send, const RunTotals& totals) override;

    const ArvSettings& settings() const { return settings_; }
    // The open camera, for the benchmarks' plain stream loop; null when closed.
    ArvCamera* camera() const { return camera_.get(); }

  private:
    // Makes the stream, or its buffers again when the payload has changed since.
    void ensureStream(const char* operation);
    void applyTrigger(const BoardSettings& settings, const char* operation);
    // Drops whatever the stream filled since the last run, so a run starts on fresh frames.
    void flushStream();
    void stopAcquisition();
    double exposureUs();

    ArvSettings settings_;
    BoardSettings board_;  // what the core keeps, as last checked
    arv::Ref<ArvCamera> camera_;
    arv::Ref<ArvStream> stream_;
    quint32 bufferBytes_ = 0;
    bool acquiring_ = false;
    std::optional<arv::TriggerSetup> applied_;  // the trigger features as last written
    std::optional<double> exposureUs_;          // as last written or read
};
