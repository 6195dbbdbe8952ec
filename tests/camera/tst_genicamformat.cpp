/*
 * Checks the table of camera pixel formats and the conversion of raw camera bytes into frame
 * memory, with no camera attached. Each _data slot fills a table of rows, and Qt Test runs the
 * slot of the same name once per row. A conversion row finds its format by name through named(),
 * has its input size compared with cameraFrameBytes(), and then goes through toMemory() into a
 * guarded buffer. A code row goes from a numeric pixel format to a name and a bit depth.
 */
#include <arv.h>

#include "device/genicam/GenicamFormat.h"

#include <QtTest>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::uint16_t>;

// The match is exact and case-sensitive, and an unknown name gives nullptr, which the caller has
// to test. The pointer refers into what cameraFormats() returns, so it relies on that table
// outliving this call.
const genicam::CameraFormat* named(const char* name) {
    for (const genicam::CameraFormat& format : genicam::cameraFormats()) {
        if (qstrcmp(format.name, name) == 0) {
            return &format;
        }
    }
    return nullptr;
}
}  // namespace

// QTest::addColumn and QFETCH carry these vectors through Qt's meta-type system, so both need a
// declaration, placed outside the namespace and before their first use as a column type.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Samples)

// How camera frames become the memory's frames: the deep formats as 16-bit little-endian
// samples with the value in the low bits, the packed ones unpacked on the way.
class TestGenicamFormat : public QObject {
    Q_OBJECT
  private slots:
    // Hand-packed frames. The pixels are packed across row ends, so a frame of odd width has
    // a byte group shared by two rows, and an odd pixel count ends in a partial group.
    void unpacksIntoSixteenBitSamples_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<Bytes>("packed");
        QTest::addColumn<Samples>("samples");

        QTest::newRow("Mono10p, all bits")
            << "Mono10p" << 4 << 1 << Bytes{0xFF, 0x03, 0xF0, 0x3F, 0x00}
            << Samples{1023, 0, 1023, 0};
        // Mono10p fills bytes from the lowest bit up, four pixels in five bytes. The second pixel
        // is byte 1 >> 2 plus the low 4 bits of byte 2 << 6: 0 + (8 << 6) = 0x200. The third is
        // 0x58 >> 4 plus (0x95 & 0x3F) << 4: 5 + 0x150 = 0x155. Distinct values show a swapped or
        // misplaced bit that a frame of all ones would hide.
        QTest::newRow("Mono10p, each bit where it belongs")
            << "Mono10p" << 2 << 2 << Bytes{0x01, 0x00, 0x58, 0x95, 0xAA}
            << Samples{0x001, 0x200, 0x155, 0x2AA};
        // 7 pixels of 10 bits are 70 bits, so the frame is 9 bytes. The last pixel takes its low 4
        // bits from 0xE0 and the rest from 0x3F: 14 + 0x3F0 = 1022. The two top bits of the last
        // byte are padding.
        QTest::newRow("Mono10p, 7 pixels: a partial group of 3")
            << "Mono10p" << 7 << 1 << Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x08, 0xE0, 0x3F}
            << Samples{1023, 1023, 1023, 1023, 1, 2, 1022};
        // Long enough for the word-at-a-time loop, then its byte-wise end.
        QTest::newRow("Mono10p, 11 pixels")
            << "Mono10p" << 11 << 1 << Bytes{0xFF, 0x03, 0x10, 0x80, 0xFF, 0x00, 0xFE,
                                             0x57, 0x95, 0xAA, 0xFF, 0x07, 0x00, 0x20}
            << Samples{1023, 0, 1, 1022, 512, 511, 0x155, 0x2AA, 0x3FF, 0x001, 0x200};
        QTest::newRow("Mono10p, one pixel")
            << "Mono10p" << 1 << 1 << Bytes{0x23, 0x01} << Samples{0x123};

        // Two pixels share three bytes, low bits first: 0xBC with the low nibble of 0x3A on top
        // gives 0xABC, and the high nibble 3 below 0x12 gives 0x123.
        QTest::newRow("Mono12p, a pair")
            << "Mono12p" << 2 << 1 << Bytes{0xBC, 0x3A, 0x12} << Samples{0xABC, 0x123};
        QTest::newRow("Mono12p, 3x1: a partial pair")
            << "Mono12p" << 3 << 1 << Bytes{0xFF, 0x0F, 0x00, 0x01, 0x08}
            << Samples{4095, 0, 0x801};
        // The second group, 0x00 0xF8 0x7F, holds the last pixel of row 0 (0x800) and the first of
        // row 1 (0x7FF), so unpacking that restarted at each row would misread it.
        QTest::newRow("Mono12p, 3x2: a pair across the row end")
            << "Mono12p" << 3 << 2 << Bytes{0x01, 0xE0, 0xFF, 0x00, 0xF8, 0x7F, 0x00, 0xF0, 0xFF}
            << Samples{0x001, 0xFFE, 0x800, 0x7FF, 0x000, 0xFFF};

        QTest::newRow("Mono12p, 3x3")
            << "Mono12p" << 3 << 3 << Bytes{0x00, 0xF0, 0xFF, 0x01, 0xE0, 0xFF, 0x00,
                                            0xF8, 0x7F, 0x55, 0xA5, 0xAA, 0x23, 0x01}
            << Samples{0, 4095, 1, 4094, 2048, 2047, 0x555, 0xAAA, 0x123};

        QTest::newRow("Mono10Packed, 4x2")
            << "Mono10Packed" << 4 << 2
            << Bytes{0x00, 0x30, 0xFF, 0x00, 0x21, 0xFF, 0x80, 0x30, 0x7F, 0x55, 0x21, 0xAA}
            << Samples{0, 1023, 1, 1022, 512, 511, 0x155, 0x2AA};
        // Unlike Mono10p, the outer bytes hold the high 8 bits of each pixel and the middle byte
        // the two low bits of both. 0xAA << 2 plus 0x13 & 3 is 0x2AB; 0x55 << 2 plus (0x13 >> 4) &
        // 3 is 0x155.
        QTest::newRow("Mono10Packed, a pair")
            << "Mono10Packed" << 2 << 1 << Bytes{0xAA, 0x13, 0x55} << Samples{0x2AB, 0x155};
        QTest::newRow("Mono10Packed, 3x1: edge values and a partial pair")
            << "Mono10Packed" << 3 << 1 << Bytes{0xFF, 0x13, 0x00, 0x80, 0x00}
            << Samples{1023, 1, 0x200};
        QTest::newRow("Mono10Packed, 1x3: every pair across a row end")
            << "Mono10Packed" << 1 << 3 << Bytes{0x00, 0x30, 0xFF, 0xFF, 0x03}
            << Samples{0, 1023, 1023};

        QTest::newRow("Mono12Packed, 3x3")
            << "Mono12Packed" << 3 << 3 << Bytes{0x00, 0xF0, 0xFF, 0x00, 0xE1, 0xFF, 0x80,
                                                 0xF0, 0x7F, 0x55, 0xA5, 0xAA, 0x12, 0x03}
            << Samples{0, 4095, 1, 4094, 2048, 2047, 0x555, 0xAAA, 0x123};
        // The same three bytes as a Mono12p pair but with the high bits outside: 0xAB << 4 plus
        // the low nibble 0xC is 0xABC, and 0x12 << 4 plus the high nibble 3 is 0x123.
        QTest::newRow("Mono12Packed, a pair")
            << "Mono12Packed" << 2 << 1 << Bytes{0xAB, 0x3C, 0x12} << Samples{0xABC, 0x123};
        QTest::newRow("Mono12Packed, 3x1: edge values and a partial pair")
            << "Mono12Packed" << 3 << 1 << Bytes{0xFF, 0x0F, 0x00, 0x80, 0x01}
            << Samples{4095, 0, 0x801};
        QTest::newRow("Mono12Packed, 3x2")
            << "Mono12Packed" << 3 << 2
            << Bytes{0x00, 0x10, 0x00, 0xFF, 0x0F, 0x80, 0x7F, 0xFF, 0xFF}
            << Samples{0, 1, 0xFFF, 0x800, 0x7FF, 0xFFF};

        // The unpacked ones are the memory's layout already: copied as they are.
        QTest::newRow("Mono16") << "Mono16" << 3 << 1 << Bytes{0x00, 0x00, 0xFF, 0xFF, 0x34, 0x12}
                                << Samples{0, 65535, 0x1234};
        QTest::newRow("Mono12") << "Mono12" << 2 << 1 << Bytes{0xFF, 0x0F, 0x01, 0x08}
                                << Samples{4095, 0x801};
        QTest::newRow("Mono10") << "Mono10" << 1 << 1 << Bytes{0xFF, 0x03} << Samples{1023};
    }
    void unpacksIntoSixteenBitSamples() {
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(Bytes, packed);
        QFETCH(Samples, samples);
        const genicam::CameraFormat* camera = named(qPrintable(format));
        QVERIFY(camera);
        // Both factors are widened before the multiplication, so the product is not formed in int.
        // Comparing it with the sample count next catches a mistake in the row itself before the
        // converter runs.
        const size_t pixels = size_t(width) * size_t(height);
        QCOMPARE(pixels, samples.size());
        // What the camera sends is exactly what the worker requires of a frame: the input is
        // no longer, so a read past its end shows under the address sanitizer.
        QCOMPARE(genicam::cameraFrameBytes(*camera, pixels), packed.size());
        const FrameFormat memory{width, height, camera->memory};
        // The read-back below steps two bytes per pixel, so it holds only for formats whose memory
        // is 16 bits deep.
        QCOMPARE(memory.bytesPerPixel(), 2);
        // Guard bytes after the frame: nothing is written past it.
        Bytes out(size_t(memory.frameBytes()) + 4, 0xEE);
        genicam::toMemory(*camera, packed.data(), pixels, out.data());
        Samples got;
        for (size_t i = 0; i < pixels; ++i) {
            got.push_back(sample16(out.data() + 2 * i));
        }
        QCOMPARE(got, samples);
        // The inner parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE(Bytes(out.end() - 4, out.end()), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
    }

    // Every name of the configuration file is the camera's code and the memory of its depth.
    void formatsByCode_data() {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bits");
        QTest::newRow("Mono8") << quint32(ARV_PIXEL_FORMAT_MONO_8) << "Mono8" << 8;
        QTest::newRow("RGB8") << quint32(ARV_PIXEL_FORMAT_RGB_8_PACKED) << "RGB8" << 24;
        QTest::newRow("Mono10") << quint32(ARV_PIXEL_FORMAT_MONO_10) << "Mono10" << 10;
        QTest::newRow("Mono10p") << quint32(0x010A0046u) << "Mono10p" << 10;
        QTest::newRow("Mono10Packed")
            << quint32(ARV_PIXEL_FORMAT_MONO_10_PACKED) << "Mono10Packed" << 10;
        QTest::newRow("Mono12") << quint32(ARV_PIXEL_FORMAT_MONO_12) << "Mono12" << 12;
        QTest::newRow("Mono12p") << quint32(0x010C0047u) << "Mono12p" << 12;
        QTest::newRow("Mono12Packed")
            << quint32(ARV_PIXEL_FORMAT_MONO_12_PACKED) << "Mono12Packed" << 12;
        QTest::newRow("Mono16") << quint32(ARV_PIXEL_FORMAT_MONO_16) << "Mono16" << 16;
        // An empty name marks a code the table must not hold; the 0 bits beside it are never
        // compared.
        QTest::newRow("Mono14 is refused") << quint32(ARV_PIXEL_FORMAT_MONO_14) << "" << 0;
        QTest::newRow("BayerRG8 is refused") << quint32(ARV_PIXEL_FORMAT_BAYER_RG_8) << "" << 0;
        QTest::newRow("BayerRG12p is refused") << quint32(ARV_PIXEL_FORMAT_BAYER_RG_12P) << "" << 0;
    }
    void formatsByCode() {
        QFETCH(quint32, code);
        QFETCH(QString, name);
        QFETCH(int, bits);
        const genicam::CameraFormat* format = genicam::cameraFormat(code);
        if (name.isEmpty()) {
            QVERIFY(!format);
            // A refused code still gets a printable name: its value in lower-case hex, padded to
            // eight digits, so 255 would read 0x000000ff.
            const QString hex = QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
            QCOMPARE(genicam::formatName(code), hex);
            return;
        }
        QVERIFY(format);
        QCOMPARE(QLatin1String(format->name), name);
        QCOMPARE(genicam::formatName(code), name);
        // The 1x1 size only completes the struct. The bits compared are those that carry the
        // value, so Mono10 counts 10 although its samples take 16 bits in memory, and RGB8 counts
        // 24 for its three channels.
        const FrameFormat memory{1, 1, format->memory};
        QCOMPARE(memory.bitsPerPixel(), bits);
    }
};

QTEST_MAIN(TestGenicamFormat)
#include "tst_genicamformat.moc"
