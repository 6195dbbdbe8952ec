/*
 * Saves frames from an ImageMemory as BMP files and compares them with byte arrays spelled out by
 * hand, with what BmpEncoder puts into a plain buffer, and with the pixels QImage reads back. The
 * two byte comparisons share their data rows, so the file writer and the encoder are held to the
 * same result. Files go into a temporary directory that init makes and cleanup removes around each
 * data row.
 */
#include "FolderSnapshot.h"

#include "device/BmpEncoder.h"
#include "device/BmpFileAccess.h"
#include "device/ImageMemory.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// A memory of two frames whose current frame (1) holds `pixels`; frame 0 holds other bytes,
// so a writer that saves the wrong frame shows.
std::unique_ptr<ImageMemory> memoryWith(const FrameFormat& format, const QByteArray& pixels) {
    // The format and the count are set before lock, and the frames are written after it. `pixels`
    // must hold exactly one frame of `format`: both copies run over pixels.size() bytes, so more
    // would run past the frame and fewer would leave its end unset.
    auto memory = std::make_unique<ImageMemory>();
    memory->bind(format);
    memory->setFrameCount(2);
    memory->lock();
    memory->writeFrame(0, 10, [&](std::uint8_t* p) { std::memset(p, 0xAA, pixels.size()); });
    memory->writeFrame(1, 11,
                       [&](std::uint8_t* p) { std::memcpy(p, pixels.constData(), pixels.size()); });
    // SaveImage is given no index, so this decides which frame lands in the file.
    memory->setCurrentFrame(1);
    return memory;
}

// Entry i is the grey of level i, so a mono pixel byte is its own brightness: 0x80 finds 80 80 80
// 00. The fourth byte is the reserved one, and 256 entries make 1024 bytes.
QByteArray greyPalette() {
    QByteArray palette;
    for (int i = 0; i < 256; ++i) {
        palette.append(char(i)).append(char(i)).append(char(i)).append('\0');
    }
    return palette;
}

// 5 x 3 mono, top row first; the odd width needs 3 bytes of padding per row.
const QByteArray kMonoPixels = QByteArray::fromHex(
    "0102030405"
    "1112131415"
    "ff807f0025");

// The pixel offset is 14 + 40 + 1024 = 1078, and three rows padded from 5 to 8 bytes add 24, which
// gives 1102. Numbers are little-endian: 1102 is 0x044e, written 4e 04 00 00.
QByteArray monoFile() {
    return QByteArray::fromHex(
               "424d"
               "4e040000"
               "00000000"
               "36040000"  // "BM", 1102 bytes, pixels at 1078
               "28000000"
               "05000000"
               "03000000"  // info header, 5 x 3 (bottom-up)
               "0100"
               "0800"
               "00000000"
               "18000000"  // 1 plane, 8 bits, BI_RGB, 24 bytes
               "130b0000"
               "130b0000"
               "00010000"
               "00000000") +  // 72 dpi, 256 colours
           greyPalette() +
           QByteArray::fromHex(
               "ff807f0025000000"
               "1112131415000000"
               "0102030405000000");
}

// 3 x 2 RGB, stored R, G, B; each 9-byte row needs 3 bytes of padding.
const QByteArray kRgbPixels = QByteArray::fromHex(
    "010203040506070809"
    "a1a2a3b1b2b3c1c2c3");

// Without a palette the pixels follow the headers at 14 + 40 = 54, and two rows of 12 bytes bring
// the file to 78. The first pixel, 01 02 03 in memory, is written 03 02 01 at the start of the
// last row.
QByteArray rgbFile() {
    return QByteArray::fromHex(
        "424d"
        "4e000000"
        "00000000"
        "36000000"  // "BM", 78 bytes, pixels at 54
        "28000000"
        "03000000"
        "02000000"  // info header, 3 x 2 (bottom-up)
        "0100"
        "1800"
        "00000000"
        "18000000"  // 1 plane, 24 bits, BI_RGB, 24 bytes
        "130b0000"
        "130b0000"
        "00000000"
        "00000000"
        "a3a2a1b3b2b1c3c2c1000000"
        "030201060504090807000000");  // bottom row first, B, G, R
}

}  // namespace

// Test columns and QFETCH carry values by their meta type. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(FrameFormat)

class TestBmpFileAccess : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void writesExpectedBytes_data();
    void writesExpectedBytes();
    void encoderGivesTheSameBytes_data() { writesExpectedBytes_data(); }
    void encoderGivesTheSameBytes();
    void opensInAnotherReader_data();
    void opensInAnotherReader();

  private:
    QString path(const QString& relative) const { return dir_->filePath(relative); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestBmpFileAccess::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestBmpFileAccess::cleanup() {
    // Deleting the QTemporaryDir removes the files with it, so a row cannot pass on a file left by
    // an earlier one.
    dir_.reset();
}

void TestBmpFileAccess::writesExpectedBytes_data() {
    QTest::addColumn<FrameFormat>("format");
    QTest::addColumn<QByteArray>("pixels");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("mono 5x3") << FrameFormat{5, 3, PixelFormat::Mono8} << kMonoPixels << monoFile();
    QTest::newRow("rgb 3x2") << FrameFormat{3, 2, PixelFormat::Rgb24} << kRgbPixels << rgbFile();
}

void TestBmpFileAccess::writesExpectedBytes() {
    QFETCH(FrameFormat, format);
    QFETCH(QByteArray, pixels);
    QFETCH(QByteArray, expected);
    auto memory = memoryWith(format, pixels);

    BmpFileAccess writer;
    writer.setFileName(path(QStringLiteral("first.bmp")));
    writer.SaveImage(*memory);
    QCOMPARE(fileBytes(path(QStringLiteral("first.bmp"))).toHex(), expected.toHex());

    // The writer reuses its buffers: a larger white frame saved in between must leave nothing
    // behind in the padding of the next file.
    auto white =
        memoryWith(FrameFormat{64, 64, PixelFormat::Rgb24}, QByteArray(64 * 64 * 3, '\xff'));
    // A white row is 192 bytes, already a multiple of four, so its 12288 pixel bytes are 0xff
    // without a gap. A leftover in the small file's padding would read ff where 00 is expected.
    writer.setFileName(path(QStringLiteral("white.bmp")));
    writer.SaveImage(*white);
    writer.setFileName(path(QStringLiteral("again.bmp")));
    writer.SaveImage(*memory);
    QCOMPARE(fileBytes(path(QStringLiteral("again.bmp"))).toHex(), expected.toHex());
}

void TestBmpFileAccess::encoderGivesTheSameBytes() {
    QFETCH(FrameFormat, format);
    QFETCH(QByteArray, pixels);
    QFETCH(QByteArray, expected);
    // The layout can be missing, so it is checked before it is used. Its fileBytes then sizes the
    // buffer, which both write calls trust to be large enough.
    const auto layout = BmpEncoder::layoutFor(format);
    QVERIFY(layout);
    QCOMPARE(qsizetype(layout->fileBytes), expected.size());
    FrameImage frame;
    frame.format = format;
    frame.pixels.assign(pixels.begin(), pixels.end());
    std::vector<std::uint8_t> file(layout->fileBytes, 0xEE);  // stale bytes must not survive
    BmpEncoder::writeHeader(format, *layout, file.data());
    // The two calls together must cover the whole buffer, palette and row padding included.
    // Anything they skip still reads ee in the comparison.
    BmpEncoder::writePixels(frame, *layout, file.data() + layout->pixelOffset);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())).toHex(),
             expected.toHex());
}

// Widths 1 to 4 meet all four padding cases in both formats: mono rows need 3, 2, 1 and 0 bytes,
// rgb rows 1, 2, 3 and 0.
void TestBmpFileAccess::opensInAnotherReader_data() {
    QTest::addColumn<FrameFormat>("format");
    for (const auto pixelFormat : {PixelFormat::Mono8, PixelFormat::Rgb24}) {
        const char* name = pixelFormat == PixelFormat::Mono8 ? "mono" : "rgb";
        for (const auto& [w, h] :
             {std::pair{1, 1}, {2, 3}, {3, 2}, {4, 2}, {7, 5}, {1021, 3}, {8, 1500}, {3, 600}}) {
            QTest::addRow("%s %dx%d", name, w, h) << FrameFormat{w, h, pixelFormat};
        }
    }
}

void TestBmpFileAccess::opensInAnotherReader() {
    QFETCH(FrameFormat, format);
    QByteArray pixels(format.frameBytes(), '\0');
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        // Neighbouring bytes differ by 37 or 38, so swapped channels or a shifted row show. The i
        // / 7 term keeps the pattern from repeating after 256 bytes.
        pixels[i] = char((i * 37 + i / 7) & 0xff);
    }
    auto memory = memoryWith(format, pixels);
    const QString file = path(QStringLiteral("frame.bmp"));
    BmpFileAccess writer;
    writer.setFileName(file);
    writer.SaveImage(*memory);

    const int bpp = format.pixelFormat == PixelFormat::Mono8 ? 1 : 3;
    // Rounds the row up to a multiple of four: 7 rgb pixels are 21 bytes, and (21 + 3) / 4 * 4 is
    // 24.
    const qint64 rowBytes = (format.width * bpp + 3) / 4 * 4;
    const qint64 palette = format.pixelFormat == PixelFormat::Mono8 ? 1024 : 0;
    QCOMPARE(QFileInfo(file).size(), 54 + palette + rowBytes * format.height);

    QImage image(file, "BMP");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(format.width, format.height));
    for (int y = 0; y < format.height; ++y) {
        for (int x = 0; x < format.width; ++x) {
            // The source is indexed from the top row without padding, and QImage also counts y
            // from the top, so a file with its rows in the wrong order fails here. For mono,
            // image.pixel goes through the palette, which checks that too.
            const auto* p = reinterpret_cast<const uchar*>(pixels.constData()) +
                            (qint64(y) * format.width + x) * bpp;
            const QRgb want = bpp == 1 ? qRgb(p[0], p[0], p[0]) : qRgb(p[0], p[1], p[2]);
            if (image.pixel(x, y) != want) {
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(image.pixel(x, y), 8, 16)
                                     .arg(want, 8, 16)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestBmpFileAccess)
#include "tst_bmpfileaccess.moc"
