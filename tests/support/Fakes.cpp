/*
 * Replaces the capture control, image memories, display, file access, counter, dialogs and sleeper
 * with objects that log calls and answer from values set by the test. A recorded call goes into
 * the CallLog first, is then checked against the object's own FailureScript if it has one, and
 * only after that stores values or fills its outputs. A failing call is therefore in the log but
 * leaves the earlier settings in place. Fakes given the same log show the order of calls across
 * components, while failures are set per object.
 */
#include "Fakes.h"

#include <algorithm>

namespace {
QString flag(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
}  // namespace

// Memories that are not fakes have no name to log and all appear as "memory".
QString memoryName(const ZelImageMemory& memory) {
    if (auto* fake = dynamic_cast<const FakeImageMemory*>(&memory)) {
        return fake->name();
    }
    return QStringLiteral("memory");
}

// The index counts from 0 but the member name from 1, so infoValue(1) on mem3 logs and checks
// "mem3.InfoValue2".
qint32 FakeImageMemory::infoValue(int index) {
    const QString member = QStringLiteral("%1.InfoValue%2").arg(name_).arg(index + 1);
    log_.add(member);
    failures_.check(member);
    return info[index];
}

// The failure key includes the memory's name but not the value: "mem3.FrameCount" fails whatever
// count is set.
void FakeImageMemory::setFrameCount(qint32 count) {
    const QString member = name_ + QStringLiteral(".FrameCount");
    log_.add(QStringLiteral("%1=%2").arg(member).arg(count));
    failures_.check(member);
    frameCount_ = count;
}

void FakeImageMemory::setCurrentFrame(qint32 frame) {
    const QString member = name_ + QStringLiteral(".CurrentFrame");
    log_.add(QStringLiteral("%1=%2").arg(member).arg(frame));
    failures_.check(member);
    currentFrame_ = frame;
}

// Fills all 8 bytes of the 4x2 frame with the low byte of the index: frame 257 gives pixels of 1,
// while frameNumber keeps 257. The copy is not logged.
void FakeImageMemory::copyCurrentFrame(FrameImage& out) const {
    out.format = FrameFormat{4, 2, PixelFormat::Mono8};
    out.pixels.assign(8, std::uint8_t(currentFrame_ & 0xff));
    out.frameNumber = currentFrame_;
}

// The shared path of the control's operations. A scripted failure stores its code in lastError
// before the exception leaves, so a later GetLastError can report it; success resets it to 0.
// Callers touch their outputs and settings only after this returns.
void FakeZelVideo::call(const QString& operation, const QString& record) {
    log_.add(record);
    failures_.check(operation, [this](qint32 code) { lastError = code; });
    lastError = 0;
}

void FakeZelVideo::setConfigFilePath(QString& path) {
    call(QStringLiteral("ConfigFilePath"), QStringLiteral("ConfigFilePath=%1").arg(path));
}
void FakeZelVideo::Open() {
    call(QStringLiteral("Open"), QStringLiteral("Open"));
}
void FakeZelVideo::Close() {
    call(QStringLiteral("Close"), QStringLiteral("Close"));
}
void FakeZelVideo::BindImageMemory(ZelImageMemory& memory) {
    call(QStringLiteral("BindImageMemory"),
         QStringLiteral("BindImageMemory(%1)").arg(memoryName(memory)));
}
// Does not go through call(), which would set lastError to 0 before it could be read. Reading the
// code leaves it in place, so a second read gives the same answer.
void FakeZelVideo::GetLastError(qint32& code) {
    log_.add(QStringLiteral("GetLastError"));
    failures_.check(QStringLiteral("GetLastError"));
    code = reportedLastError.value_or(lastError);
}
void FakeZelVideo::GetBoardType(qint32& type) {
    call(QStringLiteral("GetBoardType"), QStringLiteral("GetBoardType"));
    type = boardType;
}
void FakeZelVideo::GetImageInfo(ZelImageInfo& info) {
    call(QStringLiteral("GetImageInfo"), QStringLiteral("GetImageInfo"));
    info.ImageWidth = imageWidth;
    info.ImageHeight = imageHeight;
}
void FakeZelVideo::GetExposureTime(qint32& value) {
    call(QStringLiteral("GetExposureTime"), QStringLiteral("GetExposureTime"));
    value = exposure;
}
void FakeZelVideo::SetExposureTime(qint32 value) {
    call(QStringLiteral("SetExposureTime"), QStringLiteral("SetExposureTime(%1)").arg(value));
    exposure = value;
}
void FakeZelVideo::SetTriggerMode(qint32 mode) {
    call(QStringLiteral("SetTriggerMode"), QStringLiteral("SetTriggerMode(%1)").arg(mode));
    triggerMode = mode;
}
void FakeZelVideo::GetTriggerMode(qint32& mode) {
    call(QStringLiteral("GetTriggerMode"), QStringLiteral("GetTriggerMode"));
    mode = triggerMode;
}
void FakeZelVideo::CompleteGrab() {
    call(QStringLiteral("CompleteGrab"), QStringLiteral("CompleteGrab"));
}
qint32 FakeZelVideo::GrabActive() {
    call(QStringLiteral("GrabActive"), QStringLiteral("GrabActive"));
    // With a sequence of 1, 1, 0 the first three reads return those values and later ones return
    // grabActive. A read that fails throws before this point and uses up no value.
    if (!grabActiveSequence.empty()) {
        const qint32 value = grabActiveSequence.front();
        grabActiveSequence.pop_front();
        return value;
    }
    return grabActive;
}
void FakeZelVideo::SerialTransfer(const QString& send, QString& reply, qint32 option) {
    // The record shows the reply string as the caller passed it in, before serialReply overwrites
    // it.
    call(QStringLiteral("SerialTransfer"),
         QStringLiteral("SerialTransfer(%1,%2,%3)").arg(send, reply).arg(option));
    reply = serialReply;
}
void FakeZelVideo::StopGrab(qint32 reserved) {
    call(QStringLiteral("StopGrab"), QStringLiteral("StopGrab(%1)").arg(reserved));
}
qint32 FakeZelVideo::LockImageMemory(ZelImageMemory& memory, QObject* reserved1, QObject* reserved2,
                                     QObject* reserved3) {
    // The log tells only whether some reserved object was passed: "LockImageMemory(mem1)" with
    // none, "LockImageMemory(mem1,objects)" with one or more.
    const int given = (reserved1 ? 1 : 0) + (reserved2 ? 1 : 0) + (reserved3 ? 1 : 0);
    call(QStringLiteral("LockImageMemory"),
         QStringLiteral("LockImageMemory(%1%2)")
             .arg(memoryName(memory), given ? QStringLiteral(",objects") : QString()));
    // Reached only on success, so a failed lock uses up no handle: after 1, a failure and a retry,
    // the retry gets 2.
    return nextHandle++;
}
// The handle is logged but left unchanged, and whether it was handed out or already unlocked is
// not checked.
void FakeZelVideo::UnlockImageMemory(qint32& handle) {
    call(QStringLiteral("UnlockImageMemory"), QStringLiteral("UnlockImageMemory(%1)").arg(handle));
}
// Only records the request, for example "StartGrab(1,10,True)". It does not touch grabActive or
// the counts that GetGrabStatus reports; the test sets those.
void FakeZelVideo::StartGrab(qint32& handle, qint32 frameCount, bool continuous) {
    call(QStringLiteral("StartGrab"),
         QStringLiteral("StartGrab(%1,%2,%3)").arg(handle).arg(frameCount).arg(flag(continuous)));
}
void FakeZelVideo::GetGrabStatus(qint32& captured, qint32& second, qint32& latest) {
    call(QStringLiteral("GetGrabStatus"), QStringLiteral("GetGrabStatus"));
    captured = capturedCount;
    second = secondValue;
    latest = latestFrame;
}
void FakeZelVideo::SetRetryMode(qint32 mode) {
    call(QStringLiteral("SetRetryMode"), QStringLiteral("SetRetryMode(%1)").arg(mode));
    retryMode = mode;
}
qint32 FakeZelVideo::RetryMode() {
    call(QStringLiteral("RetryMode"), QStringLiteral("RetryMode"));
    return retryMode;
}
void FakeZelVideo::SetCycleTime(qint32 mode, double time) {
    // The log rounds to one decimal, so 33.34 appears as 33.3, but the full value is stored for
    // GetCycleTime.
    call(QStringLiteral("SetCycleTime"),
         QStringLiteral("SetCycleTime(%1,%2)").arg(mode).arg(time, 0, 'f', 1));
    cycleTimeMode = mode;
    cycleTime = time;
}
void FakeZelVideo::GetCycleTime(qint32& mode, double& time) {
    call(QStringLiteral("GetCycleTime"), QStringLiteral("GetCycleTime"));
    mode = cycleTimeMode;
    time = cycleTime;
}
void FakeZelVideo::OpenSerial() {
    call(QStringLiteral("OpenSerial"), QStringLiteral("OpenSerial"));
}
void FakeZelVideo::CloseSerial() {
    call(QStringLiteral("CloseSerial"), QStringLiteral("CloseSerial"));
}

// Reading the zoom leaves no log line, yet it can fail under "Zoom". Writing is logged as "Zoom="
// but fails under the separate key "setZoom".
double FakeDisplay::Zoom() {
    failures_.check(QStringLiteral("Zoom"));
    return zoom;
}
void FakeDisplay::setZoom(double value) {
    log_.add(QStringLiteral("Zoom=%1").arg(value));
    failures_.check(QStringLiteral("setZoom"));
    zoom = value;
}
void FakeDisplay::setAScope(qint32 on) {
    log_.add(QStringLiteral("AScope=%1").arg(on));
    failures_.check(QStringLiteral("AScope"));
    aScope = on;
}
void FakeDisplay::Initialize() {
    log_.add(QStringLiteral("Initialize"));
    failures_.check(QStringLiteral("Initialize"));
}
void FakeDisplay::Display(ZelImageMemory& memory) {
    log_.add(QStringLiteral("Display(%1@%2)").arg(memoryName(memory)).arg(memory.CurrentFrame()));
    // The hook runs before the failure check, so it is called even when this Display is going to
    // fail.
    if (whileDisplaying) {
        whileDisplaying();
    }
    failures_.check(QStringLiteral("Display"));
}

void FakeFileAccess::setFileName(const QString& fileName) {
    log_.add(QStringLiteral("FileName=%1").arg(fileName));
    failures_.check(QStringLiteral("FileName"));
    fileName_ = fileName;
}
void FakeFileAccess::SaveImage(ZelImageMemory& memory) {
    log_.add(QStringLiteral("SaveImage(%1@%2)").arg(memoryName(memory)).arg(memory.CurrentFrame()));
    if (whileSaving) {
        whileSaving();
    }
    failures_.check(QStringLiteral("SaveImage"));
    // Lists successful saves only. The name stays set between saves, so two saves without a new
    // FileName add the same name twice.
    savedFiles.append(fileName_);
}

void FakeCounter::Start() {
    log_.add(QStringLiteral("Counter.Start"));
    failures_.check(QStringLiteral("Start"));
}
void FakeCounter::GetElapsedTime(double& milliseconds) {
    log_.add(QStringLiteral("Counter.GetElapsedTime"));
    failures_.check(QStringLiteral("GetElapsedTime"));
    milliseconds = elapsed;
}

// The box is logged and added to shown before whileOpen runs, so the hook already finds it there.
// The answer is picked afterwards: if the hook causes another box, that inner box takes the front
// answer and this one the next.
MsgAnswer ScriptedPrompter::show(const Message& message) {
    log_.add(msgBoxCall(message));
    shown.append(message);
    if (whileOpen) {
        whileOpen(message);
    }
    if (answers.empty()) {
        return MsgAnswer::Ok;
    }
    const MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

Message ScriptedPrompter::take() {
    return shown.isEmpty() ? Message{} : shown.takeFirst();
}

QString messagesLeft(const ScriptedPrompter& prompter) {
    QStringList boxes;
    for (const Message& m : prompter.shown) {
        boxes << (m.title.isEmpty() ? QStringLiteral("\"%1\"").arg(m.text)
                                    : QStringLiteral("\"%1\" (title \"%2\")").arg(m.text, m.title));
    }
    return QStringLiteral("%1 message box(es) nobody checked: %2")
        .arg(prompter.shown.size())
        .arg(boxes.join(QStringLiteral(", ")));
}

// Returns at once, so a test sees the requested pauses in the log without waiting for them.
void RecordingSleeper::Sleep(int milliseconds) {
    log_.add(QStringLiteral("Sleep(%1)").arg(milliseconds));
}

QString msgBoxCall(const Message& message) {
    return QStringLiteral("MsgBox(%1)").arg(message.text);
}

void FakeConfFileChooser::showModal() {
    log_.add(QStringLiteral("ShowConfDialog"));
    if (whileOpen) {
        whileOpen();
    }
    // A nullopt entry is used up like any other but leaves path_ alone, so the path from an
    // earlier showing is still reported.
    if (!choices.empty()) {
        if (choices.front()) {
            path_ = *choices.front();
        }
        choices.pop_front();
    }
}

// The extension is only logged; it is not appended to the path that a showing returns.
void FakeSaveFileChooser::setStrDefaultExtension(const QString& extension) {
    log_.add(QStringLiteral("SaveDialog.DefaultExtension=%1").arg(extension));
}

void FakeSaveFileChooser::setStrPattern(const QString& pattern) {
    log_.add(QStringLiteral("SaveDialog.Pattern=%1").arg(pattern));
}

void FakeSaveFileChooser::showModal() {
    log_.add(QStringLiteral("ShowSaveDialog"));
    // Clearing first makes a showing without an entry left report an empty path instead of the
    // previous choice, unlike the configuration-file dialog.
    path_.clear();
    if (!choices.empty()) {
        path_ = choices.front();
        choices.pop_front();
    }
}
