#include "BoardContract.h"

#include "BoardThreads.h"
#include "GrabStatus.h"
#include "ZelFailures.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"
#include "device/sim/TestPattern.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>
#include <limits>

namespace {
// What a call that must not wait for a lost device may take: a wait for one takes seconds of
// retries, and a sanitizer run on a loaded machine can hold a thread up for a tenth of a second.
constexpr qint64 kAtOnceMs = 500;

// A status as text for a failure message (toString's copy is QtTest's to free).
QString described(const GrabStatus& s) {
    return QStringLiteral("captured %1, second %2, latest %3")
        .arg(s.captured)
        .arg(s.second)
        .arg(s.latest);
}
}  // namespace

void BoardContract::init() {
    board_ = std::make_unique<BoardCore>();
    memory_ = std::make_unique<ImageMemory>();
}

void BoardContract::cleanup() {
    board_.reset();
    memory_.reset();
    QCOMPARE(boardThreadCount(), 0);
}

void BoardContract::open(const QByteArray& ini) {
    QString path = files_.write(ini);
    board_->setConfigFilePath(path);
    board_->Open();
    QCOMPARE(board_->isOpen(), true);
}

qint32 BoardContract::lock(qint32 frames) {
    board_->BindImageMemory(*memory_);
    memory_->setFrameCount(frames);
    return board_->LockImageMemory(*memory_, nullptr, nullptr, nullptr);
}

qint32 BoardContract::lastError() {
    qint32 code = -1;
    board_->GetLastError(code);
    return code;
}

FrameImage BoardContract::frameAt(qint32 index) const {
    FrameImage frame;
    memory_->copyFrame(index, frame);
    return frame;
}

GrabStatus BoardContract::status() {
    GrabStatus s = grabStatusOf(*board_);
    if (!device_.exactMissed) {
        s.second = 0;
    }
    return s;
}

void BoardContract::closedBoardRefuses_data() {
    QTest::addColumn<QString>("call");
    for (const char* call :
         {"BindImageMemory", "GetBoardType", "GetImageInfo", "GetExposureTime", "SetExposureTime",
          "SetTriggerMode", "GetTriggerMode", "CompleteGrab", "SerialTransfer", "StopGrab",
          "LockImageMemory", "UnlockImageMemory", "StartGrab", "GetGrabStatus", "SetRetryMode",
          "RetryMode", "SetCycleTime", "GetCycleTime", "OpenSerial"}) {
        QTest::newRow(call) << QString::fromLatin1(call);
    }
}

// Before Open and after Close alike: code 3, and GetLastError says so.
void BoardContract::closedBoardRefuses() {
    QFETCH(QString, call);
    ZelVideo& video = *board_;
    qint32 value = 0;
    double time = 0;
    QString reply;
    ZelImageInfo info;
    const std::map<QString, std::function<void()>> calls = {
        {"BindImageMemory", [&] { video.BindImageMemory(*memory_); }},
        {"GetBoardType", [&] { video.GetBoardType(value); }},
        {"GetImageInfo", [&] { video.GetImageInfo(info); }},
        {"GetExposureTime", [&] { video.GetExposureTime(value); }},
        {"SetExposureTime", [&] { video.SetExposureTime(1); }},
        {"SetTriggerMode", [&] { video.SetTriggerMode(0); }},
        {"GetTriggerMode", [&] { video.GetTriggerMode(value); }},
        {"CompleteGrab", [&] { video.CompleteGrab(); }},
        {"SerialTransfer", [&] { video.SerialTransfer(QStringLiteral("x"), reply, 0); }},
        {"StopGrab", [&] { video.StopGrab(0); }},
        {"LockImageMemory", [&] { video.LockImageMemory(*memory_, nullptr, nullptr, nullptr); }},
        {"UnlockImageMemory", [&] { video.UnlockImageMemory(value = 1); }},
        {"StartGrab", [&] { video.StartGrab(value = 1, 1, false); }},
        {"GetGrabStatus", [&] { video.GetGrabStatus(value, value, value); }},
        {"SetRetryMode", [&] { video.SetRetryMode(0); }},
        {"RetryMode", [&] { video.RetryMode(); }},
        {"SetCycleTime", [&] { video.SetCycleTime(0, 10); }},
        {"GetCycleTime", [&] { video.GetCycleTime(value, time); }},
        {"OpenSerial", [&] { video.OpenSerial(); }},
    };
    for (const bool opened : {false, true}) {
        if (opened) {
            open(device_.ini);
            board_->Close();
        }
        QCOMPARE(codeOf(calls.at(call)), ZelCode::kNotOpen);
        QCOMPARE(lastError(), ZelCode::kNotOpen);
        // What a closed board still does.
        QCOMPARE(board_->GrabActive(), 0);
        QCOMPARE(lastError(), 0);
        board_->CloseSerial();
        board_->Close();
    }
}

void BoardContract::lastErrorFollowsEachOperation() {
    open(device_.ini);
    QCOMPARE(lastError(), 0);
    QCOMPARE(codeOf([&] { board_->SetTriggerMode(9); }), ZelCode::kBadArgument);
    QCOMPARE(lastError(), ZelCode::kBadArgument);
    qint32 type = 0;
    board_->GetBoardType(type);
    QCOMPARE(type, kBoardTypeHld42);
    QCOMPARE(lastError(), 0);
    qint32 unknown = 99;
    QCOMPARE(codeOf([&] { board_->UnlockImageMemory(unknown); }), ZelCode::kNotLocked);
    QCOMPARE(lastError(), ZelCode::kNotLocked);
    QCOMPARE(lastError(), ZelCode::kNotLocked);  // asking does not change it
    QString reply;
    QCOMPARE(codeOf([&] { board_->SerialTransfer(QStringLiteral("x"), reply, 0); }),
             ZelCode::kSerialClosed);
    QCOMPARE(codeOf([&] { board_->Open(); }), ZelCode::kAlreadyOpen);
    board_->Close();
    QCOMPARE(lastError(), 0);
}

void BoardContract::oneShotFillsFrameZero() {
    open(device_.ini);
    qint32 handle = lock(3);
    QCOMPARE(handle, 1);
    ZelImageInfo info;
    board_->GetImageInfo(info);
    QCOMPARE(memory_->format().width, info.ImageWidth);
    QCOMPARE(memory_->format().height, info.ImageHeight);
    board_->StartGrab(handle, 1, false);
    QCOMPARE(board_->GrabActive(), 0);
    QCOMPARE(status(), (GrabStatus{1, 0, 0}));
    QCOMPARE(frameAt(0).frameNumber, qint64(0));
    QCOMPARE(frameAt(1).frameNumber, qint64(-1));
    board_->StartGrab(handle, 1, false);
    QCOMPARE(frameAt(0).frameNumber, qint64(1));
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, 0, false); }), ZelCode::kBadArgument);
}

// Frame k of a run goes to slot k mod N; the numbers go on across runs.
void BoardContract::aRunWrapsTheRing() {
    open(device_.ini);
    qint32 handle = lock(3);
    board_->StartGrab(handle, 7, true);
    QTRY_COMPARE_WITH_TIMEOUT(status().captured, 7, 10000);
    QCOMPARE(status(), (GrabStatus{7, 0, 0}));
    QCOMPARE(board_->GrabActive(), 0);
    board_->CompleteGrab();
    QCOMPARE(frameAt(0).frameNumber, qint64(6));
    QCOMPARE(frameAt(1).frameNumber, qint64(4));
    QCOMPARE(frameAt(2).frameNumber, qint64(5));
    board_->StartGrab(handle, 2, false);
    QCOMPARE(frameAt(0).frameNumber, qint64(7));
    QCOMPARE(frameAt(1).frameNumber, qint64(8));
    QCOMPARE(frameAt(2).frameNumber, qint64(5));
}

// A poller every 10 ms always reads a count and a newest index that belong together, and the
// frame at that index is the newest or a later lap of it.
void BoardContract::statusIsCoherentUnderThePoller() {
    open(device_.ini);
    constexpr qint32 kRing = 4;
    constexpr qint32 kFrames = 40;
    qint32 handle = lock(kRing);
    board_->StartGrab(handle, kFrames, true);
    qint32 seen = 0;
    int polls = 0;
    QElapsedTimer clock;
    clock.start();
    while (board_->GrabActive() && clock.elapsed() < 20000) {
        const GrabStatus s = status();
        QVERIFY2(s.captured >= seen, qPrintable(described(s)));
        QCOMPARE(s.second, 0);
        if (s.captured > 0) {
            QCOMPARE(s.latest, (s.captured - 1) % kRing);
            const qint64 number = frameAt(s.latest).frameNumber;
            QVERIFY2(number >= s.captured - 1 && (number - (s.captured - 1)) % kRing == 0,
                     qPrintable(QStringLiteral("%1 at %2").arg(number).arg(described(s))));
        } else {
            QCOMPARE(s.latest, 0);
        }
        seen = s.captured;
        ++polls;
        QTest::qWait(10);
    }
    QCOMPARE(status().captured, kFrames);
    QVERIFY(polls > 1);
    board_->CompleteGrab();
}

// GrabActive reads 1 until a status read after the end has delivered the final count.
void BoardContract::grabActiveHoldsUntilTheFinalCount() {
    open(device_.ini);
    qint32 handle = lock(2);
    board_->StartGrab(handle, 3, true);
    // The run's last frame lands in slot 0; then its thread ends, with no status read since.
    QTRY_COMPARE_WITH_TIMEOUT(frameAt(0).frameNumber, qint64(2), 10000);
    QTRY_COMPARE(boardThreadCount(), 0);
    QCOMPARE(board_->GrabActive(), 1);
    QCOMPARE(board_->GrabActive(), 1);
    QCOMPARE(status().captured, 3);
    QCOMPARE(board_->GrabActive(), 0);
    board_->CompleteGrab();
    QCOMPARE(status(), (GrabStatus{3, 0, 0}));
}

void BoardContract::endingMidRun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("StopGrab") << "stop";
    QTest::newRow("Close") << "close";
}

// A run until stopped ends at once, its thread joined, with the frames written counted.
void BoardContract::endingMidRun() {
    QFETCH(QString, how);
    open(device_.ini);
    qint32 handle = lock(4);
    board_->StartGrab(handle, 0, true);
    QTRY_VERIFY_WITH_TIMEOUT(status().captured >= 2, 10000);
    QCOMPARE(board_->GrabActive(), 1);
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, 1, false); }), ZelCode::kGrabBusy);
    QCOMPARE(codeOf([&] { board_->UnlockImageMemory(handle); }), ZelCode::kMemoryBusy);
    if (how == "stop") {
        board_->StopGrab(0);
        QCOMPARE(boardThreadCount(), 0);
        QCOMPARE(board_->GrabActive(), 0);
        const GrabStatus stopped = status();
        QVERIFY(stopped.captured >= 2);
        QCOMPARE(stopped.latest, (stopped.captured - 1) % 4);
        QCOMPARE(frameAt(stopped.latest).frameNumber, qint64(stopped.captured - 1));
        QTest::qWait(50);
        QCOMPARE(status(), stopped);
        board_->UnlockImageMemory(handle);
    } else {
        board_->Close();
        QCOMPARE(boardThreadCount(), 0);
        QVERIFY(!memory_->isLocked());
        QCOMPARE(board_->GrabActive(), 0);
        QCOMPARE(codeOf([&] { status(); }), ZelCode::kNotOpen);
    }
}

// Each frame keeps its record: the device's numbers one apart, host times in order, whole.
void BoardContract::recordsFollowTheirFrames() {
    open(device_.ini);
    constexpr qint32 kFrames = 5;
    qint32 handle = lock(kFrames);
    board_->StartGrab(handle, kFrames, false);
    FrameRecord previous;
    for (qint32 k = 0; k < kFrames; ++k) {
        const FrameImage frame = frameAt(k);
        const FrameRecord& record = frame.record;
        QVERIFY(record.complete);
        QVERIFY(record.deviceFrame >= 0);
        QVERIFY(record.hostTimeNs > 0);
        if (k > 0) {
            QCOMPARE(record.deviceFrame, previous.deviceFrame + 1);
            QVERIFY(record.hostTimeNs > previous.hostTimeNs);
            QCOMPARE(record.deviceTimeNs.has_value(), previous.deviceTimeNs.has_value());
            if (record.deviceTimeNs) {
                QVERIFY(*record.deviceTimeNs > *previous.deviceTimeNs);
            }
        }
        if (device_.stampedFrames) {
            QCOMPARE(readFrameNumber(frame), std::optional<qint64>(record.deviceFrame));
        }
        previous = record;
    }
}

// A device that loses frames: the run goes on, the status counts them, the device's numbers
// in the records skip them.
void BoardContract::lostFramesShowAsGaps() {
    if (device_.lossyIni.isEmpty()) {
        QSKIP("this device cannot be told to lose frames");
    }
    constexpr qint32 kFrames = 30;
    device_.setLossy(true);
    const auto restore = qScopeGuard([this] { device_.setLossy(false); });
    try {
        open(device_.lossyIni);
        qint32 handle = lock(kFrames);
        board_->StartGrab(handle, kFrames, false);
    } catch (const ZelError& error) {
        QFAIL(qPrintable(QStringLiteral("(%1) %2").arg(error.code()).arg(error.description())));
    }
    const GrabStatus status = grabStatusOf(*board_);
    QCOMPARE(status.captured, kFrames);
    QVERIFY2(status.second > 0, qPrintable(described(status)));
    qint64 gaps = 0;
    for (qint32 k = 1; k < kFrames; ++k) {
        gaps += frameAt(k).record.deviceFrame - frameAt(k - 1).record.deviceFrame - 1;
        if (device_.stampedFrames) {
            QCOMPARE(readFrameNumber(frameAt(k)),
                     std::optional<qint64>(frameAt(k).record.deviceFrame));
        }
    }
    QStringList numbers;
    for (qint32 k = 0; k < kFrames; ++k) {
        numbers << QString::number(frameAt(k).record.deviceFrame);
    }
    const QString seen = described(status) + QStringLiteral(": ") + numbers.join(' ');
    QVERIFY2(gaps > 0, qPrintable(seen));
    QVERIFY2(gaps <= status.second, qPrintable(seen));
}

// A one-shot in trigger mode 2 without a pulse ends after the trigger wait with its own code;
// a run in the same mode waits for its pulses as long as it takes.
void BoardContract::oneShotWithoutTriggerEnds() {
    if (device_.untriggeredIni.isEmpty()) {
        QSKIP("this device cannot be kept from triggering");
    }
    open(device_.untriggeredIni);
    qint32 handle = lock(2);
    QElapsedTimer waited;
    waited.start();
    QString description;
    try {
        board_->StartGrab(handle, 1, false);
        QFAIL("a one-shot without a trigger returned");
    } catch (const ZelError& error) {
        QCOMPARE(error.code(), ZelCode::kNoTrigger);
        description = error.description();
    }
    const qint64 ms = waited.elapsed();
    QVERIFY2(ms >= kTriggerWaitMs && ms < kTriggerWaitMs + 1000, qPrintable(QString::number(ms)));
    QVERIFY2(description.contains(QString::number(kTriggerWaitMs)), qPrintable(description));
    QCOMPARE(lastError(), ZelCode::kNoTrigger);
    QCOMPARE(board_->GrabActive(), 0);
    QCOMPARE(boardThreadCount(), 0);

    board_->StartGrab(handle, 0, true);
    QTest::qWait(kTriggerWaitMs * 2);
    QCOMPARE(board_->GrabActive(), 1);
    QCOMPARE(status(), (GrabStatus{0, 0, 0}));
    board_->StopGrab(0);
    QCOMPARE(lastError(), 0);
}

// A device lost in the middle of a run: the status reports it within 2 s with its own code;
// every later operation that needs the device fails at once with it, StopGrab and Close still
// end what runs, and an open once the device is back works again.
void BoardContract::lostDeviceFailsFastUntilReopened() {
    if (device_.losableIni.isEmpty()) {
        QSKIP("this device cannot be made to go away");
    }
    auto revive = qScopeGuard([this] { device_.reviveDevice(); });
    open(device_.losableIni);
    qint32 handle = lock(4);
    board_->StartGrab(handle, 0, true);
    // A device that goes away by itself may do so before the poll sees two frames.
    const auto capturedOrLost = [&] {
        try {
            return status().captured;
        } catch (const ZelError&) {
            return std::numeric_limits<qint32>::max();
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT(capturedOrLost() >= 2, 10000);
    device_.loseDevice();
    QElapsedTimer noticed;
    noticed.start();
    qint32 code = 0;
    QString description;
    while (noticed.elapsed() < 5000) {
        try {
            status();
        } catch (const ZelError& error) {
            code = error.code();
            description = error.description();
            break;
        }
        QTest::qWait(10);
    }
    QCOMPARE(code, ZelCode::kCameraLost);
    QVERIFY2(noticed.elapsed() < 2000, qPrintable(QString::number(noticed.elapsed())));
    QVERIFY(!description.isEmpty());

    const auto fast = [&](const char* what, const std::function<void()>& call) {
        QElapsedTimer took;
        took.start();
        QCOMPARE(codeOf(call), ZelCode::kCameraLost);
        QVERIFY2(took.elapsed() < kAtOnceMs, what);
        QCOMPARE(lastError(), ZelCode::kCameraLost);
    };
    board_->StopGrab(0);
    QCOMPARE(boardThreadCount(), 0);
    QString reply;
    ZelImageInfo info;
    qint32 value = 0;
    fast("StartGrab", [&] { board_->StartGrab(handle, 1, false); });
    fast("GetImageInfo", [&] { board_->GetImageInfo(info); });
    fast("GetExposureTime", [&] { board_->GetExposureTime(value); });
    fast("SetExposureTime", [&] { board_->SetExposureTime(100); });
    fast("LockImageMemory", [&] { lock(1); });
    fast("OpenSerial", [&] { board_->OpenSerial(); });
    fast("GetGrabStatus", [&] { status(); });
    QElapsedTimer closing;
    closing.start();
    board_->UnlockImageMemory(handle);
    board_->Close();
    QVERIFY2(closing.elapsed() < kAtOnceMs, qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(lastError(), 0);

    revive.dismiss();
    device_.reviveDevice();
    open(device_.losableIni);
    handle = lock(1);
    board_->StartGrab(handle, 1, false);
    QCOMPARE(status().captured, 1);
}

int runContract(int argc, char** argv, const std::function<ContractDevice()>& prepare) {
    QCoreApplication app(argc, argv);
    const ContractDevice device = prepare();
    if (device.name.isEmpty()) {
        return 77;
    }
    BoardContract contract(device);
    return QTest::qExec(&contract, argc, argv);
}
