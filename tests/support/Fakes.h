#pragma once

#include "CallLog.h"
#include "FailureScript.h"

#include "device/RunStatistics.h"
#include "device/ZelDisplayEx.h"
#include "device/ZelFileAccess.h"
#include "device/ZelImageInfo.h"
#include "device/ZelImageMemory.h"
#include "device/ZelPerformanceCounter.h"
#include "device/ZelVideo.h"
#include "dialogs/SaveFileChooser.h"
#include "dialogs/VideoConfFileChooser.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Sleeper.h"

#include <QList>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>

// An image memory that records every member the tool uses into the shared log, as
// "mem3.FrameCount=10", and fails any of them on command ("mem3.InfoValue2").
class FakeImageMemory : public ZelImageMemory {
  public:
    FakeImageMemory(CallLog& log, QString name) : log_(log), name_(std::move(name)) {}

    const QString& name() const { return name_; }
    FailureScript& failures() { return failures_; }

    qint32 info[4] = {640, 480, 8, 307200};

    qint32 InfoValue1() override { return infoValue(0); }
    qint32 InfoValue2() override { return infoValue(1); }
    qint32 InfoValue3() override { return infoValue(2); }
    qint32 InfoValue4() override { return infoValue(3); }
    void setFrameCount(qint32 count) override;
    void setCurrentFrame(qint32 frame) override;
    qint32 FrameCount() const override { return frameCount_; }
    qint32 CurrentFrame() const override { return currentFrame_; }
    // A 4x2 mono frame whose pixels all hold the current frame index.
    void copyCurrentFrame(FrameImage& out) const override;

  private:
    qint32 infoValue(int index);

    CallLog& log_;
    QString name_;
    FailureScript failures_;
    qint32 frameCount_ = 0;
    qint32 currentFrame_ = 0;
};

QString memoryName(const ZelImageMemory& memory);

// The capture control: records every call with its arguments in order, answers with the values
// a test sets, and fails any operation on command. Like the board, every call leaves its
// outcome for GetLastError: the code of its failure, or 0; `reportedLastError`, when set, is
// what GetLastError answers instead.
class FakeZelVideo : public ZelVideo, public RunStatisticsSource {
  public:
    explicit FakeZelVideo(CallLog& log) : log_(log) {}
    // What runStatistics() tells, unrecorded: the window reads it after a run's own calls.
    RunStatistics statistics;
    RunStatistics runStatistics() const override { return statistics; }
    FailureScript& failures() { return failures_; }

    qint32 lastError = 0;
    std::optional<qint32> reportedLastError;
    qint32 boardType = kBoardTypeHld42;
    qint32 triggerMode = 0;
    qint32 retryMode = 0;
    qint32 cycleTimeMode = 0;
    double cycleTime = 0;
    qint32 exposure = 30;
    double imageWidth = 640;
    double imageHeight = 480;
    qint32 nextHandle = 1;  // LockImageMemory hands out nextHandle, nextHandle + 1, ...
    qint32 grabActive = 0;  // what GrabActive reads
    std::deque<qint32> grabActiveSequence;  // read first, one value per read, when not empty
    qint32 capturedCount = 0;
    qint32 secondValue = 0;
    qint32 latestFrame = 0;
    QString serialReply;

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
    void call(const QString& operation, const QString& record);

    CallLog& log_;
    FailureScript failures_;
};

// The display area: a plain widget that records Initialize, Display (with the memory's current
// frame at the time, "Display(mem2@5)"), Zoom writes and AScope.
class FakeDisplay : public QWidget, public ZelDisplayEx {
  public:
    explicit FakeDisplay(CallLog& log) : log_(log) {}
    FailureScript& failures() { return failures_; }

    double zoom = 1.0;
    qint32 aScope = 0;
    // Runs inside Display once it is logged, to read what the window shows at that moment.
    std::function<void()> whileDisplaying;

    double Zoom() override;
    void setZoom(double zoom) override;
    void setAScope(qint32 on) override;
    void Initialize() override;
    void Display(ZelImageMemory& memory) override;
    QWidget* widget() override { return this; }

  private:
    CallLog& log_;
    FailureScript failures_;
};

class FakeFileAccess : public ZelFileAccess {
  public:
    explicit FakeFileAccess(CallLog& log) : log_(log) {}
    FailureScript& failures() { return failures_; }
    QStringList savedFiles;
    // Runs inside each SaveImage, before a scripted failure; it may raise.
    std::function<void()> whileSaving;

    void setFileName(const QString& fileName) override;
    void SaveImage(ZelImageMemory& memory) override;

  private:
    CallLog& log_;
    FailureScript failures_;
    QString fileName_;
};

// The counter answers GetElapsedTime with `elapsed`.
class FakeCounter : public ZelPerformanceCounter {
  public:
    explicit FakeCounter(CallLog& log) : log_(log) {}
    FailureScript& failures() { return failures_; }
    double elapsed = 0;

    void Start() override;
    void GetElapsedTime(double& milliseconds) override;

  private:
    CallLog& log_;
    FailureScript failures_;
};

// Records every message box, logs "MsgBox(<text>)" and answers from a script (OK when empty).
class ScriptedPrompter : public Prompter {
  public:
    explicit ScriptedPrompter(CallLog& log) : log_(log) {}

    QList<Message> shown;
    std::deque<MsgAnswer> answers;
    // Runs while a box is "open", before it is answered (e.g. to run timer ticks meanwhile).
    std::function<void(const Message&)> whileOpen;

    MsgAnswer show(const Message& message) override;
    // The oldest recorded message, removed; an empty Message when none is left.
    Message take();

  private:
    CallLog& log_;
};

// The boxes still in `shown`, for a failure report:
// 2 message box(es) nobody checked: "a" (title "b"), "c"
QString messagesLeft(const ScriptedPrompter& prompter);

// The end of a test that shows message boxes: each box it expected, it took or compared, so a box
// still in `shown` is one nobody asked for, and the test fails naming it.
#define HLD_VERIFY_NO_MESSAGE_LEFT(prompter) \
    QVERIFY2((prompter).shown.isEmpty(), qPrintable(messagesLeft(prompter)))

class RecordingSleeper : public Sleeper {
  public:
    explicit RecordingSleeper(CallLog& log) : log_(log) {}
    void Sleep(int milliseconds) override;

  private:
    CallLog& log_;
};

// The configuration-file dialog: each showing logs "ShowConfDialog" and takes the next entry
// of `choices`: a path is an OK with that file, nullopt (or no entry left) is the close box,
// which keeps the earlier result.
class FakeConfFileChooser : public VideoConfFileChooser {
  public:
    explicit FakeConfFileChooser(CallLog& log) : log_(log) {}

    std::deque<std::optional<QString>> choices;
    std::function<void()> whileOpen;

    void showModal() override;
    QString strVideoConfFilePath() const override { return path_; }

  private:
    CallLog& log_;
    QString path_;
};

// The save-file dialog: logs "SaveDialog.DefaultExtension=bmp", "SaveDialog.Pattern=*.bmp" and
// "ShowSaveDialog"; each showing takes the next entry of `choices` as its result (empty, or no
// entry left, is Cancel).
class FakeSaveFileChooser : public SaveFileChooser {
  public:
    explicit FakeSaveFileChooser(CallLog& log) : log_(log) {}

    std::deque<QString> choices;

    void setStrDefaultExtension(const QString& extension) override;
    void setStrPattern(const QString& pattern) override;
    void showModal() override;
    QString strFilePath() const override { return path_; }

  private:
    CallLog& log_;
    QString path_;
};

// The log line of a message box: "MsgBox(<text>)".
QString msgBoxCall(const Message& message);
