/*
 * Stands in for a capture device and passes calls to one of several backends, picked by name from
 * the configuration file when Open runs. Backends are made on demand and kept in made_, while
 * current_ points at the one that answers. The switch holds its own error code beside the
 * backend's, and GetLastError prefers it until the next forwarded call clears it.
 */
#include "device/BackendSwitch.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <QStringList>

BackendChoice backendChoice(const IniDocument& document) {
    if (const IniEntry* backend = document.entry("Board", "Backend")) {
        // Lower case lets "SIM" in the file match the factory key "sim", since the map lookup is
        // exact.
        return {QString::fromUtf8(backend->value).toLower(), backend->line};
    }
    return {};
}

BackendSwitch::BackendSwitch(Factories factories) : factories_(std::move(factories)) {
    // Throws when the factories lack the default, so a constructed switch has a backend behind
    // current_.
    current_ = &backendNamed(kDefaultBackend);
    currentName_ = kDefaultBackend;
}

BackendSwitch::~BackendSwitch() = default;

ZelVideo& BackendSwitch::backendNamed(const QString& name) {
    if (auto made = made_.find(name); made != made_.end()) {
        return *made->second;
    }
    const auto factory = factories_.find(name);
    if (factory == factories_.end()) {
        QStringList known;
        for (const auto& [known_name, unused] : factories_) {
            known << known_name;
        }
        throw ZelError(ZelCode::kConfigMalformed,
                       QStringLiteral("Backend %1 is not in this build; known: %2")
                           .arg(name, known.join(QStringLiteral(", "))));
    }
    // The map owns the backend through a unique_ptr, so its address holds and current_ stays valid
    // as others are added. A factory that throws leaves no entry.
    return *made_.emplace(name, factory->second()).first->second;
}

ZelVideo& BackendSwitch::forward() {
    ownError_ = 0;
    return *current_;
}

void BackendSwitch::setConfigFilePath(QString& path) {
    // Kept as well as forwarded, because Open reads the choice from it and may have to give it to
    // another backend.
    configPath_ = path;
    forward().setConfigFilePath(path);
}

void BackendSwitch::Open() {
    if (open_) {
        forward().Open();  // the backend refuses a second Open
        return;
    }
    BackendChoice choice;
    try {
        choice = backendChoice(IniDocument::load(configPath_));
    } catch (const ZelError&) {
        // A file no reader takes: the default backend reads it again at its Open and says why.
    }
    const QString name = choice.name.isEmpty() ? kDefaultBackend : choice.name;
    ZelVideo* backend = nullptr;
    try {
        backend = &backendNamed(name);
    } catch (const ZelError& error) {
        ownError_ = error.code();
        throw ZelError(error.code(),
                       QStringLiteral("line %1: %2").arg(choice.line).arg(error.description()));
    }
    // Switched only once the lookup has succeeded, so an unknown name leaves the earlier backend
    // answering.
    current_ = backend;
    currentName_ = name;
    forward().setConfigFilePath(configPath_);
    current_->Open();
    // Reached only when the backend's Open returns; after a throw the next Open reads the file
    // again and may choose differently.
    open_ = true;
}

void BackendSwitch::Close() {
    forward().Close();
    open_ = false;
}

void BackendSwitch::GetLastError(qint32& code) {
    if (ownError_ != 0) {
        code = ownError_;
        return;
    }
    // Goes to current_ directly: asking for the error must not clear it, as forward() would.
    current_->GetLastError(code);
}

// From here down each call goes through forward(), so even a getter drops the switch's own
// failure. A caller that wants that code must ask GetLastError first.
void BackendSwitch::BindImageMemory(ZelImageMemory& memory) {
    forward().BindImageMemory(memory);
}
void BackendSwitch::GetBoardType(qint32& type) {
    forward().GetBoardType(type);
}
void BackendSwitch::GetImageInfo(ZelImageInfo& info) {
    forward().GetImageInfo(info);
}
void BackendSwitch::GetExposureTime(qint32& value) {
    forward().GetExposureTime(value);
}
void BackendSwitch::SetExposureTime(qint32 value) {
    forward().SetExposureTime(value);
}
void BackendSwitch::SetTriggerMode(qint32 mode) {
    forward().SetTriggerMode(mode);
}
void BackendSwitch::GetTriggerMode(qint32& mode) {
    forward().GetTriggerMode(mode);
}
void BackendSwitch::CompleteGrab() {
    forward().CompleteGrab();
}
qint32 BackendSwitch::GrabActive() {
    return forward().GrabActive();
}
void BackendSwitch::SerialTransfer(const QString& send, QString& reply, qint32 option) {
    forward().SerialTransfer(send, reply, option);
}
void BackendSwitch::StopGrab(qint32 reserved) {
    forward().StopGrab(reserved);
}
qint32 BackendSwitch::LockImageMemory(ZelImageMemory& memory, QObject* reserved1,
                                      QObject* reserved2, QObject* reserved3) {
    return forward().LockImageMemory(memory, reserved1, reserved2, reserved3);
}
void BackendSwitch::UnlockImageMemory(qint32& handle) {
    forward().UnlockImageMemory(handle);
}
// The handle goes on by reference, so a change the backend makes to it reaches the caller.
void BackendSwitch::StartGrab(qint32& handle, qint32 frameCount, bool continuous) {
    forward().StartGrab(handle, frameCount, continuous);
}
void BackendSwitch::GetGrabStatus(qint32& capturedCount, qint32& secondValue, qint32& latestFrame) {
    forward().GetGrabStatus(capturedCount, secondValue, latestFrame);
}
void BackendSwitch::SetRetryMode(qint32 mode) {
    forward().SetRetryMode(mode);
}
qint32 BackendSwitch::RetryMode() {
    return forward().RetryMode();
}
void BackendSwitch::SetCycleTime(qint32 mode, double time) {
    forward().SetCycleTime(mode, time);
}
void BackendSwitch::GetCycleTime(qint32& mode, double& time) {
    forward().GetCycleTime(mode, time);
}
void BackendSwitch::OpenSerial() {
    forward().OpenSerial();
}
void BackendSwitch::CloseSerial() {
    forward().CloseSerial();
}
