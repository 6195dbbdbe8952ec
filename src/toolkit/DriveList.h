#pragma once

#include "toolkit/Drives.h"
#include "toolkit/RaisedError.h"

#include <QComboBox>
#include <functional>

// The drive list: the machine's drives, one of them current. A change of the current drive,
// whether the operator picks it or code sets it, runs the change handler synchronously, so a
// dialog's own setDrive runs the dialog's coupling exactly as the operator's choice would.
// Choosing the drive that is already current is no change and runs nothing; that is also what
// ends a dialog's "go back to the drive that worked" when that drive fails as well.
class DriveList : public QComboBox {
    Q_OBJECT

  public:
    // The number and text of the failure for a drive the list does not have.
    static constexpr qint32 kDeviceUnavailable = 68;

    // The drives come from `provider`, the machine's own by default. The current drive starts as
    // the drive of the process's current folder.
    explicit DriveList(QWidget* parent = nullptr, Drives::Provider provider = Drives::systemDrives);

    QString drive() const { return drive_; }
    // Accepts the drive in any spelling normalizedDrive understands ("c:\", "/mnt/x/"). Raises
    // RaisedError(kDeviceUnavailable, ...) for a drive not in the list and changes nothing. A
    // failure of the change handler propagates to the caller, with the new drive current.
    void setDrive(const QString& drive);

    QStringList drives() const { return drives_; }
    // The drive, among this list's drives, that holds the path.
    QString driveOfPath(const QString& path) const;

    // Reads the drives again. The current drive stays; if it is gone, the drive that now holds
    // its folder becomes current, without running the change handler.
    void refresh();

    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }
    // Receives failures of the change handler when the operator's choice ran it; nothing
    // escapes into the event loop either way.
    void setErrorHandler(std::function<void(const RaisedError&)> handler) {
        errorHandler_ = std::move(handler);
    }

  private:
    void onActivated(int index);
    void fill();
    void showCurrent();

    Drives::Provider provider_;
    QStringList drives_;
    QString drive_;
    std::function<void()> changeHandler_;
    std::function<void(const RaisedError&)> errorHandler_;
};
