#pragma once

#include <QString>
#include <QtGlobal>

class QObject;
class ZelImageMemory;
struct ZelImageInfo;

// The board's capture control. Outputs are by reference, as the device hands them back.
// Every operation may raise a ZelError; GetLastError then reports its code.
class ZelVideo {
  public:
    virtual ~ZelVideo() = default;

    virtual void setConfigFilePath(QString& path) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void BindImageMemory(ZelImageMemory& memory) = 0;
    virtual void GetLastError(qint32& code) = 0;
    virtual void GetBoardType(qint32& type) = 0;
    virtual void GetImageInfo(ZelImageInfo& info) = 0;
    virtual void GetExposureTime(qint32& value) = 0;
    virtual void SetExposureTime(qint32 value) = 0;
    virtual void SetTriggerMode(qint32 mode) = 0;
    virtual void GetTriggerMode(qint32& mode) = 0;
    virtual void CompleteGrab() = 0;
    virtual qint32 GrabActive() = 0;
    virtual void SerialTransfer(const QString& send, QString& reply, qint32 option) = 0;
    virtual void StopGrab(qint32 reserved) = 0;
    // The three object references are passed empty by the tool.
    virtual qint32 LockImageMemory(ZelImageMemory& memory, QObject* reserved1, QObject* reserved2,
                                   QObject* reserved3) = 0;
    virtual void UnlockImageMemory(qint32& handle) = 0;
    virtual void StartGrab(qint32& handle, qint32 frameCount, bool continuous) = 0;
    virtual void GetGrabStatus(qint32& capturedCount, qint32& secondValue, qint32& latestFrame) = 0;
    virtual void SetRetryMode(qint32 mode) = 0;
    virtual qint32 RetryMode() = 0;
    virtual void SetCycleTime(qint32 mode, double time) = 0;
    virtual void GetCycleTime(qint32& mode, double& time) = 0;
    virtual void OpenSerial() = 0;
    virtual void CloseSerial() = 0;
};

// Board-type code of the HLD42.
inline constexpr qint32 kBoardTypeHld42 = 10;
