#include "FolderSnapshot.h"
#include "TestFiles.h"
#include "TiffReader.h"

#include "device/BmpFileAccess.h"
#include "device/ErrorCodes.h"
#include "device/ImageFileAccess.h"
#include "device/ImageMemory.h"
#include "device/TiffFileAccess.h"
#include "device/ZelError.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <memory>

Q_DECLARE_METATYPE(PixelFormat)

namespace {

// A sample at (x, y) that sweeps the format's whole range, low bits included.
std::uint16_t sampleAt(const FrameFormat& format, int x, int y) {
    return std::uint16_t((x * 7919 + y * 104729 + 3) % (format.maxSample() + 1));
}

// A memory of two frames whose current frame (1) holds the sweep; frame 0 holds other bytes,
// so a writer that saves the wrong frame shows.
std::unique_ptr<ImageMemory> sweepMemory(const FrameFormat& format) {
    auto memory = std::make_unique<ImageMemory>();
    memory->bind(format);
    memory->setFrameCount(2);
    memory->lock();
    memory->writeFrame(0, 10,
                       [&](std::uint8_t* p) { std::memset(p, 0x5A, size_t(format.frameBytes())); });
    memory->writeFrame(1, 11, [&](std::uint8_t* p) {
        for (int y = 0; y < format.height; ++y) {
            for (int x = 0; x < format.width; ++x) {
                if (isDeepMono(format.pixelFormat)) {
                    putSample16(p, sampleAt(format, x, y));
                    p += 2;
                } else {
                    for (int i = 0; i < format.bytesPerPixel(); ++i) {
                        *p++ = std::uint8_t(sampleAt(format, x + i, y));
                    }
                }
            }
        }
    });
    memory->setCurrentFrame(1);
    return memory;
}

// The samples of the memory's current frame, as numbers.
std::vector<std::uint16_t> samplesOf(ImageMemory& memory) {
    FrameImage frame;
    memory.copyCurrentFrame(frame);
    std::vector<std::uint16_t> samples(frame.pixels.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = sample16(frame.pixels.data() + 2 * i);
    }
    return samples;
}

QString reasonFor(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

class TestTiffFileAccess : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() {
        // A read-only folder left by a failed case would stop the temporary folder's removal.
        ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0755);
        dir_.reset();
    }

    // libtiff reads the file back as 16-bit grey with the memory's exact samples.
    void writesTheSamplesWhole_data() {
        QTest::addColumn<PixelFormat>("pixelFormat");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("Mono10, odd width") << PixelFormat::Mono10 << 33 << 7 << false;
        QTest::newRow("Mono12 VGA") << PixelFormat::Mono12 << 640 << 480 << false;
        QTest::newRow("Mono16, one pixel") << PixelFormat::Mono16 << 1 << 1 << false;
        QTest::newRow("Mono16 over an old file") << PixelFormat::Mono16 << 257 << 3 << true;
    }
    void writesTheSamplesWhole() {
        QFETCH(PixelFormat, pixelFormat);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, replacing);
        const FrameFormat format{width, height, pixelFormat};
        const QString file = path(QStringLiteral("フレーム 01_0000.tif"));
        if (replacing) {
            writeFile(file, QByteArray(100000, 'x'));
        }
        auto memory = sweepMemory(format);
        TiffFileAccess writer;
        writer.setFileName(file);
        writer.SaveImage(*memory);

        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("フレーム 01_0000.tif")});
        QCOMPARE(fileBytes(file).left(4), QByteArray("II*\0", 4));
        const auto tiff = readTiff(file);
        QVERIFY(tiff);
        QCOMPARE(tiff->width, std::uint32_t(width));
        QCOMPARE(tiff->height, std::uint32_t(height));
        QCOMPARE(tiff->bitsPerSample, std::uint16_t(16));
        QCOMPARE(tiff->samplesPerPixel, std::uint16_t(1));
        QCOMPARE(tiff->photometric, std::uint16_t(PHOTOMETRIC_MINISBLACK));
        QCOMPARE(tiff->compression, std::uint16_t(COMPRESSION_NONE));
        QCOMPARE(tiff->maxSampleValue, std::uint16_t(format.maxSample()));
        QVERIFY(tiff->littleEndian);
        QVERIFY(tiff->samples == samplesOf(*memory));
    }

    // The library's writer picks the format that holds the frame whole: BMP, byte for byte as
    // the BMP writer writes it, for 8-bit mono and colour; TIFF for deep mono.
    void fileWriterPicksTheFormat_data() {
        QTest::addColumn<PixelFormat>("pixelFormat");
        QTest::newRow("Mono8") << PixelFormat::Mono8;
        QTest::newRow("Rgb24") << PixelFormat::Rgb24;
        QTest::newRow("Mono12") << PixelFormat::Mono12;
        QTest::newRow("Mono16") << PixelFormat::Mono16;
    }
    void fileWriterPicksTheFormat() {
        QFETCH(PixelFormat, pixelFormat);
        auto memory = sweepMemory(FrameFormat{37, 11, pixelFormat});
        ImageFileAccess writer;
        writer.setFileName(path(QStringLiteral("frame")));
        writer.SaveImage(*memory);
        if (isDeepMono(pixelFormat)) {
            const auto tiff = readTiff(path(QStringLiteral("frame")));
            QVERIFY(tiff);
            QVERIFY(tiff->samples == samplesOf(*memory));
        } else {
            BmpFileAccess bmp;
            bmp.setFileName(path(QStringLiteral("reference")));
            bmp.SaveImage(*memory);
            QCOMPARE(fileBytes(path(QStringLiteral("frame"))),
                     fileBytes(path(QStringLiteral("reference"))));
        }
    }

    void failureChangesNothing_data() {
        QTest::addColumn<QString>("target");  // relative to the test folder; null: never set
        QTest::addColumn<PixelFormat>("pixelFormat");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");  // errno whose text the description carries
        const PixelFormat mono12 = PixelFormat::Mono12;
        QTest::newRow("folder missing")
            << "missing/f.tif" << mono12 << true << ZelCode::kFileWrite << ENOENT;
        QTest::newRow("target is a folder")
            << "occupied" << mono12 << true << ZelCode::kFileWrite << EISDIR;
        QTest::newRow("folder not writable")
            << "locked/f.tif" << mono12 << true << ZelCode::kFileWrite << EACCES;
        QTest::newRow("name never set") << QString() << mono12 << true << ZelCode::kNoFileName << 0;
        QTest::newRow("memory not locked, old file kept")
            << "old.tif" << mono12 << false << ZelCode::kNotLocked << 0;
        QTest::newRow("an 8-bit frame, old file kept")
            << "old.tif" << PixelFormat::Mono8 << true << ZelCode::kFileWrite << 0;
    }
    void failureChangesNothing() {
        QFETCH(QString, target);
        QFETCH(PixelFormat, pixelFormat);
        QFETCH(bool, locked);
        QFETCH(int, code);
        QFETCH(int, error);
        if (error == EACCES && ::geteuid() == 0) {
            QSKIP("root writes into read-only folders");
        }
        writeFile(path(QStringLiteral("old.tif")), "old content");
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("occupied")));
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("locked")));
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0555), 0);

        const FrameFormat format{16, 4, pixelFormat};
        std::unique_ptr<ImageMemory> memory;
        if (locked) {
            memory = sweepMemory(format);
        } else {
            memory = std::make_unique<ImageMemory>();
            memory->bind(format);
        }
        TiffFileAccess writer;
        const QString file = target.isNull() ? QString() : path(target);
        if (!target.isNull()) {
            writer.setFileName(file);
        }
        const auto before = folderSnapshot(dir_->path());
        try {
            writer.SaveImage(*memory);
            QFAIL("SaveImage succeeded");
        } catch (const ZelError& e) {
            QCOMPARE(e.code(), code);
            if (code == ZelCode::kFileWrite) {
                QVERIFY2(e.description().contains(file), qPrintable(e.description()));
            }
            if (error != 0) {
                QVERIFY2(e.description().contains(reasonFor(error)), qPrintable(e.description()));
            }
        }
        QCOMPARE(folderSnapshot(dir_->path()), before);
    }

    // A file-size limit reached in the middle of the samples: the system's reason, no file.
    void fileSizeLimitPartWay() {
        const QString file = path(QStringLiteral("frame.tif"));
        writeFile(file, "old content");
        auto memory = sweepMemory(FrameFormat{64, 64, PixelFormat::Mono16});
        TiffFileAccess writer;  // ignores SIGXFSZ from here on
        writer.setFileName(file);
        const auto before = folderSnapshot(dir_->path());

        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlim_t previous = limit.rlim_cur;
        limit.rlim_cur = 2048;  // the samples are 8192 bytes
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::optional<ZelError> failure;
        try {
            writer.SaveImage(*memory);
        } catch (const ZelError& e) {
            failure = e;
        }
        limit.rlim_cur = previous;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);

        QVERIFY(failure);
        QCOMPARE(failure->code(), ZelCode::kFileWrite);
        QVERIFY2(failure->description().contains(file), qPrintable(failure->description()));
        QVERIFY2(failure->description().contains(reasonFor(EFBIG)),
                 qPrintable(failure->description()));
        QCOMPARE(folderSnapshot(dir_->path()), before);
    }

  private:
    QString path(const QString& relative) const { return dir_->filePath(relative); }

    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestTiffFileAccess)
#include "tst_tifffileaccess.moc"
