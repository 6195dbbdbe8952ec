#include "BoardThreads.h"
#include "CameraTest.h"
#include "RealRig.h"
#include "TiffReader.h"

#include "device/BoardCore.h"
#include "device/ImageMemory.h"
#include "device/SampleWindow.h"
#include "display/DisplayWidget.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {
const QString kFake = QStringLiteral("Camera_AravisFake.ini");
const QString kFake16 = QStringLiteral("Camera_AravisFake_Mono16.ini");

std::vector<std::uint16_t> samplesOf(const FrameImage& frame) {
    std::vector<std::uint16_t> samples;
    for (size_t i = 0; i + 1 < frame.pixels.size(); i += 2) {
        samples.push_back(sample16(frame.pixels.data() + i));
    }
    return samples;
}

}  // namespace

// The window's 1Shot and continuous acquisition once more, on the shipped fake-camera file:
// the real window, the capture control choosing the camera backend, Aravis and its fake.
class TestRealCamera : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        camtest::fakeCamera();  // stops the run unless the suite is isolated
        rig = std::make_unique<RealRig>();
    }
    void cleanup() {
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        rig->window->close();
        rig.reset();
        QTRY_COMPARE(boardThreadCount(), 0);
    }

    void opensTheCameraSample() {
        rig->load(kFake);
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        QVERIFY(rig->board->isOpen());
        QCOMPARE(rig->board->backendName(), QStringLiteral("aravis"));
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QCOMPARE(rig->find<QComboBox>("cmbTriggerMode")->currentText(), QStringLiteral("ノーマル"));
        QCOMPARE(rig->find<QLabel>("lbExpTime")->text(), QStringLiteral("2000"));
    }

    void lockAndOneShotShowACameraFrame() {
        rig->load(kFake);
        rig->lock(10);
        auto* list = rig->find<QTreeWidget>("lsvImageData");
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("(640,480,8)"));
        rig->click("cmd1Shot");
        QVERIFY(rig->find<QLineEdit>("txtGrabTime")->text().endsWith("ms"));
        QVERIFY(rig->display->hasFrame());
        QCOMPARE(rig->display->shownFrame().format, (FrameFormat{640, 480, PixelFormat::Mono8}));
        QVERIFY(camtest::meanOf(rig->display->shownFrame().pixels) > 0);
        // The fake's picture moves: the next shot shows other pixels.
        const std::vector<std::uint8_t> before = rig->display->shownFrame().pixels;
        rig->click("cmd1Shot");
        QVERIFY(rig->display->shownFrame().pixels != before);
    }

    // A 16-bit camera through the window: the list shows 16 bits, 1Shot shows the deep frame,
    // and the export writes a 16-bit TIFF that libtiff reads back with the memory's samples.
    void aSixteenBitCameraIsShownAndSavedWhole() {
        rig->load(kFake16);
        rig->lock(1);
        QCOMPARE(rig->find<QTreeWidget>("lsvImageData")->topLevelItem(0)->text(2),
                 QStringLiteral("(640,480,16)"));
        rig->click("cmd1Shot");
        QVERIFY(rig->display->hasFrame());
        QCOMPARE(rig->display->shownFrame().format, (FrameFormat{640, 480, PixelFormat::Mono16}));
        auto& memory = dynamic_cast<ImageMemory&>(rig->window->objImageMemory()(0));
        QCOMPARE(memory.InfoValue3(), 16);
        FrameImage frame;
        memory.copyFrame(0, frame);
        const std::vector<std::uint16_t> samples = samplesOf(frame);
        // On screen: the frame through the full 16-bit range.
        const SampleWindow full = SampleWindow::fullRange(frame.format);
        QCOMPARE(rig->display->window(), std::optional(full));
        QCOMPARE(full.high(), 65535);
        std::vector<std::uint8_t> levels(samples.size());
        full.map(frame.pixels.data(), samples.size(), levels.data());
        QVERIFY(rig->display->shownLevels() == levels);
        // The fake's 16-bit samples reach far above 8 bits: a frame cut to 8 would show here.
        QVERIFY(*std::max_element(samples.begin(), samples.end()) > 255);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        rig->saveAs(dir.path(), "cam");
        rig->click("cmdSaveImage");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"cam_01_0000.tif"});
        const auto tiff = readTiff(dir.filePath("cam_01_0000.tif"));
        QVERIFY(tiff);
        QCOMPARE(tiff->width, 640u);
        QCOMPARE(tiff->height, 480u);
        QCOMPARE(tiff->bitsPerSample, std::uint16_t(16));
        QCOMPARE(tiff->maxSampleValue, std::uint16_t(65535));
        QVERIFY(tiff->samples == samples);
    }

    void continuousRunEndsByItself() {
        rig->load(kFake);
        rig->lock(8);
        rig->startRun(12);
        QVERIFY(rig->running());
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み終了"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), 10000);
        QCOMPARE(rig->find<QLabel>("lbTotalCount")->text(), QStringLiteral("12"));
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み開始"));
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QVERIFY(rig->display->hasFrame());
        QCOMPARE(boardThreadCount(), 0);
    }

    void stopByTheButtonEndsTheWorker() {
        rig->load(kFake);
        rig->lock(4);
        rig->startRun(0);
        QTRY_VERIFY(rig->find<QLabel>("lbTotalCount")->text().toInt() >= 3);
        QCOMPARE(boardThreadCount(), 1);
        rig->click("cmdContinuousGrabEx");
        QVERIFY(!rig->running());
        QCOMPARE(boardThreadCount(), 0);
        const QString count = rig->find<QLabel>("lbTotalCount")->text();
        QTest::qWait(100);
        QCOMPARE(rig->find<QLabel>("lbTotalCount")->text(), count);
    }

    // The serial frame is the camera's feature console; the reply renders as any other.
    void theSerialFrameTalksToTheFeatures() {
        rig->load(kFake);
        rig->find<QLineEdit>("txtSendSio")->setText(QStringLiteral("DeviceModelName?"));
        rig->click("cmdSendSio");
        QCOMPARE(rig->find<QLineEdit>("txtReceive")->text(), QStringLiteral("Fake0xD 0xA "));
    }

    // Back to the simulated board by choosing its file.
    void reselectingASimFileLeavesTheCamera() {
        rig->load(kFake);
        rig->reselect(QStringLiteral("HLD42_VGA_Mono.ini"));
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        QVERIFY(rig->board->isOpen());
        QCOMPARE(rig->board->backendName(), QStringLiteral("sim"));
    }

  private:
    std::unique_ptr<RealRig> rig;
};

HLD_CAMERA_TEST_MAIN(TestRealCamera)
#include "tst_realcamera.moc"
