#include "BoardThreads.h"
#include "FolderSnapshot.h"
#include "RealRig.h"
#include "SmallFileSystem.h"
#include "TestFiles.h"
#include "TiffReader.h"

#include "device/sim/TestPattern.h"
#include "toolkit/Messages.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

namespace {
const QString kVga = QStringLiteral("HLD42_VGA_Mono.ini");

// A written file as the board's frame: its grey pixels, row by row.
FrameImage frameOf(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    FrameImage frame;
    frame.format = FrameFormat{grey.width(), grey.height(), PixelFormat::Mono8};
    frame.pixels.resize(size_t(frame.format.frameBytes()));
    for (int y = 0; y < grey.height(); ++y) {
        std::memcpy(frame.pixels.data() + frame.format.stride() * y, grey.constScanLine(y),
                    size_t(frame.format.stride()));
    }
    return frame;
}

// The frame numbers of the files, in order; -1 for a file that is missing, of another kind or
// without a stamp.
QList<qint64> stampsOf(const QString& folder, const QStringList& names) {
    QList<qint64> numbers;
    for (const QString& name : names) {
        const QImage image(folder + "/" + name);
        const bool vgaMono = !image.isNull() && image.size() == QSize(640, 480) &&
                             image.depth() == 8 && image.isGrayscale();
        numbers << (vgaMono ? readFrameNumber(frameOf(image)).value_or(-1) : -1);
    }
    return numbers;
}
}  // namespace

class TestExportRealBoard : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        rig = std::make_unique<RealRig>();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        out = dir->path();
    }
    void cleanup() {
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        rig->window->close();
        rig.reset();
        QTRY_COMPARE(boardThreadCount(), 0);
    }

    // A finished run of 3 frames, saved through the real dialog as "run" in a folder of its own.
    void savesAFinishedRun() {
        rig->load(kVga);
        rig->lock(3);
        rig->startRun(3);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), 10000);
        rig->saveAs(out, "run");
        rig->click("cmdSaveImage");
        const QStringList names{"run_01_0000.bmp", "run_01_0001.bmp", "run_01_0002.bmp"};
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), names);
        const QList<qint64> numbers = stampsOf(out, names);
        QVERIFY2(!numbers.contains(-1), qPrintable(QDebug::toString(numbers)));
        QCOMPARE(QSet<qint64>(numbers.begin(), numbers.end()).size(), 3);
    }

    // A 12-bit board: the list shows 12 bits, the series is 16-bit grey TIFF that libtiff reads
    // with the board's own values, stamp and full range included.
    void savesATwelveBitRunAsTiff() {
        rig->load(QStringLiteral("HLD42_VGA_Mono12.ini"));
        rig->lock(3);
        QCOMPARE(rig->find<QTreeWidget>("lsvImageData")->topLevelItem(0)->text(2),
                 QStringLiteral("(640,480,12)"));
        rig->startRun(3);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), 10000);
        rig->saveAs(out, "deep");
        rig->click("cmdSaveImage");
        const QStringList names{"deep_01_0000.tif", "deep_01_0001.tif", "deep_01_0002.tif"};
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), names);
        QSet<qint64> numbers;
        for (const QString& name : names) {
            const auto tiff = readTiff(out + "/" + name);
            QVERIFY2(tiff, qPrintable(name));
            QCOMPARE(tiff->width, 640u);
            QCOMPARE(tiff->height, 480u);
            QCOMPARE(tiff->maxSampleValue, std::uint16_t(4095));
            FrameImage frame;
            frame.format = FrameFormat{640, 480, PixelFormat::Mono12};
            frame.pixels.resize(size_t(frame.format.frameBytes()));
            for (size_t i = 0; i < tiff->samples.size(); ++i) {
                putSample16(frame.pixels.data() + 2 * i, tiff->samples[i]);
            }
            const auto number = readFrameNumber(frame);
            QVERIFY2(number, qPrintable(name));
            numbers.insert(*number);
            QCOMPARE(*std::max_element(tiff->samples.begin() + 640 * 240, tiff->samples.end()),
                     std::uint16_t(4095));
        }
        QCOMPARE(numbers.size(), 3);

        // The next save of the memory lists the series just written.
        QStringList shown;
        rig->cancelSaveIn(out, &shown);
        rig->click("cmdSaveImage");
        QCOMPARE(shown, names);
    }

    // Cancel writes nothing; during an endless run the export writes every frame of the ring
    // while the board goes on filling it, and the run goes on.
    void savesDuringARun() {
        rig->load(kVga);
        rig->lock(4);
        rig->startRun(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig->find<QLabel>("lbTotalCount")->text().toInt() >= 4, 10000);
        rig->cancelSave();
        rig->click("cmdSaveImage");
        QVERIFY(QDir(out).isEmpty());

        rig->saveAs(out, "ring");
        rig->click("cmdSaveImage");
        const QStringList names{"ring_01_0000.bmp", "ring_01_0001.bmp", "ring_01_0002.bmp",
                                "ring_01_0003.bmp"};
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), names);
        QVERIFY2(!stampsOf(out, names).contains(-1), "a file without a whole frame");
        QVERIFY(rig->running());
        const int count = rig->find<QLabel>("lbTotalCount")->text().toInt();
        QTRY_VERIFY_WITH_TIMEOUT(rig->find<QLabel>("lbTotalCount")->text().toInt() > count, 10000);
        rig->click("cmdContinuousGrabEx");
        QVERIFY(!rig->running());
    }

    // Frame 4 of 10 cannot be written, every target already there, while the other frames'
    // files are written several at once: the message, the frames before it in place, it and the
    // later frames' old files untouched, no temporary left, the memory at the failed frame.
    void failsPartWay_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("failure");
        for (const char* ini : {"HLD42_VGA_Mono.ini", "HLD42_VGA_Mono12.ini"}) {
            QTest::addRow("%s, a folder at its name", ini) << QString::fromLatin1(ini) << "folder";
            QTest::addRow("%s, a full disk", ini) << QString::fromLatin1(ini) << "full";
        }
    }
    void failsPartWay() {
        QFETCH(QString, ini);
        QFETCH(QString, failure);
        if (failure == QLatin1String("full") && small.path().isEmpty()) {
            QSKIP("no mount namespace for a small file system");
        }
        constexpr int kFrames = 10;
        constexpr int kFailing = 4;
        rig->load(ini);
        rig->lock(kFrames);
        rig->startRun(kFrames);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->running(), 10000);
        const QString extension = ini.contains(QLatin1String("Mono12")) ? "tif" : "bmp";
        const auto nameOf = [&](int i) {
            return QStringLiteral("run_01_%1.").arg(i, 4, 10, QLatin1Char('0')) + extension;
        };
        for (int i = 0; i < kFrames; ++i) {
            if (i != kFailing) {
                writeFile(out + u'/' + nameOf(i), "old " + QByteArray::number(i));
            }
        }
        const QString failing = out + u'/' + nameOf(kFailing);
        if (failure == QLatin1String("folder")) {
            QVERIFY(QDir(out).mkdir(nameOf(kFailing)));
            writeFile(failing + QStringLiteral("/keep"), "kept");
        } else {
            writeFile(small.path() + QStringLiteral("/four"), "old 4");
            QCOMPARE(
                ::symlink(QFile::encodeName(small.path() + QStringLiteral("/four")).constData(),
                          QFile::encodeName(failing).constData()),
                0);
        }
        auto expected = folderSnapshot(out);
        const auto smallBefore = folderSnapshot(small.path());

        rig->saveAs(out, "run");
        rig->click("cmdSaveImage");
        QCOMPARE(rig->prompter->take(), Messages::saveFailed());
        QCOMPARE(rig->window->objImageMemory()(0).CurrentFrame(), kFailing);
        const auto left = folderSnapshot(out);
        QCOMPARE(left.keys(), expected.keys());
        for (int i = 0; i < kFrames; ++i) {
            const QByteArray bytes = left[nameOf(i)];
            QVERIFY2((bytes == expected[nameOf(i)]) == (i >= kFailing), qPrintable(nameOf(i)));
        }
        QCOMPARE(folderSnapshot(small.path()), smallBefore);
        if (extension == QLatin1String("bmp")) {
            QStringList names;
            for (int i = 0; i < kFailing; ++i) {
                names << nameOf(i);
            }
            const QList<qint64> stamps = stampsOf(out, names);
            QVERIFY2(!stamps.contains(-1), qPrintable(QDebug::toString(stamps)));
        } else {
            for (int i = 0; i < kFailing; ++i) {
                QVERIFY2(readTiff(out + u'/' + nameOf(i)), qPrintable(nameOf(i)));
            }
        }
    }

  private:
    // Too small for one frame: a full disk.
    SmallFileSystem small{"64k"};
    std::unique_ptr<RealRig> rig;
    std::unique_ptr<QTemporaryDir> dir;
    QString out;
};

QTEST_MAIN(TestExportRealBoard)
#include "tst_export_realboard.moc"
