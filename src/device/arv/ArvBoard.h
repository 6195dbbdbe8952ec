#pragma once

#include "device/ErrorCodes.h"
#include "device/FrameImage.h"
#include "device/GrabRun.h"
#include "device/LastOutcome.h"
#include "device/MemoryTable.h"
#include "device/SerialLink.h"
#include "device/ZelVideo.h"
#include "device/arv/ArvConsole.h"
#include "device/arv/ArvObject.h"
#include "device/arv/ArvSettings.h"

#include <memory>
#include <optional>

class ArvGrabWorker;

// A GenICam camera (GigE Vision, USB3 Vision, or Aravis's fake) behind the capture control,
// through Aravis. It opens the camera of the configuration file at Open, fills locked image
// memories from its own worker thread as the camera delivers frames, maps exposure and the
// trigger modes onto the camera's features, and offers a console over those features in place
// of the serial link. docs/camera-backend.md describes it for operators.
//
// The ring rules are the simulated board's: frame k of a run goes to index k mod N, the count
// and the newest index are read together, GrabActive reads 1 until a status read has
// delivered the final count, and an incomplete frame is counted (the status's second value)
// but never stored or counted as captured.
//
// Every member is called from one thread (the UI thread); only the worker runs beside it, and
// it touches the stream alone. The stream and its buffers are made at the first lock and kept
// until Close, so a one-shot costs one frame period rather than a stream set-up.
class ArvBoard : public ZelVideo {
  public:
    ArvBoard();
    ~ArvBoard() override;
    ArvBoard(const ArvBoard&) = delete;
    ArvBoard& operator=(const ArvBoard&) = delete;

    // Open with `settings` in place of those of the configuration file.
    void openWith(const ArvSettings& settings);

    void setConfigFilePath(QString& path) override;
    void Open() override;
    void Close() override;
    void BindImageMemory(ZelImageMemory& memory) override;
    void GetLastError(qint32& code) override;
    void GetBoardType(qint32& type) override;
    void GetImageInfo(ZelImageInfo& info) override;
    void GetExposureTime(qint32& value) override;
    void SetExposureTime(qint32 value) override;
    void SetTriggerMode(qint32 mode) override;
    void GetTriggerMode(qint32& mode) override;
    void CompleteGrab() override;
    qint32 GrabActive() override;
    void SerialTransfer(const QString& send, QString& reply, qint32 option) override;
    void StopGrab(qint32 reserved) override;
    qint32 LockImageMemory(ZelImageMemory& memory, QObject* reserved1, QObject* reserved2,
                           QObject* reserved3) override;
    void UnlockImageMemory(qint32& handle) override;
    void StartGrab(qint32& handle, qint32 frameCount, bool continuous) override;
    void GetGrabStatus(qint32& capturedCount, qint32& secondValue, qint32& latestFrame) override;
    void SetRetryMode(qint32 mode) override;
    qint32 RetryMode() override;
    void SetCycleTime(qint32 mode, double time) override;
    void GetCycleTime(qint32& mode, double& time) override;
    void OpenSerial() override;
    void CloseSerial() override;

    bool isOpen() const { return camera_ != nullptr; }
    const ArvSettings& settings() const { return settings_; }
    // The open camera, for the benchmarks' plain stream loop; null when closed.
    ArvCamera* camera() const { return camera_.get(); }

  private:
    struct LastRun {
        qint64 captured = 0;
        qint64 incomplete = 0;
        qint32 latest = 0;
        double frameRate = 0;
    };

    void openCamera(const ArvSettings& settings);
    // The camera's current frame format; raises for a pixel format the tool cannot hold.
    FrameFormat cameraFormat(const char* operation) const;
    // Makes the stream, or its buffers again when the payload has changed since.
    void ensureStream(const char* operation);
    void applyTriggerIfChanged(const char* operation);
    // Drops whatever the stream filled since the last run, so a run starts on fresh frames.
    void flushStream();
    void stopAcquisition();
    // Joins the worker (stopping it first if it still runs) and keeps its final counts.
    void retireWorker();
    [[noreturn]] void raiseWorkerFault() const;
    quint64 underruns() const;
    qint64 incompleteOfRun() const;
    arv::StreamCounters counters() const;

    QString configPath_;
    LastOutcome outcome_;
    ArvSettings settings_;
    arv::Ref<ArvCamera> camera_;
    arv::Ref<ArvStream> stream_;
    quint32 bufferBytes_ = 0;
    bool acquiring_ = false;
    bool triggerChanged_ = true;
    SerialLink serial_;
    MemoryTable memories_;
    qint64 nextFrameNumber_ = 0;
    std::unique_ptr<ArvGrabWorker> worker_;
    LastRun lastRun_;
    qint64 framesBefore_ = 0;      // complete frames of the runs before the current one
    qint64 incompleteBefore_ = 0;  // and their incomplete or lost ones
    RunReport report_;
};
