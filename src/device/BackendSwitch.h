#pragma once

#include "device/IniFile.h"
#include "device/ZelVideo.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>

// The capture control the window is given: it reads [Board] Backend of the configuration file
// at Open and hands that call and every later one to the backend of that name (the simulated
// board, a camera backend, ...). The window creates its control before any file is chosen, so
// the choice cannot be made earlier. Backends are made by the factories the application
// passes in; this layer knows none of them by type.
class BackendSwitch : public ZelVideo {
  public:
    using Factory = std::function<std::unique_ptr<ZelVideo>()>;
    using Factories = std::map<QString, Factory>;

    // The backend a file without Backend key chooses.
    static inline const QString kDefaultBackend = QStringLiteral("sim");

    // `factories` must hold kDefaultBackend; that backend is made at once and answers every
    // call before the first Open. The others are made at the first Open that names them and
    // kept, so a backend keeps its state across a close and an open.
    explicit BackendSwitch(Factories factories);
    ~BackendSwitch() override;

    // The backend that answers now, and its name.
    ZelVideo& current() const { return *current_; }
    const QString& currentName() const { return currentName_; }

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

  private:
    // The current backend, with the switch's own failure forgotten.
    ZelVideo& forward();
    ZelVideo& backendNamed(const QString& name);

    Factories factories_;
    std::map<QString, std::unique_ptr<ZelVideo>> made_;
    ZelVideo* current_ = nullptr;
    QString currentName_;
    QString configPath_;
    bool open_ = false;
    // A failure of the switch itself (an unknown backend), for GetLastError.
    qint32 ownError_ = 0;
};

// The value of [Board] Backend in a parsed configuration file, in lower case, with the line it
// is on; an empty name when the file has none.
struct BackendChoice {
    QString name;
    int line = 0;
};
BackendChoice backendChoice(const IniDocument& document);
