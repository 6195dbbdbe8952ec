/*
 * Keeps the current drive, the sorted list of drives and the combo box in step. Filling the box
 * loses its selection, so each fill() is followed by showCurrent() once the current drive is
 * settled. A choice by the operator takes the same setDrive() path as one made in code, but its
 * failure ends at the error handler.
 */
#include "toolkit/DriveList.h"

#include "toolkit/Failure.h"

#include <QDir>
#include <QSignalBlocker>

DriveList::DriveList(QWidget* parent, Drives::Provider provider)
    : QComboBox(parent), provider_(std::move(provider)) {
    setEditable(false);
    fill();
    drive_ = driveOfPath(QDir::currentPath());
    if (drive_.isEmpty() && !drives_.isEmpty()) {
        drive_ = drives_.first();
    }
    showCurrent();
    connect(this, &QComboBox::activated, this, &DriveList::onActivated);
}

void DriveList::setDrive(const QString& drive) {
    const QString wanted = Drives::normalizedDrive(drive);
    if (!drives_.contains(wanted)) {
        // The list of the moment decides; refresh() first to see a drive mounted since.
        throw RaisedError(kDeviceUnavailable, QStringLiteral("デバイスが準備されていません"));
    }
    if (wanted == drive_) {
        showCurrent();
        return;
    }
    drive_ = wanted;
    showCurrent();
    if (changeHandler_) {
        changeHandler_();
    }
}

QString DriveList::driveOfPath(const QString& path) const {
    return Drives::driveOfPath(path, drives_);
}

void DriveList::refresh() {
    fill();
    if (!drives_.contains(drive_)) {
        // The longest remaining ancestor wins: with "/mnt/x" gone and "/" listed, "/" becomes
        // current. If nothing holds the folder, the current drive becomes empty.
        drive_ = driveOfPath(Drives::rootOfDrive(drive_));
    }
    showCurrent();
}

void DriveList::onActivated(int index) {
    const QString chosen = itemData(index).toString();
    endOnFailure([&] { setDrive(chosen); },
                 [&](const RaisedError& failure) {
                     if (errorHandler_) {
                         errorHandler_(failure);
                     }
                 });
}

void DriveList::fill() {
    drives_.clear();
    for (const QString& drive : provider_ ? provider_() : Drives::systemDrives()) {
        const QString d = Drives::normalizedDrive(drive);
        if (!d.isEmpty() && !drives_.contains(d)) {
            drives_.append(d);
        }
    }
    drives_.sort();
    // clear() and the first addItem() both move the current index, which would otherwise signal
    // changes nobody made.
    const QSignalBlocker blocker(this);
    clear();
    for (const QString& drive : drives_) {
        addItem(drive, drive);
    }
}

void DriveList::showCurrent() {
    const QSignalBlocker blocker(this);
    // findData() gives -1 for a drive not in the list, which leaves the box without a selection.
    setCurrentIndex(findData(drive_));
}
