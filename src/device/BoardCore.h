#pragma once

#include "device/BackendRegistry.h"
#include "device/BoardSettings.h"
#include "device/CaptureBackend.h"
#include "device/GrabRun.h"
#include "device/LastOutcome.h"
#include "device/MemoryTable.h"
#include "device/RunStatistics.h"
#include "device/SerialLink.h"
#include "device/ZelVideo.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

class RingWorker;

// The capture control, written once for every kind of device. It reads the configuration file
// at Open, picks the backend its [Board] Backend names (the simulated board when it names
// none), and keeps what is every device's alike: the outcome GetLastError reports, the open
// state, the bound memories and their handles, the serial link's gate, the trigger, retry and
// cycle-time settings with their limits, and the run: one ring worker filling the memory from
// the backend's frame source, the final-count rule of GrabActive, and a faulted run kept until
// it is retired. The backend answers only what differs between devices (CaptureBackend).
//
// Every member is called from one thread (the UI thread); only the worker runs beside it.
// Memories bound to the board must outlive its runs: Close, StopGrab or destruction end them.
class BoardCore : public ZelVideo, public RunStatisticsSource {
  public:
    // The backends a file may name; a backend is made at the first Open that names it and kept,
    // so it keeps its state across a close and an open.
    explicit BoardCore(Backends backends = registeredBackends());
    ~BoardCore() override;
    BoardCore(const BoardCore&) = delete;
    BoardCore& operator=(const BoardCore&) = delete;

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

    bool isOpen() const { return open_; }
    // The settings of the open board, with the changes made since Open.
    const BoardSettings& settings() const { return settings_; }
    // The name of the backend that the last Open chose (the default one before any).
    const QString& backendName() const { return backendName_; }
    // The backend of that name, made now if it was not yet; raises when it is not in the list.
    CaptureBackend& backendNamed(const QString& name);
    // The current run, or the last one once it is over (all zero before the first).
    RunStatistics runStatistics() const override;

  protected:
    // Opens `backend` by `open` instead of from the configuration file: how a test or a tool
    // that has its settings in hand opens a device.
    void openDirectly(const QString& name,
                      const std::function<BoardSettings(CaptureBackend&)>& open);

  private:
    struct LastRun {
        RunStatistics statistics;
        qint32 latest = 0;  // ring index of its newest frame
    };

    void open(const QString& name, const std::function<BoardSettings(CaptureBackend&)>& open);
    // An operation that reaches the device: recorded like every other, refused at once with the
    // loss while the device is lost, and keeping a loss it meets until Close.
    template <class Body>
    auto reaching(Body&& body) -> decltype(body()) {
        return outcome_.recorded([&] {
            if (lost_) {
                throw *lost_;
            }
            try {
                return body();
            } catch (const ZelError& error) {
                if (error.code() == ZelCode::kCameraLost) {
                    lost_ = error;
                }
                throw;
            }
        });
    }
    // Asks the backend, then keeps `next`.
    void change(const BoardSettings& next);
    // Whether the run, over or not, fills `memory`.
    bool runFills(const ImageMemory* memory) const;
    // Joins the worker (stopping it first if it still runs) and keeps its final counts.
    void retireWorker();
    [[noreturn]] void raiseFault() const;
    qint64 missedOfRun() const;
    RunTotals totals() const;

    Backends backends_;
    std::map<QString, std::unique_ptr<CaptureBackend>> made_;
    QString backendName_ = kDefaultBackend;
    CaptureBackend* device_ = nullptr;  // the open backend; null while closed
    QString configPath_;
    LastOutcome outcome_;
    bool open_ = false;
    BoardSettings settings_;
    SerialLink serial_;
    MemoryTable memories_;
    qint64 nextFrameNumber_ = 0;
    std::unique_ptr<RingWorker> worker_;
    // Counts of the last run once its worker is gone. A fault stays with the worker, so
    // GetGrabStatus reports it until StartGrab, StopGrab, CompleteGrab or Close retires it.
    LastRun lastRun_;
    qint64 framesBefore_ = 0;  // complete frames of the runs before the current one
    qint64 missedBefore_ = 0;  // and their incomplete or lost ones
    RunReport report_;
    // The device stopped answering: every operation that needs it fails with this until Close.
    std::optional<ZelError> lost_;
};
