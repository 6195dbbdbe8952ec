/*
 * Saves sweep frames through TiffFileAccess and ImageFileAccess and reads the files back to
 * compare them with the memory they came from. sweepMemory builds the source frame, samplesOf
 * takes its samples out as numbers, and readTiff supplies what the file holds. The deep mono cases
 * compare numbers, while the 8-bit cases compare whole files with what BmpFileAccess writes. A
 * refused frame has to leave the folder as it was. Each test row works in a temporary folder of
 * its own, made in init() and deleted in cleanup().
 */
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

#include <cstring>
#include <memory>

// QTest::addColumn and QFETCH carry their values in a QVariant, so the enum has to be known as a
// metatype.
Q_DECLARE_METATYPE(PixelFormat)

namespace {

// A sample at (x, y) that sweeps the format's whole range, low bits included.
std::uint16_t sampleAt(const FrameFormat& format, int x, int y) {
    // The modulus is maxSample() + 1, so the largest sample itself can occur. With a maxSample()
    // of 65535, (1, 0) gives 7922 and (0, 1) gives 104732 % 65536 = 39196, so neighbours differ in
    // both directions.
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
                // A deep sample takes two bytes, so p advances by 2 a pixel. Other formats take
                // bytesPerPixel() bytes, and x + i gives the channels of one pixel different
                // values: with a maxSample() of 255, a three-byte pixel at (0, 0) becomes 3, 242,
                // 225, so swapped channels would show.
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
    // Two bytes make one sample, so the result has a meaning for deep mono frames only.
    std::vector<std::uint16_t> samples(frame.pixels.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = sample16(frame.pixels.data() + 2 * i);
    }
    return samples;
}

}  // namespace

class TestTiffFileAccess : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each data row as well, so no row sees the files of another.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    // libtiff reads the file back as 16-bit grey with the memory's exact samples.
    void writesTheSamplesWhole_data() {
        QTest::addColumn<PixelFormat>("pixelFormat");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("replacing");
        // 33 samples make rows of 66 bytes, which is no multiple of four, so padding added to the
        // rows would shift the samples.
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
            // The old file is far longer than the 257 * 3 * 2 = 1542 bytes of samples that replace
            // it.
            writeFile(file, QByteArray(100000, 'x'));
        }
        auto memory = sweepMemory(format);
        TiffFileAccess writer;
        writer.setFileName(file);
        writer.SaveImage(*memory);

        // Hidden files are listed too, so a temporary left under a dot name would fail the
        // comparison.
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("フレーム 01_0000.tif")});
        // A little-endian TIFF starts with "II" and the number 42 ('*') in two bytes. The length
        // is given because the literal contains a zero byte.
        QCOMPARE(fileBytes(file).left(4), QByteArray("II*\0", 4));
        const auto tiff = readTiff(file);
        QVERIFY(tiff);
        QCOMPARE(tiff->width, std::uint32_t(width));
        QCOMPARE(tiff->height, std::uint32_t(height));
        QCOMPARE(tiff->bitsPerSample, std::uint16_t(16));
        QCOMPARE(tiff->samplesPerPixel, std::uint16_t(1));
        QCOMPARE(tiff->photometric, std::uint16_t(PHOTOMETRIC_MINISBLACK));
        QCOMPARE(tiff->compression, std::uint16_t(COMPRESSION_NONE));
        // The samples are stored in 16 bits whatever the format, so this tag is what tells a
        // reader the real range of a narrower one.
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
        // At width 37 a BMP row has to be padded: 37 bytes to 40 in Mono8, 111 to 112 in Rgb24.
        auto memory = sweepMemory(FrameFormat{37, 11, pixelFormat});
        ImageFileAccess writer;
        // The name has no extension, so the choice can come from the pixel format alone.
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

    // A frame the format cannot hold is refused before anything is written.
    void refusesAnEightBitFrame_data() {
        QTest::addColumn<PixelFormat>("pixelFormat");
        QTest::newRow("Mono8") << PixelFormat::Mono8;
        QTest::newRow("Rgb24") << PixelFormat::Rgb24;
    }
    void refusesAnEightBitFrame() {
        QFETCH(PixelFormat, pixelFormat);
        const QString file = path(QStringLiteral("old.tif"));
        writeFile(file, "old content");
        auto memory = sweepMemory(FrameFormat{16, 4, pixelFormat});
        TiffFileAccess writer;
        writer.setFileName(file);
        // Taken after the old file is written, so the last comparison covers its content as well
        // as the list of names.
        const auto before = folderSnapshot(dir_->path());
        try {
            writer.SaveImage(*memory);
            // QFAIL returns from the function and throws nothing, so the handler below cannot
            // swallow it.
            QFAIL("SaveImage succeeded");
        } catch (const ZelError& e) {
            QCOMPARE(e.code(), ZelCode::kFileWrite);
            QVERIFY2(e.description().contains(file), qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("TIFF")), qPrintable(e.description()));
        }
        QCOMPARE(folderSnapshot(dir_->path()), before);
    }

  private:
    QString path(const QString& relative) const { return dir_->filePath(relative); }

    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestTiffFileAccess)
#include "tst_tifffileaccess.moc"
