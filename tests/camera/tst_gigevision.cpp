#include <arv.h>

#include "BoardThreads.h"
#include "CameraTest.h"
#include "ChildProcess.h"
#include "GrabStatus.h"
#include "ZelFailures.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"
#include "device/genicam/GenicamBoard.h"

#include <QProcessEnvironment>
#include <QtTest>
#include <csignal>
#include <memory>

namespace {
// Aravis's GigE Vision fake camera on a loopback address of the private namespace. It honours
// the trigger settings the in-process fake ignores, and can lose packets on purpose.
class GvFake {
  public:
    GvFake(const char* address, double lostRatio)
        : fake_(ARV_GV_FAKE_CAMERA(g_object_new(ARV_TYPE_GV_FAKE_CAMERA, "interface-name", address,
                                                "serial-number", "GV01", "gvsp-lost-ratio",
                                                lostRatio, nullptr))) {}
    ~GvFake() { g_object_unref(fake_); }
    GvFake(const GvFake&) = delete;
    GvFake& operator=(const GvFake&) = delete;
    bool running() const { return arv_gv_fake_camera_is_running(fake_); }

  private:
    ArvGvFakeCamera* fake_;
};
}  // namespace

// The camera backend over GigE Vision, on loopback inside the private network namespace only.
class TestGigeVision : public QObject {
    Q_OBJECT
  private slots:
    // A fake per test, made before the board and gone after it: the lossy one only for the
    // test of lost packets.
    void init() {
        const QByteArray test = QTest::currentTestFunction();
        const double lostRatio = test.startsWith("incomplete")  ? 0.5
                                 : test.startsWith("aLossyRun") ? 0.001
                                                                : 0.0;
        fake = std::make_unique<GvFake>(camtest::kGvFakeAddress, lostRatio);
        QVERIFY(fake->running());
        board = std::make_unique<GenicamBoard>();
        memory = std::make_unique<ImageMemory>();
    }
    void cleanup() {
        board.reset();
        fake.reset();
        QCOMPARE(boardThreadCount(), 0);
    }

    // Mode 2 from the Software line: no frame without a pulse, one frame per pulse, and the
    // long wait is not taken for a lost camera.
    void oneFramePerSoftwarePulse() {
        GenicamSettings settings = gvCamera();
        settings.triggerMode = 2;
        settings.triggerSource = QStringLiteral("Software");
        settings.frameTimeoutMs = 100;
        board->openWith(settings);
        qint32 handle = lock(4);
        board->StartGrab(handle, 0, true);
        QTest::qWait(300);
        QCOMPARE(status().captured, 0);
        board->OpenSerial();
        for (int pulse = 1; pulse <= 3; ++pulse) {
            QCOMPARE(console("TriggerSoftware!"), QStringLiteral("OK"));
            QTRY_COMPARE(status().captured, pulse);
        }
        QTest::qWait(200);
        QCOMPARE(status().captured, 3);
        QCOMPARE(status().latest, 2);
        board->StopGrab(0);
        QCOMPARE(board->GrabActive(), 0);
    }

    void freeRunDeliversOverTheNetwork() {
        board->openWith(gvCamera());
        qint32 handle = lock(2);
        board->StartGrab(handle, 3, false);
        qint32 captured = 0, second = 0, latest = 0;
        board->GetGrabStatus(captured, second, latest);
        QCOMPARE(captured, 3);
        FrameImage frame;
        memory->copyFrame(0, frame);
        QCOMPARE(frame.frameNumber, qint64(2));
        QVERIFY(camtest::meanOf(frame.pixels) > 0);
    }

    void aCameraControlledElsewhereIsInUse() {
        board->openWith(gvCamera());
        GenicamBoard second;
        try {
            second.openWith(gvCamera());
            QFAIL("a second controller opened the camera");
        } catch (const ZelError& error) {
            QCOMPARE(error.code(), ZelCode::kCameraInUse);
            QVERIFY2(error.description().startsWith("Open: camera '127.0.0.1' is controlled"),
                     qPrintable(error.description()));
        }
        QVERIFY(!second.isOpen());
    }

    // A program killed while the camera streamed to it leaves the camera acquiring, to a port
    // nobody reads. Once the camera lets go of the dead program's control, Open takes the
    // camera over and the first run gets its frames.
    void aRunLeftByAKilledProgramIsStoppedAtOpen() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(camtest::kHoldCameraVariable),
                           QLatin1String(camtest::kGvFakeAddress));
        ChildProcess holder(QCoreApplication::applicationFilePath(), {}, environment);
        QVERIFY2(holder.started(), qPrintable(holder.startError()));
        QCOMPARE(holder.readLine(10000), QByteArray("streaming"));
        holder.kill(SIGKILL);
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(holder.terminatingSignal(), SIGKILL);

        // The camera keeps the dead program as its controller until the heartbeat runs out.
        GenicamSettings settings = gvCamera();
        settings.frameTimeoutMs = 1000;
        QElapsedTimer waited;
        waited.start();
        qint32 code = ZelCode::kCameraInUse;
        while (code == ZelCode::kCameraInUse && waited.elapsed() < 15000) {
            code = codeOf([&] { board->openWith(settings); });
            if (code == ZelCode::kCameraInUse) {
                QTest::qWait(200);
            }
        }
        QCOMPARE(code, 0);
        qint32 handle = lock(2);
        board->StartGrab(handle, 2, false);
        QCOMPARE(status().captured, 2);
    }

    // Lost packets make incomplete frames: counted in the status's second value, never stored,
    // and beyond the retry mode the run ends with its code.
    void incompleteFramesBeyondTheRetryMode() {
        GenicamSettings settings = gvCamera();
        settings.retryMode = 2;
        board->openWith(settings);
        qint32 handle = lock(2);
        board->StartGrab(handle, 0, true);
        qint32 code = 0;
        QString description;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     try {
                                         status();
                                     } catch (const ZelError& error) {
                                         code = error.code();
                                         description = error.description();
                                     }
                                     return code != 0;
                                 }()),
                                 10000);
        QCOMPARE(code, ZelCode::kIncompleteFrames);
        QVERIFY2(description.startsWith("StartGrab: 3 incomplete frames"), qPrintable(description));
        QVERIFY2(description.endsWith("more than the retry mode's 2"), qPrintable(description));
        QCOMPARE(board->GrabActive(), 0);
        board->StopGrab(0);
    }

    // The camera process dies in the middle of a run, in free run and waiting for pulses: the
    // status reports the loss within 2 s with Aravis's or the watch's reason; every later
    // action fails at once, StopGrab and Close take no time, and once the camera is back the
    // file opens it again.
    void aCameraGoneMidRunIsReported_data() {
        QTest::addColumn<qint32>("mode");
        QTest::newRow("free run") << 0;
        QTest::newRow("one frame per pulse") << 2;
    }
    void aCameraGoneMidRunIsReported() {
        QFETCH(qint32, mode);
        GenicamSettings settings = gvCamera();
        settings.width = 256;
        settings.height = 64;
        settings.triggerMode = mode;
        settings.triggerSource = QStringLiteral("Software");
        board->openWith(settings);
        qint32 handle = lock(4);
        board->StartGrab(handle, 0, true);
        if (mode == 2) {
            board->OpenSerial();
            QCOMPARE(console("TriggerSoftware!"), QStringLiteral("OK"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(status().captured >= 1, 5000);
        fake.reset();
        QElapsedTimer since;
        since.start();
        const Failure lost = firstFailure(5000);
        QCOMPARE(lost.code, ZelCode::kCameraLost);
        QVERIFY2(since.elapsed() < 2000, qPrintable(QString::number(since.elapsed())));
        QVERIFY2(lost.description.startsWith("StartGrab: camera lost: "),
                 qPrintable(lost.description));

        QElapsedTimer took;
        took.start();
        board->StopGrab(0);
        QCOMPARE(codeOf([&] { board->SetExposureTime(100); }), ZelCode::kCameraLost);
        QCOMPARE(codeOf([&] { board->StartGrab(handle, 1, false); }), ZelCode::kCameraLost);
        ZelImageInfo info;
        QCOMPARE(codeOf([&] { board->GetImageInfo(info); }), ZelCode::kCameraLost);
        board->Close();
        // A call that waits for the lost camera takes 2.5 s of retries; these five take none.
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));

        fake = std::make_unique<GvFake>(camtest::kGvFakeAddress, 0.0);
        settings.triggerMode = 0;
        board->openWith(settings);
        handle = lock(1);
        board->StartGrab(handle, 1, false);
        QCOMPARE(status().captured, 1);
    }

    // One packet in a thousand lost over 300 frames with a small retry mode: the run completes,
    // and the frames it missed are those its records skip.
    void aLossyRunFinishesAndCountsWhatItMissed() {
        constexpr qint32 kFrames = 300;
        GenicamSettings settings = gvCamera();
        settings.width = 256;
        settings.height = 64;
        settings.triggerMode = 1;
        settings.cycleTime = 5;
        settings.retryMode = 2;
        settings.buffers = 32;
        board->openWith(settings);
        qint32 handle = lock(kFrames);
        board->StartGrab(handle, kFrames, false);
        const GrabStatus final = status();
        QCOMPARE(final.captured, kFrames);
        const RunStatistics run = board->runStatistics();
        QCOMPARE(run.captured, qint64(kFrames));
        QCOMPARE(run.incomplete + run.lost, qint64(final.second));
        qint64 gaps = 0;
        for (qint32 k = 1; k < kFrames; ++k) {
            FrameImage previous;
            FrameImage frame;
            memory->copyFrame(k - 1, previous);
            memory->copyFrame(k, frame);
            gaps += frame.record.deviceFrame - previous.record.deviceFrame - 1;
        }
        // Every frame missed between two whole ones is a gap in the camera's ids; one that came
        // incomplete before the first whole frame is counted too but leaves no gap (at one lost
        // packet in a thousand, a second such frame in a row is out of reach).
        const qint64 missed = run.incomplete + run.lost;
        QVERIFY2(gaps <= missed && missed - gaps <= 1,
                 qPrintable(QStringLiteral("gaps %1, incomplete %2, lost %3")
                                .arg(gaps)
                                .arg(run.incomplete)
                                .arg(run.lost)));
    }

  private:
    struct Failure {
        qint32 code = 0;
        QString description;
    };
    // The first failure of the status within `ms`.
    Failure firstFailure(int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            try {
                status();
            } catch (const ZelError& error) {
                return {error.code(), error.description()};
            }
            QTest::qWait(10);
        }
        return {};
    }
    static GenicamSettings gvCamera() {
        GenicamSettings settings = camtest::fakeCamera();
        settings.camera = QString::fromLatin1(camtest::kGvFakeAddress);
        return settings;
    }
    qint32 lock(qint32 frames) {
        board->BindImageMemory(*memory);
        memory->setFrameCount(frames);
        return board->LockImageMemory(*memory, nullptr, nullptr, nullptr);
    }
    GrabStatus status() { return grabStatusOf(*board); }
    QString console(const QString& send) {
        QString reply;
        board->SerialTransfer(send, reply, 1);
        return reply;
    }

    std::unique_ptr<GvFake> fake;
    std::unique_ptr<GenicamBoard> board;
    std::unique_ptr<ImageMemory> memory;
};

HLD_NETWORK_CAMERA_TEST_MAIN(TestGigeVision)
#include "tst_gigevision.moc"
