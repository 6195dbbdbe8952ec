/*
 * Runs the camera board end to end against Aravis's in-process fake camera: opening with settings,
 * binding and locking a ring memory, grabbing, reading the status and talking over the text
 * console. A test usually opens the board, takes a handle from the lock helper, starts a run and
 * then compares status, stored frames and console replies. The order matters: a memory must be
 * bound and locked before a run can use its handle, and the console must be opened before a
 * transfer. Board and memory are shared members, made anew for each test and each data row, so
 * handles, frame numbers and settings don't leak from one to the next. Failures arrive as ZelError
 * exceptions, which small helpers turn into values that can be compared with a table.
 */
#include <arv.h>

#include "BoardThreads.h"
#include "CameraTest.h"
#include "ZelFailures.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"
#include "device/genicam/GenicamBoard.h"
#include "device/genicam/GenicamFormat.h"
#include "device/genicam/GenicamObject.h"

#include "GrabStatus.h"

#include <QElapsedTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The defaults stand for success: code 0 and no description, so a call that throws nothing can be
// compared in the same way as one that does.
struct Failure {
    qint32 code = 0;
    QString description;
};

// Turns a thrown ZelError into a value. Only that type is caught: another exception leaves this
// function and is not mistaken for an expected failure.
Failure failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ZelError& error) {
        return {error.code(), error.description()};
    }
    return {};
}

// The loop variable is a reference, so the pointer returned is to the table's own element and not
// to a local copy. A name that isn't in the table ends the program through qFatal, so callers need
// no null check.
const genicam::CameraFormat* cameraFormatNamed(const QString& name) {
    for (const genicam::CameraFormat& format : genicam::cameraFormats()) {
        if (name == QLatin1String(format.name)) {
            return &format;
        }
    }
    qFatal("no camera format %s", qPrintable(name));
}

// The frames Aravis's fake draws, made by a fake camera of its own with the same settings:
// the fake draws frame after frame of one fixed sequence, so every frame the board stores
// must be one of these, byte for byte.
QHash<QByteArray, int> fakeFrames(qint32 width, qint32 height, ArvPixelFormat format, int count) {
    // Size and pixel format are written before the first buffer is made, because the payload asked
    // for below follows from them: 64x48 in Mono16 gives 64 * 48 * 2 = 6144 bytes.
    genicam::Ref<ArvFakeCamera> reference(arv_fake_camera_new("reference"));
    arv_fake_camera_write_register(reference.get(), ARV_FAKE_CAMERA_REGISTER_WIDTH, guint32(width));
    arv_fake_camera_write_register(reference.get(), ARV_FAKE_CAMERA_REGISTER_HEIGHT,
                                   guint32(height));
    arv_fake_camera_write_register(reference.get(), ARV_FAKE_CAMERA_REGISTER_PIXEL_FORMAT, format);
    QHash<QByteArray, int> frames;
    for (int k = 0; k < count; ++k) {
        genicam::Ref<ArvBuffer> buffer(
            arv_buffer_new_allocate(arv_fake_camera_get_payload(reference.get())));
        arv_fake_camera_fill_buffer(reference.get(), buffer.get(), nullptr);
        size_t size = 0;
        const void* data = arv_buffer_get_image_data(buffer.get(), &size);
        // This QByteArray constructor copies the bytes, so the key outlives the buffer, which is
        // released at the end of each turn. The value is the frame's place in the sequence; if two
        // frames were equal, the later place would replace the earlier one.
        frames.insert(QByteArray(static_cast<const char*>(data), qsizetype(size)), k);
    }
    return frames;
}

// Gives the caller its own copy of a slot, so a picture kept from one run can be compared with the
// next run's picture in the same slot.
FrameImage frameOf(const ImageMemory& memory, qint32 index) {
    FrameImage frame;
    memory.copyFrame(index, frame);
    return frame;
}

}  // namespace

// The camera backend on Aravis's in-process fake camera (512x512 Mono8 at 25 frames/s unless
// told otherwise), driven as the window drives a board.
class TestGenicamBoard : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test function, and before each row of a data-driven one.
    void init() {
        board = std::make_unique<GenicamBoard>();
        memory = std::make_unique<ImageMemory>();
    }
    void cleanup() {
        // The board goes first, while the memory it may still hold locked is alive; that memory
        // lasts until the next init replaces it. Counting threads after the reset checks that
        // destroying the board ends its worker, even when a test returned early with a run still
        // going.
        board.reset();
        QCOMPARE(boardThreadCount(), 0);
    }

    void opensTheFakeAsAnHld42WithItsImage() {
        board->openWith(camtest::fakeCamera());
        QVERIFY(board->isOpen());
        qint32 type = 0;
        board->GetBoardType(type);
        QCOMPARE(type, kBoardTypeHld42);
        ZelImageInfo info;
        board->GetImageInfo(info);
        QCOMPARE(info.ImageWidth, 512.0);
        QCOMPARE(info.ImageHeight, 512.0);
        board->BindImageMemory(*memory);
        // Binding is what fills in the memory's values: 1 is the width, 2 the height and 3 the
        // bits per pixel, here those of Mono8.
        QCOMPARE(memory->InfoValue1(), 512);
        QCOMPARE(memory->InfoValue2(), 512);
        QCOMPARE(memory->InfoValue3(), 8);
        // Starts at -1 so that a call which wrote nothing would not pass for code 0.
        qint32 code = -1;
        board->GetLastError(code);
        QCOMPARE(code, 0);
    }

    void imageKeysAreWrittenAtOpen_data() {
        QTest::addColumn<QString>("pixels");
        QTest::addColumn<FrameFormat>("expected");
        // Bits per pixel over all channels, so RGB8 gives 3 * 8 = 24.
        QTest::addColumn<qint32>("bits");
        QTest::newRow("640x480 Mono8") << "Mono8" << FrameFormat{640, 480, PixelFormat::Mono8} << 8;
        QTest::newRow("640x480 RGB8") << "RGB8" << FrameFormat{640, 480, PixelFormat::Rgb24} << 24;
        QTest::newRow("640x480 Mono16")
            << "Mono16" << FrameFormat{640, 480, PixelFormat::Mono16} << 16;
    }
    void imageKeysAreWrittenAtOpen() {
        QFETCH(QString, pixels);
        QFETCH(FrameFormat, expected);
        QFETCH(qint32, bits);
        GenicamSettings settings = camtest::fakeCamera();
        settings.width = expected.width;
        settings.height = expected.height;
        settings.pixelFormat = cameraFormatNamed(pixels);
        board->openWith(settings);
        // Read before any memory is bound: the image size is known from the open alone.
        ZelImageInfo info;
        board->GetImageInfo(info);
        QCOMPARE(info.ImageWidth, double(expected.width));
        board->BindImageMemory(*memory);
        QCOMPARE(memory->format(), expected);
        QCOMPARE(memory->InfoValue3(), bits);
        QCOMPARE(memory->InfoValue4(), qint32(expected.frameBytes()));
        // The count is set between bind and lock, the same order as in the lock helper. One slot
        // is enough, as the run below takes a single frame.
        memory->setFrameCount(1);
        qint32 handle = board->LockImageMemory(*memory, nullptr, nullptr, nullptr);
        board->StartGrab(handle, 1, false);
        const FrameImage frame = frameOf(*memory, 0);
        QCOMPARE(frame.format, expected);
        // A slot left all zero would have a mean of 0, so this shows that picture data really
        // arrived and not just a format.
        QVERIFY(camtest::meanOf(frame.pixels) > 0);
    }

    // The offsets, binning and gain of the file reach the camera's features at open.
    void imageFeaturesAreWrittenAtOpen() {
        GenicamSettings settings = camtest::fakeCamera();
        settings.width = 256;
        settings.binningHorizontal = 2;
        settings.binningVertical = 2;
        settings.offsetX = 16;
        settings.offsetY = 8;
        settings.gain = 5;
        board->openWith(settings);
        // The values are read back through the console, which asks the camera, so the test doesn't
        // merely see its own settings again. Without OpenSerial the transfers would be refused.
        board->OpenSerial();
        QCOMPARE(console("BinningHorizontal?"), QStringLiteral("2"));
        QCOMPARE(console("BinningVertical?"), QStringLiteral("2"));
        QCOMPARE(console("OffsetX?"), QStringLiteral("16"));
        QCOMPARE(console("OffsetY?"), QStringLiteral("8"));
        // The setting is called gain, but the fake's feature is GainRaw, and that is the name the
        // console needs.
        QCOMPARE(console("GainRaw?"), QStringLiteral("5"));
        ZelImageInfo info;
        board->GetImageInfo(info);
        QCOMPARE(info.ImageWidth, 256.0);
    }

    // A camera without a feature the file sets refuses the open with 102, naming the feature
    // and the key that asked for it; what the file leaves alone may be missing.
    void aFeatureTheCameraLacksRefusesTheOpen_data() {
        // The feature column names what the camera is made to lack, the key column what the
        // settings ask for. They differ for gain, and the key is empty where the lack must do no
        // harm.
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("description");
        // QString::arg fills both places of %1 at once, for example "Open: the camera has no
        // OffsetX ([Image] OffsetX)".
        const QString noKey = QStringLiteral("Open: the camera has no %1 ([Image] %1)");
        for (const char* feature : {"BinningHorizontal", "BinningVertical", "OffsetX", "OffsetY"}) {
            QTest::newRow(feature) << feature << feature << noKey.arg(QLatin1String(feature));
        }
        QTest::newRow("Gain") << "GainRaw"
                              << "Gain"
                              << "Open: the camera has no gain ([Image] Gain)";
        // The empty description marks the row that must open: OffsetX is missing, but no setting
        // asks for it.
        QTest::newRow("OffsetX, not asked for") << "OffsetX" << QString() << QString();
    }
    void aFeatureTheCameraLacksRefusesTheOpen() {
        QFETCH(QString, feature);
        QFETCH(QString, key);
        QFETCH(QString, description);
        GenicamSettings settings = camtest::fakeCamera();
        settings.width = 256;
        // Just the one setting under test is given, so a refusal can't come from another feature.
        // An empty key matches no branch and leaves these settings alone.
        if (key == QLatin1String("BinningHorizontal")) {
            settings.binningHorizontal = 2;
        } else if (key == QLatin1String("BinningVertical")) {
            settings.binningVertical = 2;
        } else if (key == QLatin1String("OffsetX")) {
            settings.offsetX = 16;
        } else if (key == QLatin1String("OffsetY")) {
            settings.offsetY = 8;
        } else if (key == QLatin1String("Gain")) {
            settings.gain = 5;
        }
        Failure failure;
        {
            // The feature is missing while this object lives. The inner block ends its life before
            // the second open below, which has to find the feature again; the failure is declared
            // outside the block to survive it.
            camtest::FakeCameraLacking lacking(feature);
            failure = failureOf([&] { board->openWith(settings); });
        }
        const qint32 code = description.isEmpty() ? 0 : ZelCode::kFeatureMissing;
        QCOMPARE(failure.code, code);
        QCOMPARE(failure.description, description);
        qint32 last = -1;
        board->GetLastError(last);
        QCOMPARE(last, code);
        // A refused open must leave the board closed, while the row that asks for nothing missing
        // leaves it open.
        QCOMPARE(board->isOpen(), code == 0);
        // The next camera has the feature again, and the same file opens it.
        board->Close();
        // In the refused rows the Close before this ran on a board that was not open, so Close
        // must accept that. The same settings then have to succeed.
        board->openWith(settings);
        QVERIFY(board->isOpen());
    }

    // Each failure the fake can be made to show, with its code and a description that names
    // the operation and gives Aravis's message; GetLastError reports the code afterwards.
    void errorCodes_data() {
        // The setup text is a key matched word for word in errorCodes and provoke. A text with no
        // branch there would provoke nothing, and its row would fail with code 0.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint32>("code");
        // Compared as a beginning, not as a whole, so a row can stop before details such as the
        // limit that Aravis adds to its message.
        QTest::addColumn<QString>("description");
        QTest::newRow("camera not found")
            << "no such camera" << ZelCode::kCameraNotFound << "Open: Device 'Fake_9' not found";
        // The id as the file wrote it, its hidden characters shown as codes.
        QTest::newRow("camera not found, its id with a bidi override")
            << "no such camera, reversed" << ZelCode::kCameraNotFound
            << "Open: Device 'Fake_<U+202E>9' not found";
        QTest::newRow("width out of range at open")
            << "width 999999" << ZelCode::kBadArgument
            << "Open: [Width] Value '999999' greater than allowed maximum";
        QTest::newRow("unsupported pixel format")
            << "BayerRG8 through the console" << ZelCode::kUnsupportedPixelFormat
            << "GetImageInfo: the camera sends BayerRG8; the tool takes Mono8, RGB8, Mono10, "
               "Mono10p, Mono10Packed, Mono12, Mono12p, Mono12Packed, Mono16 ([Image] PixelFormat)";
        QTest::newRow("frames of another format than the memory's")
            << "Mono16 after a Mono8 bind" << ZelCode::kUnsupportedPixelFormat
            << "StartGrab: the camera sends Mono16 frames, the memory holds Mono8";
        // The depth grew through the console while a run fills the memory: the frames no longer
        // fit the ring, and the run fails at the first one, whatever the retry mode.
        QTest::newRow("frames of a deeper format during a run")
            << "Mono16 during a run" << ZelCode::kTransferError
            << "StartGrab: the camera sends frames larger than the memory's 512x512 Mono8 (a "
               "change of size or pixel format; bind it again after the change)";
        QTest::newRow("no bursts") << "trigger mode 3" << ZelCode::kFeatureMissing
                                   << "SetTriggerMode: trigger mode 3 needs TriggerSelector "
                                      "FrameBurstStart";
        QTest::newRow("no such trigger line")
            << "trigger line Line7" << ZelCode::kFeatureMissing
            << "SetTriggerMode: trigger mode 2 needs TriggerSource Line7";
        QTest::newRow("trigger mode 4") << "trigger mode 4" << ZelCode::kBadArgument
                                        << "SetTriggerMode: トリガモード 4 は範囲外です (0 から 3)";
        // 5 steps of 1 µs are 5 µs, below the camera's minimum of 10 µs.
        QTest::newRow("exposure below the camera's")
            << "exposure 5" << ZelCode::kBadArgument
            << "SetExposureTime: exposure 5 (x 1 µs) is outside the camera's 10 to";
        // A cycle of 20000 ms means 1000 / 20000 = 0.05 frames/s, and the message gives the rate
        // rather than the time.
        QTest::newRow("cycle time slower than the camera")
            << "cycle 20000 ms in mode 1" << ZelCode::kBadArgument << "SetCycleTime: 0.05 frames/s";
        QTest::newRow("no frame in time") << "2 frames/s, 100 ms timeout" << ZelCode::kCameraTimeout
                                          << "StartGrab: no frame from the camera for 100 ms";
        QTest::newRow("frames of another size")
            << "width changed after the bind" << ZelCode::kTransferError
            << "StartGrab: the camera sends 256x512 frames, the memory holds 512x512";
        QTest::newRow("retry mode out of range")
            << "retry 256" << ZelCode::kBadArgument << "SetRetryMode: リトライモード 256";
        QTest::newRow("serial closed") << "transfer without OpenSerial" << ZelCode::kSerialClosed
                                       << "シリアルポートがオープンされていません";
        QTest::newRow("not open") << "closed" << ZelCode::kNotOpen
                                  << "ビデオデバイスがオープンされていません";
    }
    void errorCodes() {
        QFETCH(QString, setup);
        QFETCH(qint32, code);
        QFETCH(QString, description);
        GenicamSettings settings = camtest::fakeCamera();
        if (setup == "no such camera") {
            settings.camera = QStringLiteral("Fake_9");
        } else if (setup == "no such camera, reversed") {
            // The escape puts the invisible character itself in the id; the expected description
            // shows it as the readable text <U+202E>.
            settings.camera = QStringLiteral("Fake_\u202e9");
        } else if (setup == "width 999999") {
            settings.width = 999999;
        } else if (setup == "2 frames/s, 100 ms timeout") {
            // Far shorter than the 500 ms between frames at the 2 frames/s that provoke sets
            // later. The timeout is part of the settings, so it has to be given before the open.
            settings.frameTimeoutMs = 100;
        }
        // Splits the rows into those that must fail inside openWith and those that must open first
        // and fail later in provoke. A row failing at the wrong stage is caught by the comparison
        // after the open.
        const bool opensFine = !setup.startsWith("no such camera") && setup != "width 999999";
        Failure failure;
        if (setup != "closed") {
            failure = failureOf([&] { board->openWith(settings); });
            QCOMPARE(failure.code == 0, opensFine);
        }
        // Skipped when the open has already failed, so the failure being tested is not replaced by
        // one from a later call. The row "closed" gets here without an open and provokes its error
        // on a closed board.
        if (failure.code == 0) {
            failure = failureOf([&] { provoke(setup); });
        }
        QCOMPARE(failure.code, code);
        QVERIFY2(failure.description.startsWith(description), qPrintable(failure.description));
        qint32 last = 0;
        board->GetLastError(last);
        QCOMPARE(last, code);
        // A failed operation on an open board doesn't close it; just the rows that failed to open,
        // or never tried, end up closed. GetLastError has to answer in both states.
        QCOMPARE(board->isOpen(), opensFine && setup != "closed");
    }

    // A 16-bit camera fills a 16-bit memory with the camera's samples as they are: each ring
    // frame is one of the fake's frames byte for byte, and their samples use the high byte.
    void aMono16RunHoldsTheCamerasSamples() {
        // A small picture keeps the reference set cheap: 2000 frames of 6144 bytes are about 12
        // MB.
        GenicamSettings settings = camtest::fakeCamera();
        settings.width = 64;
        settings.height = 48;
        settings.pixelFormat = cameraFormatNamed(QStringLiteral("Mono16"));
        board->openWith(settings);
        setFrameRate(200);
        qint32 handle = lock(4);
        QCOMPARE(memory->InfoValue3(), 16);
        board->StartGrab(handle, 4, false);
        // The board need not have stored the first frames of the sequence, so far more than four
        // are drawn to search in.
        const QHash<QByteArray, int> fake = fakeFrames(64, 48, ARV_PIXEL_FORMAT_MONO_16, 2000);
        QSet<int> seen;
        for (qint32 slot = 0; slot < 4; ++slot) {
            const FrameImage frame = frameOf(*memory, slot);
            QCOMPARE(frame.format, (FrameFormat{64, 48, PixelFormat::Mono16}));
            const QByteArray bytes(reinterpret_cast<const char*>(frame.pixels.data()),
                                   qsizetype(frame.pixels.size()));
            QVERIFY2(fake.contains(bytes), qPrintable(QStringLiteral("slot %1").arg(slot)));
            seen.insert(fake.value(bytes));
            // The bytes are read in pairs, one sample at a time. A brightest value above 255 needs
            // a nonzero high byte, so 8-bit data merely widened to 16 bits would fail here.
            std::uint16_t brightest = 0;
            for (size_t i = 0; i < frame.pixels.size(); i += 2) {
                brightest = std::max(brightest, sample16(frame.pixels.data() + i));
            }
            QVERIFY2(brightest > 255, qPrintable(QString::number(brightest)));
        }
        // The set holds places in the fake's sequence, so one frame stored in two slots would
        // leave it with fewer than 4 entries.
        QCOMPARE(seen.size(), 4);
    }

    // Every run starts at slot 0; the frames are numbered on across runs.
    void oneShotsGoToTheFirstSlot() {
        board->openWith(camtest::fakeCamera());
        qint32 handle = lock(3);
        // Empty before the first shot, so the comparison below passes trivially once and has
        // meaning from the second shot on.
        std::vector<std::uint8_t> previous;
        for (qint32 shot = 0; shot < 3; ++shot) {
            board->StartGrab(handle, 1, false);
            // With false as its last argument StartGrab returns after the run is done, so the
            // status can be read at once: one frame captured, the latest in slot 0.
            QCOMPARE(status(), (GrabStatus{1, 0, 0}));
            QCOMPARE(board->GrabActive(), 0);
            const FrameImage frame = frameOf(*memory, 0);
            QCOMPARE(frame.frameNumber, qint64(shot));
            QVERIFY(camtest::meanOf(frame.pixels) > 0);
            QVERIFY(frame.pixels != previous);
            previous = frame.pixels;
        }
        // Slot 1 was locked but no run of one frame reaches it, and a slot without a frame has the
        // number -1.
        QCOMPARE(frameOf(*memory, 1).frameNumber, qint64(-1));
    }

    void aRunOfNFillsSlotKModN() {
        board->openWith(camtest::fakeCamera());
        setFrameRate(200);
        qint32 handle = lock(3);
        // With true StartGrab returns while the run goes on. Five frames over three slots: frames
        // 0, 1 and 2 fill slots 0, 1 and 2, then 3 overwrites slot 0 and 4 overwrites slot 1. The
        // slots end with 3, 4 and 2, and the latest index is (5 - 1) % 3 = 1.
        board->StartGrab(handle, 5, true);
        const GrabStatus last = pollUntilIdle();
        QCOMPARE(last, (GrabStatus{5, 0, 1}));
        board->CompleteGrab();
        QCOMPARE(frameOf(*memory, 0).frameNumber, qint64(3));
        QCOMPARE(frameOf(*memory, 1).frameNumber, qint64(4));
        QCOMPARE(frameOf(*memory, 2).frameNumber, qint64(2));
        // The fake's frames move: no two slots hold the same picture.
        QVERIFY(frameOf(*memory, 0).pixels != frameOf(*memory, 1).pixels);
        // CompleteGrab on a finished run is accepted and leaves the final status readable.
        QCOMPARE(status(), (GrabStatus{5, 0, 1}));
    }

    void aRunUntilStoppedEndsAtStopGrab() {
        board->openWith(camtest::fakeCamera());
        setFrameRate(200);
        qint32 handle = lock(4);
        // A count of 0 means no end: the ring is filled over and over until StopGrab.
        board->StartGrab(handle, 0, true);
        QTRY_VERIFY(status().captured >= 10);
        QCOMPARE(boardThreadCount(), 1);
        board->StopGrab(0);
        // Checked without waiting: StopGrab must not return before the worker thread has ended.
        QCOMPARE(boardThreadCount(), 0);
        QCOMPARE(board->GrabActive(), 0);
        const GrabStatus stopped = status();
        // 50 ms is ten frame periods at 200 frames/s, long enough for a count that still moved to
        // show.
        QTest::qWait(50);
        QCOMPARE(status(), stopped);
        // Frame k lies in slot k % 4, and the last of n frames is k = n - 1. With 10 captured, the
        // latest is 9 % 4 = 1.
        QCOMPARE(stopped.latest, (stopped.captured - 1) % 4);
        // The next run starts afresh on the same stream.
        board->StartGrab(handle, 2, false);
        QCOMPARE(status(), (GrabStatus{2, 0, 1}));
        // The captured count starts over but the numbering doesn't. After 12 frames, numbered 0 to
        // 11, the new run stores 12 in slot 0 and 13 in slot 1, which is 12 + 1.
        QCOMPARE(frameOf(*memory, 1).frameNumber, qint64(stopped.captured + 1));
    }

    // The window's 10 ms poll: every status read pairs a count with the index of that very
    // frame, and counts never go back.
    void statusIsCoherentUnderATenMillisecondPoller() {
        board->openWith(camtest::fakeCamera());
        // At 1000 frames/s about ten frames pass between two polls, more than the seven slots. The
        // index wraps between reads, and a count paired with another frame's index would soon
        // show.
        setFrameRate(1000);
        qint32 handle = lock(7);
        board->StartGrab(handle, 0, true);
        qint32 previous = 0;
        int reads = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 400) {
            const GrabStatus now = status();
            QVERIFY(now.captured >= previous);
            // Before the first frame there is no latest slot to check, and the formula would start
            // from -1.
            if (now.captured > 0) {
                QCOMPARE(now.latest, (now.captured - 1) % 7);
            }
            previous = now.captured;
            ++reads;
            QTest::qWait(10);
        }
        board->StopGrab(0);
        // Makes sure the loop tested something: the ring wrapped at least once, and the status was
        // read often enough to count as polling.
        QVERIFY(previous > 7);
        QVERIFY(reads > 10);
    }

    void grabActiveHoldsUntilTheFinalCountIsRead() {
        board->openWith(camtest::fakeCamera());
        setFrameRate(200);
        qint32 handle = lock(2);
        // setFrameRate closes the console when it is done, so it has to be opened again here.
        board->OpenSerial();
        board->StartGrab(handle, 3, true);
        // The console's counter shows the run's end without reading the status.
        QTRY_COMPARE(console("Stream.Frames?"), QStringLiteral("3"));
        // Gives the worker time to finish after counting its last frame. GrabActive must still say
        // 1, because nobody has read the final count yet; otherwise a window that polls could see
        // idle and miss the last frames.
        QTest::qWait(30);
        QCOMPARE(board->GrabActive(), 1);
        // This read hands over the final count, and it alone turns GrabActive to 0 on the next
        // line. Three frames in two slots put the latest at (3 - 1) % 2 = 0.
        QCOMPARE(status(), (GrabStatus{3, 0, 0}));
        QCOMPARE(board->GrabActive(), 0);
        board->CompleteGrab();
        QCOMPARE(board->GrabActive(), 0);
    }

    void secondStartWhileRunningIsRefused() {
        board->openWith(camtest::fakeCamera());
        qint32 handle = lock(2);
        board->StartGrab(handle, 0, true);
        // The run has no end of its own, so it is still going for all three refusals. A second
        // start and CompleteGrab report a busy grab, while unlocking reports a busy memory, since
        // the worker is still writing to it.
        QCOMPARE(codeOf([&] { board->StartGrab(handle, 1, false); }), ZelCode::kGrabBusy);
        QCOMPARE(codeOf([&] { board->UnlockImageMemory(handle); }), ZelCode::kMemoryBusy);
        QCOMPARE(codeOf([&] { board->CompleteGrab(); }), ZelCode::kGrabBusy);
        board->StopGrab(0);
        // The handle refused above is still valid and can be unlocked once the run has stopped.
        board->UnlockImageMemory(handle);
        QVERIFY(!memory->isLocked());
    }

    void closeEndsTheRunAndUnlocks() {
        board->openWith(camtest::fakeCamera());
        qint32 handle = lock(2);
        board->StartGrab(handle, 0, true);
        QTRY_VERIFY(status().captured >= 1);
        // Closed in the middle of a run, with no StopGrab and no unlock: Close has to do both, and
        // the thread must be gone when it returns.
        board->Close();
        QVERIFY(!board->isOpen());
        QVERIFY(!memory->isLocked());
        QCOMPARE(boardThreadCount(), 0);
        // Opened again, handles and frame numbers start over.
        board->openWith(camtest::fakeCamera());
        // The same memory can be bound and locked again because Close released it. Handles are
        // counted from 1 and frames from 0 after each open.
        handle = lock(2);
        QCOMPARE(handle, 1);
        board->StartGrab(handle, 1, false);
        QCOMPARE(frameOf(*memory, 0).frameNumber, qint64(0));
    }

    // The fake draws brighter frames at longer exposures: the value reaches its sensor.
    void exposureReachesTheFrames_data() {
        // Exposures are given in steps of unitUs. Both rows ask for the same times, 2000 and 8000
        // µs, since 200 * 10 = 2000 and 800 * 10 = 8000.
        QTest::addColumn<qint32>("unitUs");
        QTest::addColumn<qint32>("dim");
        QTest::addColumn<qint32>("bright");
        QTest::newRow("1 µs per step") << 1 << 2000 << 8000;
        QTest::newRow("10 µs per step") << 10 << 200 << 800;
    }
    void exposureReachesTheFrames() {
        QFETCH(qint32, unitUs);
        QFETCH(qint32, dim);
        QFETCH(qint32, bright);
        GenicamSettings settings = camtest::fakeCamera();
        settings.exposureUnitUs = unitUs;
        board->openWith(settings);
        qint32 handle = lock(1);
        const auto meanAt = [&](qint32 exposure) {
            board->SetExposureTime(exposure);
            // The first shot may have been drawn before the change.
            board->StartGrab(handle, 1, false);
            // Repeats the shot into the same slot 0, so the mean is taken from a frame drawn after
            // the new exposure was set.
            board->StartGrab(handle, 1, false);
            return camtest::meanOf(frameOf(*memory, 0).pixels);
        };
        const double dimMean = meanAt(dim);
        const double brightMean = meanAt(bright);
        // The exposure grows fourfold. The bound of 2.5 leaves room for a mean that rises less
        // than in proportion, while an exposure that never reached the sensor would fail.
        QVERIFY2(brightMean > 2.5 * dimMean,
                 qPrintable(QStringLiteral("%1 then %2").arg(dimMean).arg(brightMean)));
        qint32 read = 0;
        board->GetExposureTime(read);
        // The board answers in its own steps, but the camera's feature is in µs: in the second row
        // 800 here and 8000 through the console.
        QCOMPARE(read, bright);
        board->OpenSerial();
        QCOMPARE(console("ExposureTimeAbs?"), QString::number(bright * unitUs));
    }

    void theConsoleReadsWritesAndRuns_data() {
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("reply");
        QTest::newRow("read") << "DeviceModelName?"
                              << "Fake";
        // Blanks around the name and before the question mark are dropped before the feature is
        // looked up.
        QTest::newRow("read with blanks") << "  Width ? "
                                          << "512";
        QTest::newRow("write") << "ExposureTimeAbs=3000"
                               << "OK";
        QTest::newRow("command") << "TriggerSoftware!"
                                 << "OK";
        QTest::newRow("out of range")
            << "Width=999999"
            << "NG [Width] Value '999999' greater than allowed maximum '2048'";
        QTest::newRow("no such entry") << "PixelFormat=Bogus"
                                       << "NG [PixelFormat] 'Bogus' not an entry";
        QTest::newRow("no such feature") << "NoSuchFeature?"
                                         << "NG [NoSuchFeature] Not found";
        // Width exists but is a value, so the reply differs from the one for an unknown name.
        QTest::newRow("not a command") << "Width!"
                                       << "NG [Width] is not a command";
        QTest::newRow("no verb") << "Width"
                                 << "NG expected Name?, Name=Value or Name!";
        QTest::newRow("empty") << ""
                               << "NG expected Name?, Name=Value or Name!";
        // A NUL would cut the line Aravis is given: Width=64 would be written.
        QTest::newRow("NUL in a value")
            << QStringLiteral("Width=64") + QChar(0) + QStringLiteral("0")
            << "NG a line must not hold a NUL character";
        QTest::newRow("NUL in a name") << QStringLiteral("Wid") + QChar(0) + QStringLiteral("th?")
                                       << "NG a line must not hold a NUL character";
        // Stream counters can be read before a stream has delivered anything, and start from 0.
        QTest::newRow("frames before any run") << "Stream.Frames?"
                                               << "0";
    }
    void theConsoleReadsWritesAndRuns() {
        QFETCH(QString, send);
        QFETCH(QString, reply);
        board->openWith(camtest::fakeCamera());
        board->OpenSerial();
        QCOMPARE(console(send), reply);
        QString terminated;
        // Sends the line a second time with 0 as the last argument, where the console helper uses
        // 1: the reply is the same but ends in CR LF. So each row's line must also give the same
        // answer when repeated.
        board->SerialTransfer(send, terminated, 0);
        QCOMPARE(terminated, reply + QStringLiteral("\r\n"));
        qint32 code = -1;
        board->GetLastError(code);
        // A refused line is a normal transfer whose reply begins with NG. It is neither thrown nor
        // recorded as the board's last error.
        QCOMPARE(code, 0);
    }

    void theConsoleWriteReachesTheCamera() {
        board->openWith(camtest::fakeCamera());
        board->OpenSerial();
        QCOMPARE(console("Width=256"), QStringLiteral("OK"));
        QCOMPARE(console("Width?"), QStringLiteral("256"));
        ZelImageInfo info;
        // The info must follow the camera's present width and not the 512 it had at the open.
        board->GetImageInfo(info);
        QCOMPARE(info.ImageWidth, 256.0);
    }

    // A change of size, binning or format through the console takes effect at the next lock:
    // the memory, GetImageInfo and the frames agree. A memory locked before the change keeps its
    // size, and a frame of another size fails the run saying so.
    void aConsoleChangeTakesEffectAtTheNextLock_data() {
        QTest::addColumn<QStringList>("sends");
        // The format after all lines have been sent in order. The last row's offset moves the
        // image within the sensor and leaves its size at 256x512.
        QTest::addColumn<FrameFormat>("expected");
        QTest::newRow("Width") << QStringList{"Width=320"}
                               << FrameFormat{320, 512, PixelFormat::Mono8};
        QTest::newRow("Width, Height, Mono16")
            << QStringList{"Width=320", "Height=240", "PixelFormat=Mono16"}
            << FrameFormat{320, 240, PixelFormat::Mono16};
        QTest::newRow("offset") << QStringList{"Width=256", "OffsetX=64"}
                                << FrameFormat{256, 512, PixelFormat::Mono8};
    }
    void aConsoleChangeTakesEffectAtTheNextLock() {
        QFETCH(QStringList, sends);
        QFETCH(FrameFormat, expected);
        board->openWith(camtest::fakeCamera());
        // Locked before the changes, so this handle stands for a memory of 512x512 Mono8 through
        // the first grab.
        qint32 handle = lock(1);
        board->OpenSerial();
        for (const QString& send : sends) {
            QCOMPARE(console(send), QStringLiteral("OK"));
        }
        const Failure stale = failureOf([&] { board->StartGrab(handle, 1, false); });
        // The format is tested before the size. The row that changes both to 320x240 Mono16 has to
        // report the pixel format, and just the rows still in Mono8 report the size.
        if (expected.pixelFormat != PixelFormat::Mono8) {
            QCOMPARE(stale.code, ZelCode::kUnsupportedPixelFormat);
        } else if (expected.width != 512) {
            QCOMPARE(stale.code, ZelCode::kTransferError);
            QVERIFY2(stale.description.contains(
                         QStringLiteral("%1x%2").arg(expected.width).arg(expected.height)),
                     qPrintable(stale.description));
        }
        board->UnlockImageMemory(handle);
        memory->setFrameCount(2);
        // Locked directly and not through the helper, which would bind again: the lock by itself
        // must take over the camera's new format.
        handle = board->LockImageMemory(*memory, nullptr, nullptr, nullptr);
        QCOMPARE(memory->format(), expected);
        ZelImageInfo info;
        board->GetImageInfo(info);
        QCOMPARE(info.ImageWidth, double(memory->InfoValue1()));
        QCOMPARE(info.ImageHeight, double(memory->InfoValue2()));
        board->StartGrab(handle, 2, false);
        QCOMPARE(frameOf(*memory, 1).format, expected);
    }

    void theConsoleCountsTheStream() {
        board->openWith(camtest::fakeCamera());
        setFrameRate(200);
        qint32 handle = lock(2);
        board->StartGrab(handle, 4, false);
        board->StartGrab(handle, 2, false);
        board->OpenSerial();
        // The stream's counter adds up over runs, 4 + 2 = 6, unlike the captured count, which
        // starts over with each run.
        QCOMPARE(console("Stream.Frames?"), QStringLiteral("6"));
        QCOMPARE(console("Stream.Incomplete?"), QStringLiteral("0"));
        const double rate = console("Stream.FrameRate?").toDouble();
        // Within a factor of ten of the 200 frames/s set above, either way; measured over so few
        // frames, the rate can't be held to a tighter bound.
        QVERIFY2(rate > 20 && rate < 2000, qPrintable(QString::number(rate)));
    }

    // Mode 1 sets the camera's frame rate from the cycle time; mode 2 arms FrameStart on the
    // configured line. The fake ignores triggers (the GigE Vision suite sees them act).
    void triggerModesReachTheFeatures() {
        board->openWith(camtest::fakeCamera());
        board->OpenSerial();
        qint32 handle = lock(1);
        // A cycle time of 40 ms gives 1000 / 40 = 25 frames/s. Here it is set before the mode;
        // normalModeRestoresTheFreeRunRate does it the other way round, and both orders have to
        // work.
        board->SetCycleTime(1, 40);
        board->SetTriggerMode(1);
        board->StartGrab(handle, 1, false);
        QCOMPARE(console("AcquisitionFrameRate?").toDouble(), 25.0);
        QCOMPARE(console("TriggerMode?"), QStringLiteral("Off"));
        board->SetTriggerMode(2);
        qint32 mode = -1;
        board->GetTriggerMode(mode);
        QCOMPARE(mode, 2);
        // Returns only because the fake ignores triggers and sends a frame anyway; a camera that
        // obeyed the trigger would wait for a signal on the line.
        board->StartGrab(handle, 1, false);
        QCOMPARE(console("TriggerSelector?"), QStringLiteral("FrameStart"));
        QCOMPARE(console("TriggerMode?"), QStringLiteral("On"));
        QCOMPARE(console("TriggerSource?"), QStringLiteral("Line0"));
        board->SetTriggerMode(0);
        board->StartGrab(handle, 1, false);
        QCOMPARE(console("TriggerMode?"), QStringLiteral("Off"));
    }

    // Leaving the cycle time of mode 1 gives the camera its own rate back, though the fake
    // cannot switch its rate off (it has no AcquisitionFrameRateEnable).
    void normalModeRestoresTheFreeRunRate() {
        board->openWith(camtest::fakeCamera());
        board->OpenSerial();
        // Kept as the camera's own text, so the comparison at the end is exact and needs no
        // tolerance.
        const QString freeRun = console("AcquisitionFrameRate?");
        qint32 handle = lock(1);
        board->SetTriggerMode(1);
        // 100 ms per cycle gives 10 frames/s.
        board->SetCycleTime(1, 100);
        board->StartGrab(handle, 1, false);
        QCOMPARE(console("AcquisitionFrameRate?").toDouble(), 10.0);
        board->SetTriggerMode(0);
        board->StartGrab(handle, 1, false);
        QCOMPARE(console("AcquisitionFrameRate?"), freeRun);
    }

    // Stream buffers count against the memories' budget: too many for it is a lock refused
    // with the memory code, and the board goes on.
    void streamBuffersBeyondTheBudgetAreRefused() {
        GenicamSettings settings = camtest::fakeCamera();
        settings.buffers = 256;  // of 512 x 512 bytes: 64 MiB
        board->openWith(settings);
        // 32 MiB has ample room for the one 256 KiB frame of the memory itself, so the refusal can
        // only come from the 64 MiB of stream buffers.
        ImageMemory small(std::make_shared<MemoryBudget>(32u << 20));
        board->BindImageMemory(small);
        small.setFrameCount(1);
        const Failure refused =
            failureOf([&] { board->LockImageMemory(small, nullptr, nullptr, nullptr); });
        QCOMPARE(refused.code, ZelCode::kOutOfMemory);
        QVERIFY2(refused.description.contains("[Stream] Buffers"), qPrintable(refused.description));
        // A refused lock must leave nothing behind: the memory stays unlocked, and the board can
        // bind another one right away.
        QVERIFY(!small.isLocked());
        // 256 MiB holds the same 64 MiB of buffers and the frame, so the settings which were
        // refused before now work without a new open.
        ImageMemory roomy(std::make_shared<MemoryBudget>(256u << 20));
        board->BindImageMemory(roomy);
        roomy.setFrameCount(1);
        qint32 handle = board->LockImageMemory(roomy, nullptr, nullptr, nullptr);
        board->StartGrab(handle, 1, false);
        QCOMPARE(status().captured, 1);
        // This memory is local and dies when the test returns, before cleanup destroys the board.
        // Close unlocks it while it still exists.
        board->Close();
    }

    void retryModeAndCycleTimeRoundTrip() {
        board->openWith(camtest::fakeCamera());
        board->SetRetryMode(7);
        QCOMPARE(board->RetryMode(), 7);
        // Mode 0 has its own cycle time, and the read gives back both the mode and the time.
        board->SetCycleTime(0, 250);
        qint32 mode = -1;
        double time = 0;
        board->GetCycleTime(mode, time);
        QCOMPARE(mode, 0);
        QCOMPARE(time, 250.0);
    }

  private:
    // Bind gives the memory the camera's format, then the slots are counted, then the lock returns
    // the handle that StartGrab needs. A refusal leaves here as a ZelError.
    qint32 lock(qint32 frames) {
        board->BindImageMemory(*memory);
        memory->setFrameCount(frames);
        return board->LockImageMemory(*memory, nullptr, nullptr, nullptr);
    }
    GrabStatus status() { return grabStatusOf(*board); }
    // Polls as the window does until the board reads idle; the last status read.
    GrabStatus pollUntilIdle() {
        GrabStatus last;
        QElapsedTimer clock;
        clock.start();
        do {
            // The status has to be read before GrabActive, which stays at 1 until the final count
            // has been read: a loop that asked only for GrabActive would never end. It also means
            // that the status returned on idle is the final one.
            last = status();
            if (board->GrabActive() == 0) {
                return last;
            }
            QTest::qWait(10);
        } while (clock.elapsed() < 10000);
        // After 10 s the last status is returned all the same, so the caller's comparison fails
        // instead of the test hanging.
        qWarning("the run did not end");
        return last;
    }
    QString console(const QString& send) {
        QString reply;
        // The 1 asks for the bare reply; with 0 it would end in CR LF.
        board->SerialTransfer(send, reply, 1);
        return reply;
    }
    void setFrameRate(double fps) {
        // Opens and closes the console around the write, so a test that needs it afterwards must
        // open it itself. Failed checks here normally return from this helper only, and the test
        // is marked as failed but goes on.
        board->OpenSerial();
        QCOMPARE(console(QStringLiteral("AcquisitionFrameRate=%1").arg(fps)), QStringLiteral("OK"));
        board->CloseSerial();
    }
    // Brings an open board, or a closed one for "closed", to the failure that a row names. It runs
    // inside failureOf, so the ZelError is left to escape; a branch that ends without one gives
    // code 0.
    void provoke(const QString& setup) {
        if (setup == "BayerRG8 through the console") {
            board->OpenSerial();
            // The camera has this format, so the write itself succeeds. The refusal comes when
            // GetImageInfo has to match it to a format the tool takes.
            QCOMPARE(console("PixelFormat=BayerRG8"), QStringLiteral("OK"));
            ZelImageInfo info;
            board->GetImageInfo(info);
        } else if (setup == "Mono16 after a Mono8 bind") {
            qint32 handle = lock(1);
            board->OpenSerial();
            QCOMPARE(console("PixelFormat=Mono16"), QStringLiteral("OK"));
            board->StartGrab(handle, 1, false);
        } else if (setup == "Mono16 during a run") {
            setFrameRate(100);
            // With the highest retry mode, frames treated as merely incomplete would be retried
            // for longer than the loop below waits, so that loop passes only if the run fails at
            // once.
            board->SetRetryMode(255);
            qint32 handle = lock(4);
            board->StartGrab(handle, 0, true);
            // The change has to hit a run that is already storing frames; made earlier, it would
            // be refused by StartGrab's format check instead.
            QTRY_VERIFY(status().captured >= 2);
            board->OpenSerial();
            QCOMPARE(console("PixelFormat=Mono16"), QStringLiteral("OK"));
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 1000) {  // 255 incomplete frames at 100/s would take 2.5 s
                status();                     // raises the run's failure once the worker has met it
                QTest::qWait(10);
            }
        } else if (setup == "trigger mode 3") {
            board->SetTriggerMode(3);
        } else if (setup == "trigger line Line7") {
            // A copy, so the settings outlast Close. The trigger line is part of them and is given
            // at open, hence the reopening.
            GenicamSettings settings = board->settings();
            settings.triggerSource = QStringLiteral("Line7");
            board->Close();
            board->openWith(settings);
            board->SetTriggerMode(2);
        } else if (setup == "trigger mode 4") {
            board->SetTriggerMode(4);
        } else if (setup == "exposure 5") {
            board->SetExposureTime(5);
        } else if (setup == "cycle 20000 ms in mode 1") {
            // Mode 1 is chosen first, so that the rate is checked, and refused, by SetCycleTime
            // itself, as the expected message says.
            board->SetTriggerMode(1);
            board->SetCycleTime(1, 20000);
        } else if (setup == "2 frames/s, 100 ms timeout") {
            setFrameRate(2);
            qint32 handle = lock(1);
            // The first shot meets a frame (fake frames keep the 2/s pace); the second starts
            // right after it, half a second before the next.
            board->StartGrab(handle, 1, false);
            board->StartGrab(handle, 1, false);
        } else if (setup == "width changed after the bind") {
            // The memory is locked at 512x512 before the width changes, so the frames that follow
            // are 256x512 and don't match it.
            qint32 handle = lock(1);
            board->OpenSerial();
            QCOMPARE(console("Width=256"), QStringLiteral("OK"));
            board->StartGrab(handle, 1, false);
        } else if (setup == "retry 256") {
            board->SetRetryMode(256);
        } else if (setup == "transfer without OpenSerial") {
            QString reply;
            board->SerialTransfer(QStringLiteral("Width?"), reply, 0);
        } else if (setup == "closed") {
            // The number of a first handle, but the board was never opened: the closed device has
            // to be reported.
            qint32 handle = 1;
            board->StartGrab(handle, 1, false);
        }
    }

    // Declared before the memory and so destroyed after it. It's the reset in cleanup, not this
    // order, that ends the board while its memory is still alive.
    std::unique_ptr<GenicamBoard> board;
    std::unique_ptr<ImageMemory> memory;
};

HLD_CAMERA_TEST_MAIN(TestGenicamBoard)
#include "tst_genicamboard.moc"
