/*
 * Drives a SimBoard and its ImageMemory rings through their public calls and checks results, error
 * codes and the recorded last error. The usual path is open(), which writes ini text to a file and
 * opens the board with it, then lock(), which prepares a memory, then StartGrab, after which
 * status() and frameOf() show what was written. Frames are identified twice, by the number stored
 * with the copy and by the stamp read out of the pixels. A run started with true goes on in a
 * worker thread, so those tests poll with a time limit and count the threads of the process. Each
 * test row gets a new board and new memories.
 */
#include "TestFiles.h"
#include "ZelFailures.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"
#include "device/sim/SerialCamera.h"
#include "device/sim/SimBoard.h"
#include "device/sim/TestPattern.h"

#include <QDir>
#include "GrabStatus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace {

// Threads of this process, from the kernel's own list.
int threadCount() {
    // Linux keeps one directory per thread here, so the count needs that platform. Leaving out .
    // and .. makes it exact.
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Copies one slot of the ring. The index is the slot, not the running number of the frame, which
// comes back in frameNumber.
FrameImage frameOf(const ImageMemory& memory, qint32 index) {
    FrameImage frame;
    memory.copyFrame(index, frame);
    return frame;
}

// Averages the bytes from row height / 2 downwards. The frame number stamp lies above that, so
// only the pattern counts. The format must have at least one byte per row and one row, or the
// division is 0 / 0.
double meanOfLowerHalf(const FrameImage& frame) {
    double sum = 0;
    qint64 count = 0;
    for (qint32 y = frame.format.height / 2; y < frame.format.height; ++y) {
        const std::uint8_t* row = frame.row(y);
        for (qint64 i = 0; i < frame.format.stride(); ++i) {
            sum += row[i];
            ++count;
        }
    }
    return sum / double(count);
}

// A memory of another library: the board must refuse it.
class ForeignMemory : public ZelImageMemory {
  public:
    // The overrides only make the class concrete. The board is expected to refuse it by what it
    // is, whatever these return.
    qint32 InfoValue1() override { return 0; }
    qint32 InfoValue2() override { return 0; }
    qint32 InfoValue3() override { return 0; }
    qint32 InfoValue4() override { return 0; }
    void setFrameCount(qint32) override {}
    void setCurrentFrame(qint32) override {}
    qint32 FrameCount() const override { return 1; }
    qint32 CurrentFrame() const override { return 0; }
    void copyCurrentFrame(FrameImage&) const override {}
};

// A small fast board; tests add the sections they need.
const QByteArray kFastImage = "[Image]\nWidth=320\nHeight=240\n";
// Must stay below kFastImage: globals of one source file are initialised in the order they are
// written. The text ends with a line break so that a test can append a further section directly.
// Tests that want another frame period start from kFastImage, which has no Timing section yet.
const QByteArray kFastBoard = kFastImage + "[Timing]\nFramePeriodMs=1\n";

}  // namespace

// Qt Test runs the private slots in the order declared here, each between init() and cleanup(). A
// slot with a partner ending in _data runs once per row, with a fresh init() for every row. The
// helpers below are plain private methods, so they are not taken for tests.
class TestSimBoard : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void openFailures_data();
    void openFailures();
    void lastErrorFollowsEachOperation();
    void closedBoardRefuses_data();
    void closedBoardRefuses();
    void settingsFromFile();
    void settingChanges_data();
    void settingChanges();

    void bindLockUnlock();
    void foreignAndUnboundMemories();
    void memoryFaults_data();
    void memoryFaults();

    void oneShotWritesNumberedMovingFrames();
    void blockingRunWrapsTheRing();
    void grabRefusals();
    void continuousRunEndsByItself();
    void runUntilStoppedJoinsOnStop();
    void closeMidRun();
    void destructionMidRun();
    void idleStopAndComplete();
    void stopGrabFault();
    void grabFaultInContinuousRun_data();
    void grabFaultInContinuousRun();
    void grabFaultInBlockingRun();
    void retryMasksShortFaults_data();
    void retryMasksShortFaults();
    void triggerModePacing_data();
    void triggerModePacing();
    void exposureChangesBrightness();
    void rgbFramesAreColoured();
    void deepFramesUseTheWholeRange_data();
    void deepFramesUseTheWholeRange();
    void readingWhileTheWorkerWrites();
    void patternAtOddSizes_data();
    void patternAtOddSizes();

    void serialReplies_data();
    void serialReplies();
    void serialDefaultBehaviour_data();
    void serialDefaultBehaviour();
    void serialSetsExposure();
    void serialFailures();

  private:
    void open(const QByteArray& ini);
    qint32 lock(ImageMemory& memory, qint32 frames);
    qint32 lastError();
    GrabStatus status();

    IniFiles inis_;
    // The memories outlive the board, as they do in the tool.
    std::array<std::unique_ptr<ImageMemory>, 3> memories_;
    // Declared after the memories and so destroyed before them, even without cleanup(). A worker
    // may still be writing into a memory until the board is gone.
    std::unique_ptr<SimBoard> board_;
};

// Fresh objects for each row, so no binding, lock, handle or frame number carries over. A failed
// check here makes Qt Test skip the row.
void TestSimBoard::init() {
    QVERIFY(inis_.isValid());
    for (auto& memory : memories_) {
        memory = std::make_unique<ImageMemory>();
    }
    board_ = std::make_unique<SimBoard>();
}

void TestSimBoard::cleanup() {
    // The board has to go first: a check that fails in mid-run returns at once and leaves the
    // worker writing, and only the end of the board stops it before the memories are freed.
    board_.reset();
    for (auto& memory : memories_) {
        memory.reset();
    }
}

// Lets a ZelError from Open through to the test. The board must be closed when this is called,
// since a second Open raises kAlreadyOpen; tests that open twice call Close in between.
void TestSimBoard::open(const QByteArray& ini) {
    QString path = inis_.write(ini);
    board_->setConfigFilePath(path);
    board_->Open();
}

// The order matters. Binding gives the memory the board's format and drops frames it had, so the
// frame count has to follow, and the lock refuses a memory without frames. Returns the handle that
// StartGrab and UnlockImageMemory take; handles start at 1 for each open.
qint32 TestSimBoard::lock(ImageMemory& memory, qint32 frames) {
    board_->BindImageMemory(memory);
    memory.setFrameCount(frames);
    return board_->LockImageMemory(memory, nullptr, nullptr, nullptr);
}

qint32 TestSimBoard::lastError() {
    // An unlikely start value, so a GetLastError that wrote nothing would show in the comparison.
    // Ask right after the operation of interest: the next board call, even a successful one,
    // records its own result.
    qint32 code = -12345;
    board_->GetLastError(code);
    return code;
}

// Throws when the run has ended in a fault, because the status read is what reports it. Tests that
// expect a fault wrap this in codeOf.
GrabStatus TestSimBoard::status() {
    return grabStatusOf(*board_);
}

void TestSimBoard::openFailures_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << QByteArray() << true << ZelCode::kConfigUnreadable;
    QTest::newRow("malformed file")
        << QByteArray("[Image]\nWidth=0\n") << false << ZelCode::kConfigMalformed;
    // The literal is split because a hex escape takes every hex digit that follows, and E is one.
    // The length is given since the text contains zero bytes, at which a plain C string would end.
    QTest::newRow("binary file") << QByteArray(
                                        "\x7f"
                                        "ELF\x02\x01\x01\0\0\0",
                                        10)
                                 << false << ZelCode::kConfigMalformed;
    // Injected codes come through unchanged, whether positive or negative.
    QTest::newRow("open error 3") << QByteArray("[Faults]\nOpenError=3\n") << false << 3;
    QTest::newRow("negative open error") << QByteArray("[Faults]\nOpenError=-7\n") << false << -7;
}

void TestSimBoard::openFailures() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, missing);
    QFETCH(int, code);
    // The absent name is only built, never written, so the path is well formed but leads to no
    // file.
    QString path = missing ? inis_.filePath(QStringLiteral("absent.ini")) : inis_.write(ini);
    board_->setConfigFilePath(path);
    try {
        board_->Open();
        QFAIL("Open succeeded");
    } catch (const ZelError& error) {
        QCOMPARE(error.code(), code);
        QVERIFY(!error.description().isEmpty());
    }
    QCOMPARE(lastError(), code);
    // Asked twice on purpose: reading the last error must not clear it.
    QCOMPARE(lastError(), code);
    QVERIFY(!board_->isOpen());
    qint32 type = 0;
    // Comes after the checks of the last error, because this refused call records kNotOpen in its
    // place.
    QCOMPARE(codeOf([&] { board_->GetBoardType(type); }), ZelCode::kNotOpen);

    // The tool opens again after a failure without a Close in between.
    QString good = inis_.write("[Board]\nType=10\n");
    // The same board object is used again, so a failed Open must leave nothing behind that blocks
    // the next one.
    board_->setConfigFilePath(good);
    board_->Open();
    QCOMPARE(lastError(), 0);
    board_->GetBoardType(type);
    QCOMPARE(type, kBoardTypeHld42);
}

// Walks one board through successes and failures in turn. A success records 0, a failure records
// its code, and reading the record changes nothing. The steps depend on each other: each expected
// 0 follows an operation that had to replace an earlier code.
void TestSimBoard::lastErrorFollowsEachOperation() {
    open(kFastBoard);
    QCOMPARE(lastError(), 0);
    QCOMPARE(codeOf([&] { board_->SetExposureTime(20000); }), ZelCode::kBadArgument);
    QCOMPARE(lastError(), ZelCode::kBadArgument);
    QCOMPARE(lastError(), ZelCode::kBadArgument);
    qint32 exposure = 0;
    // A successful read is enough to replace the kBadArgument from before.
    board_->GetExposureTime(exposure);
    QCOMPARE(lastError(), 0);

    // The refused second Open must not disturb the first: the board is still open afterwards.
    QCOMPARE(codeOf([&] { board_->Open(); }), ZelCode::kAlreadyOpen);
    QCOMPARE(lastError(), ZelCode::kAlreadyOpen);
    QVERIFY(board_->isOpen());
    // Even this plain query counts as an operation and sets the record to 0.
    QCOMPARE(board_->GrabActive(), 0);
    QCOMPARE(lastError(), 0);

    board_->Close();
    QCOMPARE(lastError(), 0);
    // Closing a closed board is no error.
    board_->Close();
    QCOMPARE(lastError(), 0);
    QCOMPARE(codeOf([&] { board_->GetExposureTime(exposure); }), ZelCode::kNotOpen);
    QCOMPARE(lastError(), ZelCode::kNotOpen);
    QString path = inis_.write(kFastBoard);
    // Setting the path works on a closed board and also clears the kNotOpen recorded just before.
    board_->setConfigFilePath(path);
    QCOMPARE(lastError(), 0);
}

void TestSimBoard::closedBoardRefuses_data() {
    QTest::addColumn<QString>("operation");
    // These names are the keys of the map in closedBoardRefuses(). A new operation has to be added
    // in both places; a name without an entry there fails the row.
    for (const char* name :
         {"GetBoardType", "GetImageInfo", "GetExposureTime", "SetExposureTime", "SetTriggerMode",
          "GetTriggerMode", "SetRetryMode", "RetryMode", "SetCycleTime", "GetCycleTime",
          "BindImageMemory", "LockImageMemory", "UnlockImageMemory", "StartGrab", "GetGrabStatus",
          "StopGrab", "CompleteGrab", "OpenSerial", "SerialTransfer"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void TestSimBoard::closedBoardRefuses() {
    QFETCH(QString, operation);
    qint32 value = 0;
    double time = 0;
    ZelImageInfo info;
    QString reply;
    // The lambdas refer to the locals above and write into them, so they can only be run inside
    // this function. Building the whole map for each row is harmless, as just one entry is called.
    const QMap<QString, std::function<void()>> calls{
        {QStringLiteral("GetBoardType"), [&] { board_->GetBoardType(value); }},
        {QStringLiteral("GetImageInfo"), [&] { board_->GetImageInfo(info); }},
        {QStringLiteral("GetExposureTime"), [&] { board_->GetExposureTime(value); }},
        {QStringLiteral("SetExposureTime"), [&] { board_->SetExposureTime(100); }},
        {QStringLiteral("SetTriggerMode"), [&] { board_->SetTriggerMode(1); }},
        {QStringLiteral("GetTriggerMode"), [&] { board_->GetTriggerMode(value); }},
        {QStringLiteral("SetRetryMode"), [&] { board_->SetRetryMode(1); }},
        {QStringLiteral("RetryMode"), [&] { board_->RetryMode(); }},
        {QStringLiteral("SetCycleTime"), [&] { board_->SetCycleTime(1, 50); }},
        {QStringLiteral("GetCycleTime"), [&] { board_->GetCycleTime(value, time); }},
        {QStringLiteral("BindImageMemory"), [&] { board_->BindImageMemory(*memories_[0]); }},
        {QStringLiteral("LockImageMemory"),
         [&] { board_->LockImageMemory(*memories_[0], nullptr, nullptr, nullptr); }},
        {QStringLiteral("UnlockImageMemory"),
         [&] {
             // Handle 1 is the one handed out further down before the Close. The refusal must
             // therefore come from the closed board, with kNotOpen, and not from an unknown
             // handle, which would give kNotLocked.
             value = 1;
             board_->UnlockImageMemory(value);
         }},
        {QStringLiteral("StartGrab"),
         [&] {
             value = 1;
             board_->StartGrab(value, 1, false);
         }},
        {QStringLiteral("GetGrabStatus"), [&] { status(); }},
        {QStringLiteral("StopGrab"), [&] { board_->StopGrab(0); }},
        {QStringLiteral("CompleteGrab"), [&] { board_->CompleteGrab(); }},
        {QStringLiteral("OpenSerial"), [&] { board_->OpenSerial(); }},
        {QStringLiteral("SerialTransfer"),
         [&] { board_->SerialTransfer(QStringLiteral("VER?"), reply, 0); }},
    };
    const auto call = calls.value(operation);
    // An unknown name yields an empty function; calling that would throw std::bad_function_call
    // instead of failing with a clear message.
    QVERIFY(call);

    // The same call is tried in both closed states, before the first Open and after a Close, since
    // the second has had settings, a binding and a lock to forget.
    QCOMPARE(codeOf(call), ZelCode::kNotOpen);  // never opened
    QCOMPARE(lastError(), ZelCode::kNotOpen);

    open(kFastBoard);
    const qint32 handle = lock(*memories_[0], 1);
    QCOMPARE(handle, 1);
    board_->Close();
    QCOMPARE(codeOf(call), ZelCode::kNotOpen);  // opened and closed again
    QCOMPARE(lastError(), ZelCode::kNotOpen);

    // These do not need an open device.
    QCOMPARE(board_->GrabActive(), 0);
    QCOMPARE(lastError(), 0);
    // Closing a serial link that was never opened is accepted too.
    board_->CloseSerial();
    QCOMPARE(lastError(), 0);
}

void TestSimBoard::settingsFromFile() {
    open(
        "[Board]\nType=9\n[Image]\nWidth=800\nHeight=600\n[Exposure]\nValue=1234\n"
        "[Trigger]\nMode=2\n[Retry]\nMode=3\n[CycleTime]\nMode=0\nTime=33.5\n");
    // No expected value below is -1, so a getter that left its output alone would be caught at the
    // first comparison.
    qint32 value = -1;
    board_->GetBoardType(value);
    QCOMPARE(value, 9);
    ZelImageInfo info;
    board_->GetImageInfo(info);
    QCOMPARE(info.ImageWidth, 800.0);
    QCOMPARE(info.ImageHeight, 600.0);
    board_->GetExposureTime(value);
    QCOMPARE(value, 1234);
    board_->GetTriggerMode(value);
    QCOMPARE(value, 2);
    QCOMPARE(board_->RetryMode(), 3);
    double time = -1;
    board_->GetCycleTime(value, time);
    QCOMPARE(value, 0);
    QCOMPARE(time, 33.5);

    // A memory bound to the board takes its format.
    const qint32 handle = lock(*memories_[0], 2);
    QCOMPARE(handle, 1);
    QCOMPARE(memories_[0]->InfoValue1(), 800);
    QCOMPARE(memories_[0]->InfoValue2(), 600);
    // The ini names no PixelFormat, and the value is then 8; the tests of other formats expect 24
    // for Rgb24 and 10, 12 or 16 for the deep ones.
    QCOMPARE(memories_[0]->InfoValue3(), 8);
}

// The rows sit on both sides of each limit: exposure 0 to 10000, trigger mode 0 to 3, retry 0 to
// 255, cycle mode 0 or 1 with a time from 0 to 60000 ms. The time column matters only for the
// cycle rows.
void TestSimBoard::settingChanges_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("accepted");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("exposure 0") << "exposure" << 0 << 0.0 << true;
    QTest::newRow("exposure 10000") << "exposure" << 10000 << 0.0 << true;
    QTest::newRow("exposure -1") << "exposure" << -1 << 0.0 << false;
    QTest::newRow("exposure 10001") << "exposure" << 10001 << 0.0 << false;
    QTest::newRow("trigger 0") << "trigger" << 0 << 0.0 << true;
    QTest::newRow("trigger 3") << "trigger" << 3 << 0.0 << true;
    QTest::newRow("trigger 4") << "trigger" << 4 << 0.0 << false;
    QTest::newRow("trigger -1") << "trigger" << -1 << 0.0 << false;
    QTest::newRow("retry 255") << "retry" << 255 << 0.0 << true;
    QTest::newRow("retry 256") << "retry" << 256 << 0.0 << false;
    QTest::newRow("retry -1") << "retry" << -1 << 0.0 << false;
    QTest::newRow("cycle 0, 0 ms") << "cycle" << 0 << 0.0 << true;
    QTest::newRow("cycle 1, 33.5 ms") << "cycle" << 1 << 33.5 << true;
    QTest::newRow("cycle 1, 60000 ms") << "cycle" << 1 << 60000.0 << true;
    QTest::newRow("cycle mode 2") << "cycle" << 2 << 10.0 << false;
    QTest::newRow("cycle mode -1") << "cycle" << -1 << 10.0 << false;
    QTest::newRow("cycle time negative") << "cycle" << 1 << -1.0 << false;
    QTest::newRow("cycle time too long") << "cycle" << 1 << 60000.5 << false;
    // NaN compares false with everything, so a check of the form time < 0 || time > 60000 would
    // let it pass. It has to be refused as well.
    QTest::newRow("cycle time NaN") << "cycle" << 1 << nan << false;
}

void TestSimBoard::settingChanges() {
    QFETCH(QString, setting);
    QFETCH(int, value);
    QFETCH(double, time);
    QFETCH(bool, accepted);
    // No accepted row equals the value set here, so a setter that did nothing cannot pass. The
    // cycle rows with mode 1 differ from this start in their time.
    open(kFastBoard +
         "[Exposure]\nValue=777\n[Trigger]\nMode=1\n[Retry]\nMode=7\n"
         "[CycleTime]\nMode=1\nTime=12\n");
    // Reads back only the setting of this row. For the settings without a time the second value
    // stays 0, which is what the comparison at the end expects.
    const auto read = [&] {
        qint32 v = 0;
        double t = 0;
        if (setting == QLatin1String("exposure")) {
            board_->GetExposureTime(v);
        } else if (setting == QLatin1String("trigger")) {
            board_->GetTriggerMode(v);
        } else if (setting == QLatin1String("retry")) {
            v = board_->RetryMode();
        } else {
            board_->GetCycleTime(v, t);
        }
        return std::pair(v, t);
    };
    const auto before = read();
    // codeOf gives the code of a thrown ZelError, or 0 when nothing is thrown.
    const qint32 code = codeOf([&] {
        if (setting == QLatin1String("exposure")) {
            board_->SetExposureTime(value);
        } else if (setting == QLatin1String("trigger")) {
            board_->SetTriggerMode(value);
        } else if (setting == QLatin1String("retry")) {
            board_->SetRetryMode(value);
        } else {
            board_->SetCycleTime(value, time);
        }
    });
    // Must be taken before the next read(), because a successful getter sets the last error back
    // to 0.
    const qint32 recorded = lastError();
    const auto after = read();
    if (accepted) {
        QCOMPARE(code, 0);
        QCOMPARE(recorded, 0);
        QCOMPARE(after.first, value);
        QCOMPARE(after.second, setting == QLatin1String("cycle") ? time : 0.0);
    } else {
        QCOMPARE(code, ZelCode::kBadArgument);
        QCOMPARE(recorded, ZelCode::kBadArgument);
        // A refused change leaves the old setting whole. For the cycle pair this means that a good
        // mode with a bad time changes neither of them.
        QCOMPARE(after, before);
    }
}

// Follows the handles through one open and into the next. The steps build on each other: the
// handles 1, 2 and 3 given out first decide which numbers are expected later.
void TestSimBoard::bindLockUnlock() {
    open(kFastBoard);
    std::array<qint32, 3> handles{};
    for (size_t i = 0; i < handles.size(); ++i) {
        handles[i] = lock(*memories_[i], 2);
        QCOMPARE(lastError(), 0);
    }
    QCOMPARE(handles, (std::array<qint32, 3>{1, 2, 3}));
    QVERIFY(memories_[1]->isLocked());
    QCOMPARE(memories_[1]->lockedFrames(), 2);
    // A memory that is already locked is refused rather than given a second handle.
    QCOMPARE(codeOf([&] { board_->LockImageMemory(*memories_[0], nullptr, nullptr, nullptr); }),
             ZelCode::kAlreadyLocked);

    qint32 handle = 2;
    board_->UnlockImageMemory(handle);
    QCOMPARE(handle, 2);  // the tool looks its slot up with the same handle afterwards
    QCOMPARE(lastError(), 0);
    QVERIFY(!memories_[1]->isLocked());
    // A handle that has been given back and one that never existed, 99 below, get the same code.
    QCOMPARE(codeOf([&] { board_->UnlockImageMemory(handle); }), ZelCode::kNotLocked);
    QCOMPARE(lastError(), ZelCode::kNotLocked);
    qint32 unknown = 99;
    QCOMPARE(codeOf([&] { board_->UnlockImageMemory(unknown); }), ZelCode::kNotLocked);

    // Re-locking hands out a new handle; handles are never reused within an open.
    memories_[1]->setFrameCount(3);
    // Unlocking kept the binding, so the memory locks again without a new bind. The handle is 4
    // although 2 is free.
    QCOMPARE(board_->LockImageMemory(*memories_[1], nullptr, nullptr, nullptr), 4);

    // Rebinding a locked memory drops its frames and its handle.
    board_->BindImageMemory(*memories_[2]);
    QVERIFY(!memories_[2]->isLocked());
    // Handle 3 belonged to the memory just bound again, so the unlock finds nothing under it.
    handle = 3;
    QCOMPARE(codeOf([&] { board_->UnlockImageMemory(handle); }), ZelCode::kNotLocked);

    // Close unlocks every memory; the next open starts the handles at 1 again.
    board_->Close();
    for (const auto& memory : memories_) {
        QVERIFY(!memory->isLocked());
    }
    open(kFastBoard);
    QCOMPARE(codeOf([&] { board_->LockImageMemory(*memories_[0], nullptr, nullptr, nullptr); }),
             ZelCode::kNotBound);  // a new open forgets the old bindings
    // Binding once more is enough to use the old memory, and its handle is 1 because Close has
    // reset the counter.
    QCOMPARE(lock(*memories_[0], 1), 1);
}

void TestSimBoard::foreignAndUnboundMemories() {
    open(kFastBoard);
    ForeignMemory foreign;
    QCOMPARE(codeOf([&] { board_->BindImageMemory(foreign); }), ZelCode::kForeignMemory);
    QCOMPARE(lastError(), ZelCode::kForeignMemory);
    QCOMPARE(codeOf([&] { board_->LockImageMemory(foreign, nullptr, nullptr, nullptr); }),
             ZelCode::kForeignMemory);

    // The frame count is set without a binding first, so the lock fails for the missing binding
    // alone and not for a missing count.
    memories_[0]->setFrameCount(1);
    QCOMPARE(codeOf([&] { board_->LockImageMemory(*memories_[0], nullptr, nullptr, nullptr); }),
             ZelCode::kNotBound);
    QCOMPARE(lastError(), ZelCode::kNotBound);

    // A memory bound to another board is not this board's.
    SimBoard other;
    // This second board is a local, so it ends with the test while the memory it bound still
    // lives.
    QString path = inis_.write(kFastBoard);
    other.setConfigFilePath(path);
    other.Open();
    other.BindImageMemory(*memories_[1]);
    memories_[1]->setFrameCount(1);
    QCOMPARE(codeOf([&] { board_->LockImageMemory(*memories_[1], nullptr, nullptr, nullptr); }),
             ZelCode::kNotBound);
}

void TestSimBoard::memoryFaults_data() {
    QTest::addColumn<QByteArray>("faults");
    // One column for the code of setFrameCount and one for the code of the lock after it, because
    // a fault in the first shows up again in the second under another code.
    QTest::addColumn<int>("frameCountCode");
    QTest::addColumn<int>("lockCode");
    QTest::newRow("no fault") << QByteArray() << 0 << 0;
    QTest::newRow("lock refused") << QByteArray("LockRefused=27\n") << 0 << 27;
    // The refused count leaves the memory without frames, which the lock then refuses.
    QTest::newRow("frame count refused")
        << QByteArray("FrameCountRefused=8\n") << 8 << ZelCode::kBadFrameCount;
}

void TestSimBoard::memoryFaults() {
    QFETCH(QByteArray, faults);
    QFETCH(int, frameCountCode);
    QFETCH(int, lockCode);
    // Without a fault the section stays empty, which the board must accept.
    open(kFastBoard + "[Faults]\n" + faults);
    ImageMemory& memory = *memories_[0];
    board_->BindImageMemory(memory);
    QCOMPARE(codeOf([&] { memory.setFrameCount(4); }), frameCountCode);
    const qint32 code =
        codeOf([&] { QCOMPARE(board_->LockImageMemory(memory, nullptr, nullptr, nullptr), 1); });
    QCOMPARE(code, lockCode);
    QCOMPARE(lastError(), lockCode);
    QCOMPARE(memory.isLocked(), lockCode == 0);
}

// A run started with false has finished when StartGrab returns, so the frames can be read at once.
// The test takes two one-shots into the same slot and compares them.
void TestSimBoard::oneShotWritesNumberedMovingFrames() {
    open(kFastBoard);
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 3);
    board_->StartGrab(handle, 1, false);
    QCOMPARE(lastError(), 0);
    QCOMPARE(handle, 1);
    QCOMPARE(board_->GrabActive(), 0);
    // The fields are captured, second and latest, in that order: one frame taken, the newest in
    // slot 0.
    QCOMPARE(status(), (GrabStatus{1, 0, 0}));
    const FrameImage first = frameOf(memory, 0);
    QCOMPARE(first.frameNumber, 0);
    QCOMPARE(readFrameNumber(first), std::optional<qint64>(0));
    QCOMPARE(frameOf(memory, 1).frameNumber, -1);  // a one-shot writes frame 0 only

    // The second one-shot writes slot 0 again, but the board's running number goes on to 1.
    board_->StartGrab(handle, 1, false);
    const FrameImage second = frameOf(memory, 0);
    QCOMPARE(second.frameNumber, 1);
    QCOMPARE(readFrameNumber(second), std::optional<qint64>(1));
    // A black pattern would look the same in both frames, so the picture must have some brightness
    // before movement can be judged.
    QVERIFY(meanOfLowerHalf(first) > 10);
    // Only the second half is compared. The stamp differs between the frames in any case and would
    // hide a pattern that stands still.
    const size_t half = first.pixels.size() / 2;
    QVERIFY2(!std::equal(first.pixels.begin() + qsizetype(half), first.pixels.end(),
                         second.pixels.begin() + qsizetype(half)),
             "the pattern did not move between frames");
}

void TestSimBoard::blockingRunWrapsTheRing() {
    open(kFastBoard);
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 3);
    // Writes frames 0 and 1, so the next run starts from a number other than 0.
    board_->StartGrab(handle, 2, false);
    board_->StartGrab(handle, 5, false);  // frames 2 to 6 of the board
    QCOMPARE(status(), (GrabStatus{5, 0, 1}));
    // Each run begins at slot 0. Frames 2, 3 and 4 fill the three slots, then 5 and 6 overwrite
    // the first two, which leaves 4 in the last. The newest slot is (5 - 1) % 3 = 1.
    const std::array<qint64, 3> expected{5, 6, 4};
    for (qint32 i = 0; i < 3; ++i) {
        const FrameImage frame = frameOf(memory, i);
        QCOMPARE(frame.frameNumber, expected[size_t(i)]);
        QCOMPARE(readFrameNumber(frame), std::optional<qint64>(expected[size_t(i)]));
    }
}

// First the refusals on an idle board, then those during an endless run. After each group the run
// state is checked, because a refused call must neither start nor end a run.
void TestSimBoard::grabRefusals() {
    open(kFastBoard);
    qint32 handle = lock(*memories_[0], 2);
    qint32 unknown = 7;
    QCOMPARE(codeOf([&] { board_->StartGrab(unknown, 1, false); }), ZelCode::kNotLocked);
    QCOMPARE(lastError(), ZelCode::kNotLocked);
    // A blocking run needs at least one frame. For a continuous one 0 means until stopped, so
    // there only a negative count is refused.
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, 0, false); }), ZelCode::kBadArgument);
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, -1, false); }), ZelCode::kBadArgument);
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, -1, true); }), ZelCode::kBadArgument);
    QCOMPARE(lastError(), ZelCode::kBadArgument);
    QCOMPARE(board_->GrabActive(), 0);

    board_->StartGrab(handle, 0, true);
    QCOMPARE(lastError(), 0);
    QCOMPARE(board_->GrabActive(), 1);
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, 1, false); }), ZelCode::kGrabBusy);
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, 5, true); }), ZelCode::kGrabBusy);
    // An endless run has no end to wait for, so CompleteGrab refuses instead of blocking.
    QCOMPARE(codeOf([&] { board_->CompleteGrab(); }), ZelCode::kGrabBusy);
    // The memory of a running grab can be neither unlocked nor bound again, since the worker
    // writes into its frames.
    QCOMPARE(codeOf([&] { board_->UnlockImageMemory(handle); }), ZelCode::kMemoryBusy);
    QCOMPARE(lastError(), ZelCode::kMemoryBusy);
    QCOMPARE(codeOf([&] { board_->BindImageMemory(*memories_[0]); }), ZelCode::kMemoryBusy);
    QVERIFY(memories_[0]->isLocked());
    // Other memories stay free to lock and unlock.
    qint32 other = lock(*memories_[1], 1);
    board_->UnlockImageMemory(other);
    QCOMPARE(board_->GrabActive(), 1);

    board_->StopGrab(0);
    // The handle has survived all the refusals, and the stop has released the memory for
    // unlocking.
    board_->UnlockImageMemory(handle);
    QVERIFY(!memories_[0]->isLocked());
}

// Ten frames go through a ring of four in the background, with the status polled on the way. The
// run must end without a stop, and CompleteGrab afterwards must change nothing.
void TestSimBoard::continuousRunEndsByItself() {
    open(kFastBoard);
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 4);
    board_->StartGrab(handle, 10, true);
    QCOMPARE(lastError(), 0);
    qint32 seen = 0;
    // Collected in a flag because QCOMPARE leaves by a plain return, which does not compile in a
    // lambda that returns a bool.
    bool consistent = true;
    const auto finished = [&] {
        const GrabStatus s = status();
        // The count only grows, and the latest index is always the newest frame's.
        consistent = consistent && s.captured >= seen && s.second == 0 &&
                     (s.captured == 0 ? s.latest == 0 : s.latest == (s.captured - 1) % 4);
        seen = s.captured;
        return board_->GrabActive() == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 10000);
    QVERIFY(consistent);
    QCOMPARE(board_->GrabActive(), 0);
    QCOMPARE(status(), (GrabStatus{10, 0, 1}));
    // Frames 0 to 9 wrap twice: 8 and 9 land in slots 0 and 1, while 6 and 7 remain in slots 2 and
    // 3.
    const std::array<qint64, 4> expected{8, 9, 6, 7};
    for (qint32 i = 0; i < 4; ++i) {
        const FrameImage frame = frameOf(memory, i);
        QCOMPARE(frame.frameNumber, expected[size_t(i)]);
        QCOMPARE(readFrameNumber(frame), std::optional<qint64>(expected[size_t(i)]));
    }
    board_->CompleteGrab();
    QCOMPARE(lastError(), 0);
    QCOMPARE(status(), (GrabStatus{10, 0, 1}));
    board_->UnlockImageMemory(handle);
}

void TestSimBoard::runUntilStoppedJoinsOnStop() {
    open(kFastBoard);
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 4);
    // Counted after the lock and just before the start, so the only difference can be the worker.
    const int idleThreads = threadCount();
    board_->StartGrab(handle, 0, true);
    // No polling here: the thread must exist by the time StartGrab returns.
    QCOMPARE(threadCount(), idleThreads + 1);
    // Twenty frames are five rounds of the ring, so the slot of the newest frame has wrapped when
    // the stop comes.
    QTRY_VERIFY_WITH_TIMEOUT(status().captured >= 20, 10000);
    QCOMPARE(board_->GrabActive(), 1);
    QCOMPARE(status().second, 0);

    board_->StopGrab(0);
    QCOMPARE(lastError(), 0);
    QCOMPARE(board_->GrabActive(), 0);
    const GrabStatus stopped = status();
    QVERIFY(stopped.captured >= 20);
    QCOMPARE(stopped.latest, (stopped.captured - 1) % 4);
    // The count is the truth: the newest frame in memory is the last one counted, and nothing
    // is written after the stop.
    QCOMPARE(frameOf(memory, stopped.latest).frameNumber, qint64(stopped.captured - 1));
    // Polled, since the kernel may list an ended thread for a moment after it has been joined.
    QTRY_COMPARE(threadCount(), idleThreads);
    // At a frame period of 1 ms this is time for about 20 more frames, enough for a worker that
    // had not stopped to change the status or the newest slot.
    QTest::qWait(20);
    QCOMPARE(status(), stopped);
    QCOMPARE(frameOf(memory, stopped.latest).frameNumber, qint64(stopped.captured - 1));

    // The board's running number goes on in the next run.
    board_->StartGrab(handle, 1, false);
    // The first run used the numbers 0 to captured - 1, so the next frame carries the number
    // captured, and a new run writes slot 0.
    QCOMPARE(frameOf(memory, 0).frameNumber, qint64(stopped.captured));
}

// Close without a StopGrab has to end the worker, unlock the memory and leave no thread. Opening
// again then starts from the beginning, with handle 1 and frame number 0.
void TestSimBoard::closeMidRun() {
    open(kFastBoard);
    qint32 handle = lock(*memories_[0], 4);
    const int idleThreads = threadCount();
    board_->StartGrab(handle, 0, true);
    QTRY_VERIFY_WITH_TIMEOUT(status().captured >= 3, 10000);
    board_->Close();
    QCOMPARE(lastError(), 0);
    QCOMPARE(board_->GrabActive(), 0);
    QVERIFY(!memories_[0]->isLocked());
    QTRY_COMPARE(threadCount(), idleThreads);

    open(kFastBoard);
    // The memory needs a new bind and lock, as the Close has dropped both.
    handle = lock(*memories_[0], 1);
    QCOMPARE(handle, 1);
    board_->StartGrab(handle, 1, false);
    QCOMPARE(frameOf(*memories_[0], 0).frameNumber, 0);
}

void TestSimBoard::destructionMidRun() {
    open(kFastBoard);
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 4);
    const int idleThreads = threadCount();
    board_->StartGrab(handle, 0, true);
    QTRY_VERIFY_WITH_TIMEOUT(status().captured >= 3, 10000);
    // Unlike Close, destroying the board leaves the memory locked, which the check below relies
    // on.
    board_.reset();
    QTRY_COMPARE(threadCount(), idleThreads);
    // The memory belongs to the caller and keeps the frames written before.
    QVERIFY(memory.isLocked());
    // Only three of the four slots are checked: with at least 3 frames captured these are written,
    // while the fourth may still be empty. The stamp and the stored number must agree, which a
    // half written frame would break.
    for (qint32 i = 0; i < 3; ++i) {
        const FrameImage frame = frameOf(memory, i);
        QCOMPARE(readFrameNumber(frame), std::optional<qint64>(frame.frameNumber));
    }
}

// Stopping and completing without a run are no errors, and the status of a board that never
// grabbed is all zeros.
void TestSimBoard::idleStopAndComplete() {
    open(kFastBoard);
    board_->StopGrab(0);
    QCOMPARE(lastError(), 0);
    board_->CompleteGrab();
    QCOMPARE(lastError(), 0);
    QCOMPARE(status(), (GrabStatus{0, 0, 0}));
}

// The injected fault makes StopGrab fail and leaves the run as it was. Close must still be able to
// end it, or the worker would outlive the open device.
void TestSimBoard::stopGrabFault() {
    open(kFastBoard + "[Faults]\nStopGrabFails=9\n");
    qint32 handle = lock(*memories_[0], 2);
    const int idleThreads = threadCount();
    board_->StartGrab(handle, 0, true);
    QCOMPARE(codeOf([&] { board_->StopGrab(0); }), 9);
    QCOMPARE(lastError(), 9);
    QCOMPARE(board_->GrabActive(), 1);
    // One more captured frame proves that the worker really goes on and that the run is not just
    // marked active.
    const qint32 before = status().captured;
    QTRY_VERIFY_WITH_TIMEOUT(status().captured > before, 10000);
    board_->Close();
    QCOMPARE(board_->GrabActive(), 0);
    QTRY_COMPARE(threadCount(), idleThreads);
}

void TestSimBoard::grabFaultInContinuousRun_data() {
    // The three calls that deal with a failed run. Each has to clear the fault, so that the next
    // status read works again.
    QTest::addColumn<QString>("clearedBy");
    QTest::newRow("StopGrab") << QStringLiteral("StopGrab");
    QTest::newRow("CompleteGrab") << QStringLiteral("CompleteGrab");
    QTest::newRow("StartGrab") << QStringLiteral("StartGrab");
}

// The camera delivers frames 0 to 4 and fails on the sixth, in the worker, where nobody can catch
// an exception. The fault is kept and raised by the next status read, and by every further one
// until the run is cleared.
void TestSimBoard::grabFaultInContinuousRun() {
    QFETCH(QString, clearedBy);
    open(kFastBoard + "[Faults]\nGrabFailAfter=5\nGrabFailCode=5\n");
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 3);
    board_->StartGrab(handle, 0, true);
    // The run counts as active until a status read has reported its fault.
    QTRY_COMPARE_WITH_TIMEOUT(codeOf([&] { status(); }), 5, 10000);
    // The expected order is a status read first and GrabActive second, because the read is what
    // ends the active state.
    QCOMPARE(lastError(), 5);
    QCOMPARE(board_->GrabActive(), 0);
    QCOMPARE(codeOf([&] { status(); }), 5);  // until the run is dealt with
    // The frames before the fault are there.
    QCOMPARE(frameOf(memory, 4 % 3).frameNumber, 4);

    // All branches end with a status that no longer throws. After a stop or a completion it still
    // describes the failed run: 5 frames, the newest in slot 4 % 3 = 1.
    if (clearedBy == QLatin1String("StopGrab")) {
        board_->StopGrab(0);
        QCOMPARE(status(), (GrabStatus{5, 0, 1}));
    } else if (clearedBy == QLatin1String("CompleteGrab")) {
        board_->CompleteGrab();
        QCOMPARE(status(), (GrabStatus{5, 0, 1}));
    } else {
        board_->StartGrab(handle, 2, false);  // fewer frames than the fault needs
        QCOMPARE(status(), (GrabStatus{2, 0, 1}));
        // The new run wrote frame 5 to slot 0 and frame 6 to slot 1. The failed sixth frame has
        // used up no number.
        QCOMPARE(frameOf(memory, 1).frameNumber, 6);
    }
    QCOMPARE(lastError(), 0);
}

// In a blocking run the fault comes straight out of StartGrab. The frames taken before it must
// still be counted and readable.
void TestSimBoard::grabFaultInBlockingRun() {
    open(kFastBoard + "[Faults]\nGrabFailAfter=5\nGrabFailCode=5\n");
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 8);
    // Exactly five frames pass, since the fault hits only the one after them. The limit counts per
    // run, so the next run gets five good frames of its own.
    board_->StartGrab(handle, 5, false);
    QCOMPARE(lastError(), 0);
    try {
        board_->StartGrab(handle, 10, false);
        QFAIL("the fault did not raise");
    } catch (const ZelError& error) {
        QCOMPARE(error.code(), 5);
        QVERIFY(error.description().contains(QStringLiteral("5 枚")));
    }
    QCOMPARE(lastError(), 5);
    QCOMPARE(board_->GrabActive(), 0);
    // The status can be read without an error, because StartGrab has already reported this fault.
    // The run left frames 5 to 9 in slots 0 to 4.
    QCOMPARE(status(), (GrabStatus{5, 0, 4}));
    QCOMPARE(frameOf(memory, 4).frameNumber, 9);
    // Neither run got as far as slot 5, and a slot never written has the number -1.
    QCOMPARE(frameOf(memory, 5).frameNumber, -1);

    // A one-shot fails at once when the camera fails before its first frame.
    board_->Close();
    open(kFastBoard + "[Faults]\nGrabFailAfter=0\n");
    handle = lock(memory, 1);
    // The ini gives no GrabFailCode, so the general kGrabFailed is expected.
    QCOMPARE(codeOf([&] { board_->StartGrab(handle, 1, false); }), ZelCode::kGrabFailed);
    // This slot held a frame before the Close. Locking anew has emptied it, and the failed grab
    // wrote nothing.
    QCOMPARE(frameOf(memory, 0).frameNumber, -1);
}

void TestSimBoard::retryMasksShortFaults_data() {
    // attempts is how many tries the camera loses, with 0 for all of them; retries is how many
    // extra tries the board may make. A run survives when retries is at least attempts: with three
    // lost, the first try and two retries fail and the third retry gets the frame.
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("fails");
    QTest::newRow("lost for good, retries do not help") << 0 << 5 << true;
    QTest::newRow("one lost frame, no retry") << 1 << 0 << true;
    QTest::newRow("one lost frame, one retry") << 1 << 1 << false;
    QTest::newRow("three lost, two retries") << 3 << 2 << true;
    QTest::newRow("three lost, three retries") << 3 << 3 << false;
}

void TestSimBoard::retryMasksShortFaults() {
    QFETCH(int, attempts);
    QFETCH(int, retries);
    QFETCH(bool, fails);
    // Two good frames come first, so the fault falls in the middle of the eight frame run.
    open(kFastBoard + QStringLiteral("[Faults]\nGrabFailAfter=2\nGrabFailCode=77\n"
                                     "GrabFailAttempts=%1\n")
                          .arg(attempts)
                          .toLatin1());
    board_->SetRetryMode(retries);
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 8);
    board_->StartGrab(handle, 8, true);
    // Polled as the window does: the status, then the activity.
    const auto over = [&] {
        // The status read has to stay although its result is dropped: a failed run counts as
        // active until its fault has been read, so GrabActive alone would never turn 0.
        codeOf([&] { status(); });
        return board_->GrabActive() == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(over(), 10000);
    if (fails) {
        QCOMPARE(codeOf([&] { status(); }), 77);
        board_->StopGrab(0);
        // Only the two frames before the fault count, however many retries were made.
        QCOMPARE(status().captured, 2);
    } else {
        QCOMPARE(status(), (GrabStatus{8, 0, 7}));
        for (qint32 i = 0; i < 8; ++i) {
            // The lost tries leave no gap: the numbers run from 0 to 7, one per slot.
            QCOMPARE(frameOf(memory, i).frameNumber, qint64(i));
        }
    }
}

void TestSimBoard::triggerModePacing_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("cycleMode");
    QTest::addColumn<double>("cycleTime");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    // Frame period 10 ms, external period 250 ms, bursts of 3. The lower bound is exact (the
    // deadlines count from the start); the upper one only tells a mode from the others.
    QTest::newRow("0 normal: frame period") << 0 << 1 << 80.0 << 4 << 40 << 240;
    // Four frames at a cycle time of 80 ms take 320 ms, while at the frame period they would take
    // 40.
    QTest::newRow("1 internal: cycle time") << 1 << 1 << 80.0 << 4 << 320 << 520;
    // A cycle time of 0, or cycle mode 0 in the next row, falls back to the frame period, so both
    // expect 4 * 10 = 40 ms.
    QTest::newRow("1 internal, cycle time 0: frame period") << 1 << 1 << 0.0 << 4 << 40 << 240;
    QTest::newRow("1 internal, cycle mode 0: frame period") << 1 << 0 << 80.0 << 4 << 40 << 240;
    // Two frames at the external period of 250 ms take 500 ms; the cycle time has no effect here.
    QTest::newRow("2 external 1: external period") << 2 << 1 << 80.0 << 2 << 500 << 800;
    QTest::newRow("3 external 2: one burst") << 3 << 1 << 80.0 << 3 << 30 << 230;
    // Three frames take 30 ms, then come the external period of 250 ms and one more frame of 10
    // ms, 290 ms in all. The row before ends with the burst and so sees no pause.
    QTest::newRow("3 external 2: pause after a burst") << 3 << 1 << 80.0 << 4 << 290 << 490;
}

void TestSimBoard::triggerModePacing() {
    QFETCH(int, mode);
    QFETCH(int, cycleMode);
    QFETCH(double, cycleTime);
    QFETCH(int, frames);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    // Starts from kFastImage because kFastBoard already has a Timing section with another period.
    open(kFastImage +
         "[Timing]\nFramePeriodMs=10\n"
         "[Trigger]\nExternalPeriodMs=250\nExternalBurst=3\n");
    board_->SetTriggerMode(mode);
    board_->SetCycleTime(cycleMode, cycleTime);
    qint32 handle = lock(*memories_[0], 4);
    QElapsedTimer timer;
    timer.start();
    // A blocking run, so the timer covers all the frames and nothing else but the start.
    board_->StartGrab(handle, frames, false);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(status().captured, frames);
    // One millisecond of slack allows for elapsed() counting in whole milliseconds.
    QVERIFY2(elapsed >= atLeastMs - 1, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QVERIFY2(elapsed < belowMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

void TestSimBoard::exposureChangesBrightness() {
    open(kFastBoard);
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 1);
    // Below any mean, so the black frame at exposure 0 still counts as brighter than its
    // predecessor.
    double previous = -1;
    for (const qint32 exposure : {0, 250, 1000, 2000}) {
        board_->SetExposureTime(exposure);
        // The pattern moves on with each shot, so the frames differ in content too. The mean over
        // half the picture has to rise all the same.
        board_->StartGrab(handle, 1, false);
        const FrameImage frame = frameOf(memory, 0);
        const double mean = meanOfLowerHalf(frame);
        if (exposure == 0) {
            QCOMPARE(mean, 0.0);
        }
        QVERIFY2(mean > previous, qPrintable(QStringLiteral("exposure %1: mean %2 after %3")
                                                 .arg(exposure)
                                                 .arg(mean)
                                                 .arg(previous)));
        previous = mean;
        // The stamp does not depend on the exposure.
        QCOMPARE(readFrameNumber(frame), std::optional<qint64>(frame.frameNumber));
    }
}

void TestSimBoard::rgbFramesAreColoured() {
    open("[Image]\nWidth=320\nHeight=240\nPixelFormat=Rgb24\n[Timing]\nFramePeriodMs=1\n");
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 1);
    QCOMPARE(memory.InfoValue3(), 24);
    board_->StartGrab(handle, 1, false);
    const FrameImage frame = frameOf(memory, 0);
    QCOMPARE(frame.pixels.size(), size_t(320 * 240 * 3));
    QCOMPARE(readFrameNumber(frame), std::optional<qint64>(0));
    bool coloured = false;
    // The start is 230400 / 2 = 115200, a multiple of 3, so each step looks at the three bytes of
    // one pixel. A grey pixel has them equal; one pixel with a difference is enough.
    for (size_t i = frame.pixels.size() / 2; i + 2 < frame.pixels.size() && !coloured; i += 3) {
        coloured =
            frame.pixels[i] != frame.pixels[i + 1] || frame.pixels[i + 1] != frame.pixels[i + 2];
    }
    QVERIFY(coloured);
    // The camera's own answer must name the same format as the memory reports.
    board_->OpenSerial();
    QString format;
    board_->SerialTransfer(QStringLiteral("FMT?"), format, 1);
    QCOMPARE(format, QStringLiteral("Rgb24"));
}

void TestSimBoard::deepFramesUseTheWholeRange_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("bits");
    QTest::newRow("Mono10") << QByteArray("Mono10") << 10;
    QTest::newRow("Mono12") << QByteArray("Mono12") << 12;
    QTest::newRow("Mono16") << QByteArray("Mono16") << 16;
}

// Samples deeper than 8 bits take two bytes each, so all three formats have the same frame size.
// The test checks the range of the values in the pattern, then that the stamp is read at full
// depth.
void TestSimBoard::deepFramesUseTheWholeRange() {
    QFETCH(QByteArray, name);
    QFETCH(int, bits);
    open(kFastImage + "PixelFormat=" + name + "\n[Timing]\nFramePeriodMs=1\n");
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 1);
    QCOMPARE(memory.InfoValue3(), bits);
    QCOMPARE(memory.InfoValue4(), 320 * 240 * 2);
    board_->StartGrab(handle, 1, false);
    // The second shot overwrites slot 0, so the stamp has to give 1 rather than 0.
    board_->StartGrab(handle, 1, false);
    FrameImage frame = frameOf(memory, 0);
    QCOMPARE(frame.pixels.size(), size_t(320 * 240 * 2));
    QCOMPARE(readFrameNumber(frame), std::optional<qint64>(1));

    // The pattern below the stamp reaches black and white and uses the bits below the top 8.
    const int white = (1 << bits) - 1;
    // For Mono12 white is 4095 and the low bits are 15. A pattern made by shifting 8 bit values up
    // would leave these bits 0.
    const int lowBits = (1 << (bits - 8)) - 1;
    int lowest = white;
    int highest = 0;
    bool belowTop8 = false;
    for (size_t i = frame.pixels.size() / 2; i < frame.pixels.size(); i += 2) {
        // The low byte comes first. The loop starts at byte 76800, which is even and so the start
        // of a sample.
        const int v = frame.pixels[i] | (frame.pixels[i + 1] << 8);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        belowTop8 = belowTop8 || (v & lowBits) != 0;
    }
    QCOMPARE(lowest, 0);
    QCOMPARE(highest, white);
    QVERIFY(belowTop8);

    // The same frame cut to its top 8 bits carries no number.
    for (size_t i = 0; i < frame.pixels.size(); i += 2) {
        // The format still says 10, 12 or 16 bits while no sample is above 255 any more: in Mono10
        // white drops from 1023 to 255. The reader must answer with nothing rather than a wrong
        // number.
        const int v = frame.pixels[i] | (frame.pixels[i + 1] << 8);
        frame.pixels[i] = std::uint8_t(v >> (bits - 8));
        frame.pixels[i + 1] = 0;
    }
    QCOMPARE(readFrameNumber(frame), std::optional<qint64>());

    board_->OpenSerial();
    QString format;
    board_->SerialTransfer(QStringLiteral("FMT?"), format, 1);
    QCOMPARE(format, QString::fromLatin1(name));
}

// Looks for torn frames. The worker writes three slots without a pause while this thread copies
// them, and every copy is compared with a picture rendered here from its frame number. That works
// because a second TestPattern prepared with the same settings gives the same bytes for the same
// number.
void TestSimBoard::readingWhileTheWorkerWrites() {
    open(kFastImage + "[Timing]\nFramePeriodMs=0\n[Pattern]\nKind=checker\nSpeed=7\n");
    ImageMemory& memory = *memories_[0];
    qint32 handle = lock(memory, 3);
    const SimSettings& s = board_->settings();
    TestPattern expected;
    // Uses the board's own settings, so the reference follows the ini. They must not change during
    // the run.
    expected.prepare(s.format, s.patternKind, s.patternSpeed, s.exposure);
    std::vector<std::uint8_t> reference(size_t(s.format.frameBytes()));

    board_->StartGrab(handle, 0, true);
    std::set<qint64> numbers;
    FrameImage copy;
    QElapsedTimer timer;
    timer.start();
    int copies = 0;
    // Goes on until there are 300 copies and 20 different frames, since copies alone could all
    // show the same few. The limit of 20 seconds keeps a stuck worker from hanging the test.
    while ((copies < 300 || numbers.size() < 20) && timer.elapsed() < 20000) {
        memory.copyFrame(copies % 3, copy);
        ++copies;
        // A slot the worker has not reached yet has no picture to compare. The copy still counts,
        // which keeps the slots taking turns.
        if (copy.frameNumber < 0) {
            continue;
        }
        // A copy is one whole frame: stamp, frame number and every pixel agree.
        QCOMPARE(readFrameNumber(copy), std::optional<qint64>(copy.frameNumber));
        // Rendered again for each copy, as any number may turn up. A failed check below leaves
        // with the worker running, and cleanup() then ends it.
        expected.render(copy.frameNumber, reference.data());
        QVERIFY2(copy.pixels == reference,
                 qPrintable(QStringLiteral("frame %1 is torn").arg(copy.frameNumber)));
        numbers.insert(copy.frameNumber);
    }
    QVERIFY(board_->GrabActive() == 1);
    board_->StopGrab(0);
    QVERIFY2(numbers.size() >= 20, qPrintable(QString::number(numbers.size())));
    // The numbers of this first run start at 0, so the count must be greater than the largest
    // number seen.
    QVERIFY(status().captured > *numbers.rbegin());
}

void TestSimBoard::patternAtOddSizes_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("rgb");
    QTest::addColumn<int>("kind");
    // The stamp can be read only when the frame is at least 256 wide and 16 high. The rows lie
    // just below and exactly at both limits, with extreme sizes around them.
    QTest::addColumn<bool>("readable");
    QTest::newRow("1x1") << 1 << 1 << false << int(PatternKind::Gradient) << false;
    QTest::newRow("3x7 rgb checker") << 3 << 7 << true << int(PatternKind::Checker) << false;
    QTest::newRow("255x16, one block short")
        << 255 << 16 << false << int(PatternKind::Bars) << false;
    QTest::newRow("256x15, one row short") << 256 << 15 << false << int(PatternKind::Bars) << false;
    QTest::newRow("256x16, just the stamp") << 256 << 16 << true << int(PatternKind::Bars) << true;
    QTest::newRow("16384x20 rgb") << 16384 << 20 << true << int(PatternKind::Gradient) << true;
    QTest::newRow("257x1000 checker") << 257 << 1000 << false << int(PatternKind::Checker) << true;
}

// Renders straight into a buffer, with no board. In frames too small for the stamp render() must
// still work, and the reader must report nothing.
void TestSimBoard::patternAtOddSizes() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, rgb);
    QFETCH(int, kind);
    QFETCH(bool, readable);
    FrameImage frame;
    frame.format = {width, height, rgb ? PixelFormat::Rgb24 : PixelFormat::Mono8};
    frame.pixels.assign(size_t(frame.format.frameBytes()), 0x11);
    TestPattern pattern;
    pattern.prepare(frame.format, PatternKind(kind), 4095, 1000);
    // The stamp carries the lower 32 bits only, so the 7 in the upper half is lost and 0xDEADBEEF
    // comes back. That is above the largest signed 32 bit value and must not turn negative.
    const qint64 number = 0xDEADBEEFLL + (qint64(7) << 32);
    pattern.render(number, frame.pixels.data());
    QCOMPARE(readFrameNumber(frame),
             readable ? std::optional<qint64>(0xDEADBEEFLL) : std::optional<qint64>());
    // A frame never written carries no number, even one of the right size.
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    // All zeros must give no number at all, not frame 0.
    QCOMPARE(readFrameNumber(frame), std::optional<qint64>());
}

void TestSimBoard::serialReplies_data() {
    QTest::addColumn<QString>("send");
    // Option 0 ends the reply with CR LF, option 1 leaves it bare.
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("reply");
    const QString crlf = QStringLiteral("\r\n");
    QTest::newRow("version, CR LF") << "VER?" << 0 << SerialCamera::kVersion + crlf;
    QTest::newRow("version, no terminator") << "VER?" << 1 << SerialCamera::kVersion;
    // Letter case and a line end in the command are ignored, and so are the spaces around SIZE?
    // below.
    QTest::newRow("any case, line end sent") << "ver?\r\n" << 1 << SerialCamera::kVersion;
    QTest::newRow("exposure") << "EXP?" << 1 << "1500";
    QTest::newRow("trigger mode") << "TRG?" << 1 << "2";
    QTest::newRow("size") << " SIZE? " << 1 << "320x240";
    // The text from the ini ends with a CR of its own, and the terminator is added after it, so
    // two CRs follow each other.
    QTest::newRow("reply line with escapes") << "ID?" << 0 << "CAM\x01\r" + crlf;
    QTest::newRow("reply line overrides the built-in") << "fmt?" << 1 << "custom";
    // An empty reply line is an answer of no characters and still gets its terminator. It differs
    // from a command with no reply line, which is echoed.
    QTest::newRow("empty reply line still answers") << "QUIET" << 0 << crlf;
    QTest::newRow("unknown command echoed") << "HELLO 1" << 0 << "HELLO 1" + crlf;
    QTest::newRow("empty send echoed") << "" << 1 << "";
}

void TestSimBoard::serialReplies() {
    QFETCH(QString, send);
    QFETCH(int, option);
    QFETCH(QString, reply);
    // The doubled backslashes put the escapes into the file as text, and the board turns them into
    // characters. The command follows Reply. in the key.
    open(kFastBoard +
         "[Exposure]\nValue=1500\n[Trigger]\nMode=2\n"
         "[Serial]\nReply.ID?=CAM\\x01\\r\nReply.FMT?=custom\nReply.QUIET=\n");
    board_->OpenSerial();
    QString answer;
    board_->SerialTransfer(send, answer, option);
    QCOMPARE(lastError(), 0);
    QCOMPARE(answer, reply);
    board_->CloseSerial();
    QCOMPARE(lastError(), 0);
}

void TestSimBoard::serialDefaultBehaviour_data() {
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("reply");
    QTest::newRow("echo") << QByteArray("Default=echo\n") << QStringLiteral("PING\r\n");
    // A silent camera sends nothing at all, so even option 0 adds no terminator.
    QTest::newRow("silent camera: no terminator either")
        << QByteArray("Default=none\n") << QString();
    QTest::newRow("fixed text") << QByteArray("Default=fixed\nDefaultReply=ERR\\t?\n")
                                << QStringLiteral("ERR\t?\r\n");
    // Without a DefaultReply line the fixed answer is NG.
    QTest::newRow("fixed, default text")
        << QByteArray("Default=fixed\n") << QStringLiteral("NG\r\n");
}

void TestSimBoard::serialDefaultBehaviour() {
    QFETCH(QByteArray, serial);
    QFETCH(QString, reply);
    open(kFastBoard + "[Serial]\n" + serial);
    board_->OpenSerial();
    // Filled beforehand so that the silent row proves the old text is replaced by an empty one.
    QString answer = QStringLiteral("stale");
    board_->SerialTransfer(QStringLiteral("PING"), answer, 0);
    QCOMPARE(answer, reply);
}

// The serial command and SetExposureTime work on the same setting: a value set over the link is
// read back through the board. The limit of 10000 holds here too, but the camera answers NG and no
// ZelError is raised.
void TestSimBoard::serialSetsExposure() {
    open(kFastBoard);
    board_->OpenSerial();
    QString answer;
    board_->SerialTransfer(QStringLiteral("EXP 1200\r"), answer, 1);
    QCOMPARE(answer, QStringLiteral("OK"));
    qint32 exposure = 0;
    board_->GetExposureTime(exposure);
    QCOMPARE(exposure, 1200);
    board_->SerialTransfer(QStringLiteral("EXP 20000"), answer, 1);
    QCOMPARE(answer, QStringLiteral("NG"));
    // The refused 20000 has left the earlier exposure in place.
    board_->SerialTransfer(QStringLiteral("EXP?"), answer, 1);
    QCOMPARE(answer, QStringLiteral("1200"));
}

void TestSimBoard::serialFailures() {
    QCOMPARE(codeOf([&] { board_->OpenSerial(); }), ZelCode::kNotOpen);
    open(kFastBoard);
    // Carried through all the failures below: a transfer that throws must not touch the caller's
    // reply.
    QString answer = QStringLiteral("untouched");
    QCOMPARE(codeOf([&] { board_->SerialTransfer(QStringLiteral("VER?"), answer, 0); }),
             ZelCode::kSerialClosed);
    QCOMPARE(lastError(), ZelCode::kSerialClosed);
    board_->OpenSerial();
    board_->OpenSerial();  // a link left open by a failed exchange opens again
    QCOMPARE(lastError(), 0);
    // Only options 0 and 1 exist; both neighbours are refused although the link is open.
    QCOMPARE(codeOf([&] { board_->SerialTransfer(QStringLiteral("VER?"), answer, 2); }),
             ZelCode::kBadArgument);
    QCOMPARE(codeOf([&] { board_->SerialTransfer(QStringLiteral("VER?"), answer, -1); }),
             ZelCode::kBadArgument);
    QCOMPARE(answer, QStringLiteral("untouched"));
    board_->CloseSerial();
    QCOMPARE(codeOf([&] { board_->SerialTransfer(QStringLiteral("VER?"), answer, 0); }),
             ZelCode::kSerialClosed);
    board_->Close();

    open(kFastBoard + "[Faults]\nSerialError=5\n");
    // The injected fault belongs to the exchange, so opening the link still succeeds.
    board_->OpenSerial();
    QCOMPARE(codeOf([&] { board_->SerialTransfer(QStringLiteral("VER?"), answer, 0); }), 5);
    QCOMPARE(lastError(), 5);
    QCOMPARE(answer, QStringLiteral("untouched"));
}

// Starts a QCoreApplication, so no display is needed while the waits above still have an event
// loop. The moc file has to be included below because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestSimBoard)
#include "tst_simboard.moc"
