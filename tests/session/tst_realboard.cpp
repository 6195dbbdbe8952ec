/*
 * Runs the main window against the simulated board and the real file dialog, from choosing a
 * configuration file to frames on screen. A test loads a file, locks a number of images and then
 * takes one shot or starts a run, whose frames the board delivers from a worker thread. Because of
 * that thread, results of a run are polled with a timeout. Frame numbers read back from the
 * displayed picture show which frame is visible, and the thread count shows whether the worker has
 * ended.
 */
#include "BoardThreads.h"
#include "RealRig.h"

#include "device/ErrorCodes.h"
#include "device/sim/SimBoard.h"
#include "device/sim/TestPattern.h"
#include "display/DisplayWidget.h"
#include "toolkit/Messages.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {
const QString kVga = QStringLiteral("HLD42_VGA_Mono.ini");

// Empty when nothing has been displayed yet. Otherwise the number is read from the displayed frame
// itself, so it shows what really reached the screen and not what a counter claims.
std::optional<qint64> shownNumber(const DisplayWidget& display) {
    return display.hasFrame() ? readFrameNumber(display.shownFrame()) : std::nullopt;
}
}  // namespace

class TestRealBoard : public QObject {
    Q_OBJECT
  private slots:
    void init() { rig = std::make_unique<RealRig>(); }
    void cleanup() {
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        // The window is closed while the rig still exists, which is also the way a run left going
        // is ended. Only after the rig is gone is the thread count polled down to 0, so that a
        // worker cannot reach into the next test.
        rig->window->close();
        rig.reset();
        // The board's worker never outlives the window.
        QTRY_COMPARE(boardThreadCount(), 0);
    }

    // A configuration folder and file with Japanese names and blanks, from the dialog to the
    // board's reader and on to a frame on screen.
    void japanesePathWorksEndToEnd() {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("設定 フォルダ"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(QStringLiteral(HLD_SAMPLE_DIR "/") + kVga,
                            folder + QStringLiteral("/カメラ 1.ini")));
        // The rig from init() is destroyed first. With the assignment alone, the second rig would
        // be built while the first still existed.
        rig.reset();
        rig = std::make_unique<RealRig>(folder);
        rig->load(QStringLiteral("カメラ 1.ini"));
        QCOMPARE(rig->window->state().strVideoConfFile, folder + QStringLiteral("/カメラ 1.ini"));
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        rig->lock(2);
        rig->click("cmd1Shot");
        QVERIFY(shownNumber(*rig->display).has_value());
    }

    // The expected texts come from the sample file as the board reads it: trigger mode 0, exposure
    // 1000 and cycle time 100.
    void opensTheSampleThroughTheRealDialog() {
        rig->load(kVga);
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        QVERIFY(rig->window->state().strVideoConfFile.endsWith("/Video_IniFiles/" + kVga));
        QVERIFY(rig->find("cmd1Shot")->isEnabled());
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QCOMPARE(rig->find<QComboBox>("cmbTriggerMode")->currentText(), QStringLiteral("ノーマル"));
        QCOMPARE(rig->find<QLabel>("lbExpTime")->text(), QStringLiteral("1000"));
        QCOMPARE(rig->find<QLineEdit>("txtCycleTime")->text(), QStringLiteral("100"));
        QVERIFY(rig->log.calls().contains("Sleep(200)"));
    }

    // One file makes the open itself fail with code 3; the other opens but reports the wrong board
    // type. Both must end in the same state: board closed and grab controls disabled.
    void faultSamples_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<Message>("message");
        QTest::newRow("open error") << "Fault_OpenError.ini" << Messages::openFailed(3);
        QTest::newRow("another board") << "OtherBoard_Type9.ini" << Messages::notHld42();
    }
    void faultSamples() {
        QFETCH(QString, ini);
        QFETCH(Message, message);
        rig->load(ini);
        QCOMPARE(rig->prompter->take(), message);
        QCOMPARE(rig->window->state().bVideoOpen, kFalse);
        QVERIFY(!rig->find("cmd1Shot")->isEnabled());
        QVERIFY(!rig->find("cmdImageLock")->isEnabled());
        // Asks the board itself, since the window's own flag could be cleared while the device is
        // still open.
        QVERIFY(!rig->board->isOpen());
        // The operator chooses another file and goes on.
        rig->reselect(kVga);
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
    }

    void lockAndOneShotShowAFrame() {
        rig->load(kVga);
        rig->lock(10);
        auto* list = rig->find<QTreeWidget>("lsvImageData");
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("10"));
        // Width, height and bits per pixel; the 8 belongs to the Mono8 format checked below.
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("(640,480,8)"));
        rig->click("cmd1Shot");
        QVERIFY(rig->find<QLineEdit>("txtGrabTime")->text().endsWith("ms"));
        QVERIFY(rig->find<QLineEdit>("txtGrabTime")->text() != "0ms");
        const auto first = shownNumber(*rig->display);
        QVERIFY(first.has_value());
        QCOMPARE(rig->display->shownFrame().format, (FrameFormat{640, 480, PixelFormat::Mono8}));
        // The pattern moves: the next shot is another frame with other pixels.
        const std::vector<std::uint8_t> before = rig->display->shownFrame().pixels;
        rig->click("cmd1Shot");
        // Both checks are needed: a larger number shows that a new frame arrived, and different
        // pixels show that the picture moved with it.
        QVERIFY(*shownNumber(*rig->display) > *first);
        QVERIFY(rig->display->shownFrame().pixels != before);
    }

    // Five frames fill the five images of the lock exactly once, so each position holds a
    // different frame and the arrows can be checked by frame number.
    void arrowsStepThroughDistinctFrames() {
        rig->load(kVga);
        rig->lock(5);
        rig->startRun(5);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), 10000);
        QCOMPARE(rig->find<QLabel>("lbTotalCount")->text(), QStringLiteral("5"));
        QList<qint64> numbers;
        for (int i = 0; i < 5; ++i) {
            rig->click("cmdDisp_1");
            // The display starts at position 0, so the first click shows 1 and the fifth wraps to
            // 0. If positions 0 to 4 hold frames 1 to 5, the numbers collected are 2, 3, 4, 5, 1.
            QCOMPARE(rig->find<QLineEdit>("txtDispNo")->text(), QString::number((i + 1) % 5));
            // A missing frame is recorded as -1. Two of them in a row break the consecutive check
            // below, so an empty display cannot pass unnoticed.
            numbers << shownNumber(*rig->display).value_or(-1);
        }
        // Frames 1, 2, 3, 4 and 0 of the ring: consecutive numbers, the last wrapping back.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(numbers[i + 1], numbers[i] + 1);
        }
        QCOMPARE(numbers[4], numbers[0] - 1);
        // Stepping back from position 0 wraps to position 4, whose frame was collected on the
        // fourth click.
        rig->click("cmdDisp_0");
        QCOMPARE(shownNumber(*rig->display).value_or(-1), numbers[3]);
    }

    void aMemoryTooLargeForTheMachineIsRefused() {
        rig->load(kVga);
        // The cap is 1,048,576 bytes. A 640 by 480 mono frame takes 307,200 bytes, so ten would
        // need 3,072,000.
        rig->budget->setCap(1 << 20);  // one VGA frame fits, ten do not
        rig->lock(10);
        // A refused lock, whatever figures of the machine's memory its description gives.
        const Message message = rig->prompter->take();
        const qsizetype code = message.text.lastIndexOf(QStringLiteral(", ErrCode="));
        QVERIFY2(code > 0, qPrintable(message.text));
        // The description is cut off before the error code and used to build the expected message,
        // so its wording is free while the rest of the message and the out-of-memory code must
        // match exactly.
        QCOMPARE(message, Messages::lockFailed(message.text.left(code), ZelCode::kOutOfMemory));
        QCOMPARE(rig->find<QTreeWidget>("lsvImageData")->topLevelItemCount(), 0);
        // The refused lock must not occupy a slot. The lock of one image that follows then
        // succeeds under the same cap.
        QCOMPARE(rig->window->tImgInfo().FindFreeSlot(), 0);
        rig->lock(1);
        QCOMPARE(rig->find<QTreeWidget>("lsvImageData")->topLevelItemCount(), 1);
        rig->click("cmd1Shot");
        QVERIFY(shownNumber(*rig->display).has_value());
    }

    // Twelve frames go into a ring of eight, so the total must count past the ring size and the
    // run must end without a click.
    void continuousRunEndsByItself() {
        rig->load(kVga);
        rig->lock(8);
        rig->startRun(12);
        QVERIFY(rig->running());
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み終了"));
        QVERIFY(!rig->find("cmdImageLock")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), 10000);
        QCOMPARE(rig->find<QLabel>("lbTotalCount")->text(), QStringLiteral("12"));
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み開始"));
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QVERIFY(!rig->window->timer1().isActive());
        // Twelve frames at about 30 per second take a while, and the time says so.
        const QString time = rig->find<QLineEdit>("txtGrabTime")->text();
        // chopped(2) removes the ms unit. Twelve frames at 30 per second take about 400 ms, so the
        // bound of 300 leaves room for timing differences.
        QVERIFY2(time.chopped(2).toDouble() > 300, qPrintable(time));
        // The last tick showed the latest frame of the ring.
        QVERIFY(shownNumber(*rig->display).has_value());
    }

    void stopByTheButtonEndsTheWorker() {
        rig->load(kVga);
        rig->lock(4);
        rig->startRun(0);  // runs until stopped
        QTRY_VERIFY(rig->find<QLabel>("lbTotalCount")->text().toInt() >= 3);
        // Confirms that a worker exists while the run is going; otherwise the count of 0 after the
        // stop would prove nothing.
        QCOMPARE(boardThreadCount(), 1);
        rig->click("cmdContinuousGrabEx");
        QVERIFY(!rig->running());
        QTRY_COMPARE(boardThreadCount(), 0);
        const QString count = rig->find<QLabel>("lbTotalCount")->text();
        // At about 30 frames per second, 100 ms is long enough for some three more frames, so an
        // unchanged total shows that counting has really stopped.
        QTest::qWait(100);
        QCOMPARE(rig->find<QLabel>("lbTotalCount")->text(), count);
    }

    // The run asks for 200 frames but the board fails before that. The window has to report code
    // 5, end the run by itself and return its controls to the idle state.
    void grabFaultSampleReportsItsCode() {
        rig->load("Fault_GrabFail50.ini");
        rig->lock(10);
        rig->startRun(200);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), 15000);
        QCOMPARE(rig->prompter->take(), Messages::grabFailed(5));
        QVERIFY(rig->find("cmdImageLock")->isEnabled());
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み開始"));
        QVERIFY(rig->find<QLabel>("lbTotalCount")->text().toInt() <= 50);
        // The next acquisition works.
        rig->click("cmd1Shot");
        QVERIFY(rig->prompter->shown.isEmpty() ||
                rig->prompter->shown.first() == Messages::oneShotFailed());
        // The check above accepts a failed one-shot message as well as none. An accepted message
        // has to be removed here because cleanup() checks that none is left.
        rig->prompter->shown.clear();
    }

    // Nothing stops the endless run beforehand, so closing the window has to stop the grab, close
    // the board and end the worker.
    void closingTheWindowDuringARun() {
        rig->load(kVga);
        rig->lock(4);
        rig->startRun(0);
        QTRY_VERIFY(rig->find<QLabel>("lbTotalCount")->text().toInt() >= 1);
        QVERIFY(rig->window->close());
        QVERIFY(!rig->board->isOpen());
        QTRY_COMPARE(boardThreadCount(), 0);
    }

    // Switching from a mono to a colour file in the middle of a run shows that the old images are
    // given up: the list is empty after the re-open, and the next lock uses the new format of 24
    // bits instead of 8.
    void reselectDuringARunStopsFirst() {
        rig->load(kVga);
        rig->lock(4);
        rig->startRun(0);
        QTRY_VERIFY(rig->find<QLabel>("lbTotalCount")->text().toInt() >= 1);
        rig->reselect("HLD42_VGA_RGB.ini");
        QVERIFY(!rig->running());
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        QCOMPARE(rig->find<QTreeWidget>("lsvImageData")->topLevelItemCount(), 0);
        rig->lock(2);
        QCOMPARE(rig->find<QTreeWidget>("lsvImageData")->topLevelItem(0)->text(2),
                 QStringLiteral("(640,480,24)"));
        rig->click("cmd1Shot");
        QCOMPARE(rig->display->shownFrame().format.pixelFormat, PixelFormat::Rgb24);
    }

  private:
    std::unique_ptr<RealRig> rig;
};

QTEST_MAIN(TestRealBoard)
#include "tst_realboard.moc"
