/*
 * Drives BoardCore with two recording backends and a scripted frame source, to check which backend
 * a configuration file selects, which settings are let through, and how a run counts, stores and
 * reports what arrives. init registers a factory for each backend; when BoardCore calls one, it
 * leaves a raw pointer in the fixture through which a test sets scripts, timeouts and failures. A
 * test therefore opens a file for a backend before it touches that pointer. Both backends write to
 * one log, so the order of calls can be compared across them. A run goes through openFile, lock
 * and start, and is then judged by status, the statistics and the records in the memory.
 */
#include "BoardThreads.h"
#include "CallLog.h"
#include "GrabStatus.h"
#include "TestFiles.h"
#include "ZelFailures.h"

#include "device/BoardCore.h"
#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/IniFile.h"
#include "device/ZelError.h"

#include <QtTest>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {
using Arrival = FrameSource::Arrival;

// The time is derived from the number, so a record that ended up with the wrong frame shows: frame
// 15 must carry 15000 ns. lostBefore is the number of frames missing just ahead of this one.
FrameSource::Next frame(qint64 number, qint64 lostBefore = 0) {
    FrameSource::Next next;
    next.arrival = Arrival::Frame;
    next.record.deviceFrame = number;
    next.record.deviceTimeNs = 1000 * number;
    next.record.exposureUs = 250;
    next.lostBefore = lostBefore;
    return next;
}

// Built on frame() so that it has a full record as well; storing it by mistake would put its
// number into the ring.
FrameSource::Next incomplete(qint64 number) {
    FrameSource::Next next = frame(number);
    next.arrival = Arrival::Incomplete;
    next.incompleteReason = QStringLiteral("missing packets");
    return next;
}

// The code and the text are both expected to come out in the error a one-shot run throws.
FrameSource::Next fault(qint32 code) {
    FrameSource::Next next;
    next.arrival = Arrival::Fault;
    next.faultCode = code;
    next.faultText = QStringLiteral("the camera went away");
    return next;
}

// A device that sends what its script says, then nothing: each frame's pixels are its number.
class ScriptedSource : public FrameSource {
  public:
    explicit ScriptedSource(std::deque<Next> script) : script_(std::move(script)) {}
    // Scripted entries come back at once, whatever the deadline. With the script used up, the call
    // blocks until wake or the deadline and returns a default Next, which is how a silent device
    // looks to the core.
    Next next(Clock::time_point deadline) override {
        if (script_.empty()) {
            std::unique_lock lock(mutex_);
            // The predicate sees a wake that came before the wait began, and ignores spurious
            // wakeups.
            woken_.wait_until(lock, deadline, [this] { return wake_; });
            // Cleared so that one wake ends one wait.
            wake_ = false;
            return {};
        }
        Next next = script_.front();
        script_.pop_front();
        // fill gets no frame number, so the one just handed out is kept for it. fill must follow
        // the next() whose frame it is to deliver.
        current_ = next.record.deviceFrame;
        return next;
    }
    // Writes the first byte alone and leaves the other 15 of an 8 x 2 frame untouched. The number
    // is cut to 8 bits, so tests that compare pixels need frame numbers below 256.
    void fill(std::uint8_t* out) override { out[0] = std::uint8_t(current_); }
    void wake() override {
        // The flag changes under the lock, so a wake cannot fall between the waiter's check and
        // its sleep.
        std::lock_guard lock(mutex_);
        wake_ = true;
        woken_.notify_all();
    }

  private:
    std::deque<Next> script_;
    qint64 current_ = 0;
    // Guards wake_ alone. script_ and current_ have no lock, so next and fill must be called from
    // one thread at a time.
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false;
};

// A backend that records what the core asks of it, in order, and runs the scripted device.
class RecordingBackend : public CaptureBackend {
  public:
    RecordingBackend(QString name, CallLog& log) : name_(std::move(name)), log_(log) {}

    // The call is logged before it can fail, so a refused open still counts in the log.
    BoardSettings open(const IniDocument& document) override {
        add(QStringLiteral("open"));
        // The key should be gone from the document by now. If it is not, this extra entry breaks
        // the tests that compare the whole log.
        if (document.entry("Board", "Backend")) {
            add(QStringLiteral("saw the Backend key"));
        }
        if (openFails) {
            throw ZelError(openFails, QStringLiteral("no device"));
        }
        return fileSettings;
    }
    void close() override { add(QStringLiteral("close")); }
    FrameFormat frameFormat(const char*) override { return {8, 2, PixelFormat::Mono8}; }
    qint32 exposure() override { return 7; }
    void setExposure(qint32 value) override { add(QStringLiteral("setExposure(%1)").arg(value)); }
    // Accepts whatever it is given, so a refusal in the settings test comes from the core. The
    // cycle time prints with six significant digits: 40.0 as 40 and 60000.0 as 60000.
    void checkSettings(const BoardSettings&, const BoardSettings& next) override {
        add(QStringLiteral("checkSettings(%1,%2,%3,%4)")
                .arg(next.triggerMode)
                .arg(next.retryMode)
                .arg(next.cycleTimeMode)
                .arg(next.cycleTime));
    }
    // The script is copied into the source, so a second run plays it again from the start unless
    // the test assigns a new one in between.
    RunStart startRun(const BoardSettings&, ImageMemory&) override {
        add(QStringLiteral("startRun"));
        return {std::make_unique<ScriptedSource>(script), timeoutMs};
    }
    void endRun() override { add(QStringLiteral("endRun")); }
    // Echoes the question with the totals it was given, which makes the core's running sums
    // visible in a reply.
    std::optional<QString> answer(const QString& send, const BoardSettings&,
                                  const RunTotals& totals) override {
        return QStringLiteral("%1 %2/%3").arg(send).arg(totals.frames).arg(totals.incomplete);
    }

    // Trigger mode 2, retry mode 1, cycle mode 0 and a cycle time of 40. The strings expected in
    // the settings test are these values with the changed ones replaced.
    BoardSettings fileSettings{2, 1, 0, 40.0};
    std::deque<FrameSource::Next> script;
    // Zero means no timeout.
    qint32 timeoutMs = 0;
    // Zero lets open succeed; another value is the code it throws.
    qint32 openFails = 0;

  private:
    void add(const QString& call) { log_.add(name_ + QStringLiteral(".") + call); }
    QString name_;
    CallLog& log_;
};
}  // namespace

// The capture control as every backend shares it: the backend the file names, the settings
// and their limits, and the run's accounting, on a scripted device that needs no thread of its
// own and no camera.
class TestBoardCore : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        log.clear();
        made.clear();
        Backends backends;
        // The refusal of an unknown name lists the backends in this order, and a file without the
        // key opens sim.
        for (const char* name : {"sim", "cam"}) {
            backends.push_back({QString::fromLatin1(name),
                                [this, name] {
                                    made << QString::fromLatin1(name);
                                    auto backend = std::make_unique<RecordingBackend>(
                                        QString::fromLatin1(name), log);
                                    (QByteArray(name) == "sim" ? sim : cam) = backend.get();
                                    // The raw pointer was taken just before ownership leaves with
                                    // the return. It is valid as long as the board keeps the
                                    // backend.
                                    return backend;
                                },
                                []() -> const std::vector<IniRule>& {
                                    // Returned by reference, so the empty list has to outlive the
                                    // call.
                                    static const std::vector<IniRule> none;
                                    return none;
                                }});
        }
        board = std::make_unique<BoardCore>(std::move(backends));
        memory = std::make_unique<ImageMemory>();
    }
    void cleanup() {
        // The board goes first, while the memory it may still have locked exists. Its threads must
        // have ended by the time the destructor returns, even when a test leaves the board open.
        board.reset();
        QCOMPARE(boardThreadCount(), 0);
    }

    void theKeyChoosesTheBackend_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("backend");
        QTest::newRow("no key") << QByteArray("[Board]\nType=10\n") << "sim";
        QTest::newRow("empty file") << QByteArray() << "sim";
        QTest::newRow("sim") << QByteArray("[Board]\nBackend=sim\n") << "sim";
        QTest::newRow("cam") << QByteArray("[Board]\nBackend=cam\nCamera=Fake_1\n") << "cam";
        QTest::newRow("any case, blanks")
            << QByteArray("[ board ]\r\n  backend =  CAM \r\n") << "cam";
        QTest::newRow("in another section") << QByteArray("[Image]\nBackend=cam\n") << "sim";
        QTest::newRow("commented out") << QByteArray("[Board]\n; Backend=cam\n") << "sim";
    }
    // The backend gets the file without the key that chose it.
    void theKeyChoosesTheBackend() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, backend);
        openFile(ini);
        QCOMPARE(board->backendName(), backend);
        // The comparison is exact, so it also proves that the Backend key was taken out and that
        // the other backend was left alone.
        QCOMPARE(log.calls(), QStringList{backend + QStringLiteral(".open")});
        QCOMPARE(made, QStringList{backend});
        QVERIFY(board->isOpen());
    }

    // Characters that would be invisible or reorder the message are expected in it as their code
    // points.
    void anUnknownBackendIsRefusedWithItsLine_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("gige") << "gige";
        QTest::newRow("a hidden character") << QByteArray("ca\u202Em") << "ca<U+202E>m";
        // A byte order mark is no part of the name, not dropped from it.
        QTest::newRow("a byte order mark in front") << QByteArray(
                                                           "\xEF\xBB\xBF"
                                                           "cam")
                                                    << "<U+FEFF>cam";
    }
    void anUnknownBackendIsRefusedWithItsLine() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QString path = files.write("[Board]\nBackend=" + name + "\n");
        board->setConfigFilePath(path);
        try {
            board->Open();
            QFAIL("Open took an unknown backend");
        } catch (const ZelError& error) {
            QCOMPARE(error.code(), ZelCode::kConfigMalformed);
            QCOMPARE(error.description(),
                     QStringLiteral("line 2: Backend %1 is not in this build; known: sim, cam")
                         .arg(shown));
        }
        QCOMPARE(lastError(), ZelCode::kConfigMalformed);
        // The name is checked before a backend is asked for anything.
        QVERIFY(log.calls().isEmpty());
        // The operator picks another file and goes on.
        openFile("[Board]\nBackend=cam\n");
        // A successful Open clears the code the refused one left.
        QCOMPARE(lastError(), 0);
    }

    // A file the reader refuses opens no backend, and the reader's reason is the outcome.
    void aFileTheReaderRefusesOpensNothing() {
        // The repeated section makes the reader refuse the file, although its first section names
        // a known backend.
        QString path = files.write("[Board]\nBackend=cam\n[Board]\n");
        board->setConfigFilePath(path);
        QCOMPARE(codeOf([&] { board->Open(); }), ZelCode::kConfigMalformed);
        QVERIFY(made.isEmpty());
        QVERIFY(!board->isOpen());
    }

    void aFailedOpenLeavesTheBoardClosed() {
        openFile("[Board]\nBackend=cam\n");
        // The first open is there to have the factory set `cam`; the failure can be arranged only
        // after that.
        board->Close();
        cam->openFails = ZelCode::kCameraNotFound;
        QCOMPARE(codeOf([&] { board->Open(); }), ZelCode::kCameraNotFound);
        QCOMPARE(lastError(), ZelCode::kCameraNotFound);
        QVERIFY(!board->isOpen());
        QCOMPARE(codeOf([&] { board->StopGrab(0); }), ZelCode::kNotOpen);
        cam->openFails = 0;
        board->Open();
        // The opening one, the refused one and the one that succeeds after it.
        QCOMPARE(log.count("cam.open"), 3);
    }

    // Closed, the next file may name the other backend; each backend is made once and kept.
    void aReopenMaySwitchBackends() {
        openFile("[Board]\nBackend=cam\n");
        board->Close();
        openFile("[Board]\nType=10\n");
        QCOMPARE(board->backendName(), QStringLiteral("sim"));
        board->Close();
        openFile("[Board]\nBackend=cam\n");
        // The second file for cam adds no entry: the backend made for the first is used again.
        QCOMPARE(made, (QStringList{"cam", "sim"}));
        // Close calls endRun ahead of close even though no run was started, so a backend must
        // accept endRun without a startRun.
        QCOMPARE(log.calls(), (QStringList{"cam.open", "cam.endRun", "cam.close", "sim.open",
                                           "sim.endRun", "sim.close", "cam.open"}));
        // A second Open is refused by the open board, whatever the file names.
        QCOMPARE(codeOf([&] { board->Open(); }), ZelCode::kAlreadyOpen);
        // Still two: the refused Open did not reach the backend.
        QCOMPARE(log.count("cam.open"), 2);
    }

    // The file's settings are read back; a change within the limits goes to the device to
    // check before it is kept, one outside them never reaches it.
    void settingsAreCheckedAgainstOneTable_data() {
        // An empty `checked` means the change is refused. The rows sit on both sides of the
        // limits: trigger modes end at 3, retry modes at 255, cycle modes at 1, and the cycle time
        // runs from 0 to 60000 ms.
        QTest::addColumn<QString>("call");
        QTest::addColumn<qint32>("mode");
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("checked");
        QTest::newRow("trigger 3") << "trigger" << 3 << 0.0 << "checkSettings(3,1,0,40)";
        QTest::newRow("trigger 4") << "trigger" << 4 << 0.0 << "";
        QTest::newRow("trigger -1") << "trigger" << -1 << 0.0 << "";
        QTest::newRow("retry 255") << "retry" << 255 << 0.0 << "checkSettings(2,255,0,40)";
        QTest::newRow("retry 256") << "retry" << 256 << 0.0 << "";
        QTest::newRow("cycle 1, 60000 ms")
            << "cycle" << 1 << 60000.0 << "checkSettings(2,1,1,60000)";
        QTest::newRow("cycle mode 2") << "cycle" << 2 << 10.0 << "";
        QTest::newRow("cycle 60001 ms") << "cycle" << 1 << 60001.0 << "";
        QTest::newRow("cycle -1 ms") << "cycle" << 1 << -1.0 << "";
        // NaN compares false with both limits, so a check that merely asks for too small or too
        // large would let it through.
        QTest::newRow("cycle NaN") << "cycle" << 1 << qQNaN() << "";
    }
    void settingsAreCheckedAgainstOneTable() {
        QFETCH(QString, call);
        QFETCH(qint32, mode);
        QFETCH(double, time);
        QFETCH(QString, checked);
        openFile("[Board]\nBackend=cam\n");
        // Drops the open, so that what remains was caused by the setter.
        log.clear();
        const qint32 code = codeOf([&] {
            if (call == "trigger") {
                board->SetTriggerMode(mode);
            } else if (call == "retry") {
                board->SetRetryMode(mode);
            } else {
                board->SetCycleTime(mode, time);
            }
        });
        QCOMPARE(code, checked.isEmpty() ? ZelCode::kBadArgument : 0);
        QCOMPARE(log.calls(), checked.isEmpty() ? QStringList() : QStringList{"cam." + checked});
        qint32 trigger = -1;
        board->GetTriggerMode(trigger);
        qint32 cycleMode = -1;
        double cycle = -1;
        board->GetCycleTime(cycleMode, cycle);
        // After a refusal the getters must still give the file's values. After an accepted change
        // they must agree with settings(), while the new value itself is seen in the logged
        // checkSettings.
        const BoardSettings kept = checked.isEmpty() ? cam->fileSettings : board->settings();
        QCOMPARE(trigger, kept.triggerMode);
        QCOMPARE(board->RetryMode(), kept.retryMode);
        QCOMPARE(cycleMode, kept.cycleTimeMode);
        QCOMPARE(cycle, kept.cycleTime);
        QCOMPARE(board->settings(), checked.isEmpty() ? cam->fileSettings : board->settings());
    }

    // Incomplete frames are counted and never stored; lost ones are counted; both make the
    // status's second value. The run fails on more incomplete frames in a row than the retry
    // mode tolerates, not on their total.
    void theRunAccountsForEveryFrame() {
        openFile("[Board]\nBackend=cam\n");  // retry mode 1
        // 11 is a single incomplete frame, which retry mode 1 tolerates, and 12 ends that streak.
        // 16 starts a new one and 17 makes it two in a row, which fails the run. That leaves 3
        // stored frames and 3 incomplete plus 2 lost, the 5 in the status.
        cam->script = {frame(10),    incomplete(11), frame(12),
                       frame(15, 2), incomplete(16), incomplete(17)};
        const qint32 handle = lock(4);
        // A count of 0 sets no number of frames to stop at, so the run goes on until it fails.
        start(handle, 0);
        // The run goes on after start returns, so the status is polled until it throws the
        // failure.
        QTRY_COMPARE(codeOf([&] { status(); }), ZelCode::kIncompleteFrames);
        QCOMPARE(lastError(), ZelCode::kIncompleteFrames);
        QCOMPARE(board->GrabActive(), 0);
        // After this the status is expected to give the counts again instead of throwing.
        board->CompleteGrab();
        QCOMPARE(status(), (GrabStatus{3, 5, 2}));
        const RunStatistics statistics = board->runStatistics();
        QVERIFY(!statistics.running);
        QVERIFY(statistics.faulted);
        QCOMPARE(statistics.captured, 3);
        QCOMPARE(statistics.incomplete, 3);
        QCOMPARE(statistics.lost, 2);
        QCOMPARE(statistics.ringFrames, 4);
        // The -1 is the fourth slot, which no frame reached. The incomplete 11 took no slot, so 12
        // follows 10 directly.
        QCOMPARE(deviceFrames(), (QList<qint64>{10, 12, 15, -1}));
        FrameImage third;
        memory->copyFrame(2, third);
        QCOMPARE(third.pixels[0], std::uint8_t(15));
        // The memory's own number counts stored frames from 0, so device frame 15 is number 2.
        QCOMPARE(third.frameNumber, qint64(2));
        QVERIFY(third.record.complete);
        QCOMPARE(third.record.deviceTimeNs, std::optional<qint64>(15000));
        QCOMPARE(third.record.exposureUs, 250.0);
        QVERIFY(third.record.hostTimeNs > 0);
    }

    // A run of N frames wraps the ring: frame k in slot k mod N, the count and the newest
    // index always belong together, and the records follow their frames.
    void aRunWrapsTheRing() {
        openFile("[Board]\nBackend=cam\n");
        for (qint64 k = 0; k < 7; ++k) {
            cam->script.push_back(frame(100 + k));
        }
        const qint32 handle = lock(3);
        start(handle, 7);
        // The count is polled because a continuous start does not wait for the seven frames.
        QTRY_COMPARE(status().captured, 7);
        // The last frame is k = 6, and 6 mod 3 is slot 0, so the newest index is 0 although seven
        // frames were captured.
        QCOMPARE(status(), (GrabStatus{7, 0, 0}));
        QCOMPARE(board->GrabActive(), 0);
        board->CompleteGrab();
        // Slot 0 took 100, 103 and 106, slot 1 took 101 and 104, and slot 2 took 102 and 105; the
        // last of each remains.
        QCOMPARE(deviceFrames(), (QList<qint64>{106, 104, 105}));
        // The next run numbers its frames on from the last.
        cam->script = {frame(107)};
        // A one-shot start returns when its run is over, so the statistics can be read without
        // polling.
        start(handle, 1, false);
        const RunStatistics statistics = board->runStatistics();
        QCOMPARE(statistics.firstNumber, 7);
        QCOMPARE(statistics.captured, 1);
        QVERIFY(!statistics.faulted);
        FrameImage first;
        // The numbers go on but the slots start again at 0. Number 7 is in slot 0, not in slot 7
        // mod 3 = 1.
        memory->copyFrame(0, first);
        QCOMPARE(first.frameNumber, qint64(7));
        QCOMPARE(first.record.deviceFrame, qint64(107));
    }

    void aFaultEndsTheRunWithItsCode() {
        openFile("[Board]\nBackend=cam\n");
        cam->script = {frame(1), fault(ZelCode::kTransferError)};
        const qint32 handle = lock(2);
        try {
            start(handle, 5, false);
            QFAIL("the one-shot ran past the fault");
        } catch (const ZelError& error) {
            QCOMPARE(error.code(), ZelCode::kTransferError);
            QCOMPARE(error.description(), QStringLiteral("the camera went away"));
        }
        // The frame that came before the fault stays counted.
        QCOMPARE(status(), (GrabStatus{1, 0, 0}));
    }

    // A device that stays silent longer than its frame timeout fails the run; one without a
    // timeout (a trigger that may take its time) waits until stopped.
    void aSilenceBeyondTheTimeoutFails() {
        openFile("[Board]\nBackend=cam\n");
        // The file's settings have trigger mode 2, in which the silence below would not count as a
        // timeout.
        board->SetTriggerMode(TriggerMode::kNormal);  // modes 2 and 3 wait for a trigger instead
        cam->timeoutMs = 50;
        const qint32 handle = lock(2);
        // The script is empty, so nothing arrives within the 50 ms and the one-shot start throws.
        QCOMPARE(codeOf([&] { start(handle, 1, false); }), ZelCode::kCameraTimeout);
        cam->timeoutMs = 0;
        start(handle, 1);
        // Twice the earlier timeout, long enough for a limit wrongly kept from the first run to
        // end this one.
        QTest::qWait(100);
        QCOMPARE(board->GrabActive(), 1);
        log.clear();
        // The source is asleep at this point and may have a distant deadline, so the stop has to
        // wake it.
        board->StopGrab(0);
        QCOMPARE(board->GrabActive(), 0);
        // The backend's endRun has already been called when StopGrab returns.
        QCOMPARE(log.calls(), QStringList{"cam.endRun"});
    }

    // The console's counters add up every run since Open.
    void theTotalsReachTheSerialAnswer() {
        openFile("[Board]\nBackend=cam\n");
        cam->script = {frame(1), incomplete(2), frame(3, 1)};
        const qint32 handle = lock(2);
        start(handle, 2, false);
        cam->script = {frame(4)};
        start(handle, 1, false);
        board->OpenSerial();
        QString reply;
        board->SerialTransfer(QStringLiteral("n?"), reply, 1);
        // The first run gives 2 frames and the second 1, which makes 3. The one incomplete frame
        // and the one lost before frame 3 make the 2.
        QCOMPARE(reply, QStringLiteral("n? 3/2"));
    }

  private:
    // Lets the error of a refused file through, so it is for files that are expected to open.
    void openFile(const QByteArray& ini) {
        QString path = files.write(ini);
        board->setConfigFilePath(path);
        board->Open();
    }
    qint32 lastError() {
        // Starts at a value that differs from success, so a call that leaves it unset is not taken
        // for code 0.
        qint32 code = -1;
        board->GetLastError(code);
        return code;
    }
    // Needs an open board. Binding comes before the count and the lock, and the handle returned is
    // what start takes.
    qint32 lock(qint32 frames) {
        board->BindImageMemory(*memory);
        memory->setFrameCount(frames);
        return board->LockImageMemory(*memory, nullptr, nullptr, nullptr);
    }
    // With `continuous` false the call blocks until the run is over and throws if it failed;
    // otherwise it returns while frames are still arriving.
    void start(qint32 handle, qint32 frames, bool continuous = true) {
        board->StartGrab(handle, frames, continuous);
    }
    GrabStatus status() { return grabStatusOf(*board); }
    // Lists the slots in ring order, not in order of arrival. The memory must be locked.
    QList<qint64> deviceFrames() const {
        QList<qint64> numbers;
        for (qint32 i = 0; i < memory->lockedFrames(); ++i) {
            FrameImage copy;
            memory->copyFrame(i, copy);
            numbers << copy.record.deviceFrame;
        }
        return numbers;
    }

    IniFiles files;
    // The backends hold a reference to this log, so it is declared ahead of the board that owns
    // them and is destroyed after it.
    CallLog log;
    QStringList made;
    // Neither pointer owns anything. Each is set when the board first makes that backend and must
    // not be used after the board is reset.
    RecordingBackend* sim = nullptr;
    RecordingBackend* cam = nullptr;
    std::unique_ptr<BoardCore> board;
    std::unique_ptr<ImageMemory> memory;
};

QTEST_GUILESS_MAIN(TestBoardCore)
#include "tst_boardcore.moc"
