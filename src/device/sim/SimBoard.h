#pragma once

#include "device/GrabRun.h"
#include "device/LastOutcome.h"
#include "device/MemoryTable.h"
#include "device/SerialLink.h"
#include "device/ZelVideo.h"
#include "device/sim/SerialCamera.h"
#include "device/sim/SimSettings.h"
#include "device/sim/TestPattern.h"

#include <memory>

class GrabWorker;

// The simulated HLD42 board: the capture library's default device. It reads its settings from
// the video configuration file at Open, fills locked image memories from its own worker thread
// at the pacing of the trigger mode, answers on the serial link as the [Serial] section says,
// and fails where the [Faults] section asks it to. docs/simulated-board.md describes it for
// operators.
//
// Every member is called from one thread (the UI thread); only the worker runs beside it.
// Memories bound to the board must outlive its runs: Close, StopGrab or destruction end them.
class SimBoard : public ZelVideo {
  public:
    SimBoard();
    ~SimBoard() override;
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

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
    // The settings read at the last successful Open, with the changes made since.
    const SimSettings& settings() const { return settings_; }

  private:
    struct LastRun {
        qint32 captured = 0;
        qint32 requested = 0;
        qint32 latest = 0;
    };

    // Joins the worker (stopping it first if it still runs) and keeps its final counts.
    void retireWorker();
    [[noreturn]] void raiseGrabFault(qint64 framesBefore) const;

    QString configPath_;
    LastOutcome outcome_;
    bool open_ = false;
    SimSettings settings_;
    SerialCamera camera_;
    SerialLink serial_;
    MemoryTable memories_;
    qint64 nextFrameNumber_ = 0;
    TestPattern pattern_;
    std::unique_ptr<GrabWorker> worker_;
    // Counts of the last run once its worker is gone. A fault stays with the worker, so
    // GetGrabStatus reports it until StartGrab, StopGrab, CompleteGrab or Close retires it.
    LastRun lastRun_;
    RunReport report_;
};
