/*
 * Runs SampleWindow over all 65536 sample values and compares map() and level() with the division
 * worked out in plain int arithmetic. The data rows choose windows whose width is a power of two
 * or not, with AVX2 allowed or forbidden. That switch is static and outlives a window, so
 * cleanup() turns it back on after each row. The remaining tests check the range fullRange() gives
 * for a pixel format and the error the constructor raises for a range it refuses.
 */
#include "device/ErrorCodes.h"
#include "device/SampleWindow.h"
#include "device/ZelError.h"

#include <QtTest>
#include <algorithm>
#include <vector>

// Every sample value through the window, against the rule written out: the vectorised shift, its
// scalar remainder and the table must all give it.
class TestSampleWindow : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { SampleWindow::allowAvx2(true); }

    void mapsEverySample_data() {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<bool>("avx2");
        const auto rows = [](const char* tag, int low, int high) {
            for (const bool avx2 : {true, false}) {
                QTest::addRow("%s, %s", tag, avx2 ? "AVX2 where there" : "SSE2")
                    << low << high << avx2;
            }
        };
        rows("Mono8-wide, shift 0", 0, 255);
        rows("Mono10 range", 0, 1023);
        rows("Mono12 range", 0, 4095);
        rows("Mono16 range", 0, 65535);
        // The width is 8192, so a level is (v - 40000) >> 5. The low end is no multiple of 8192,
        // so the subtraction has to come before the shift.
        rows("power of two, offset", 40000, 48191);
        rows("top of the range", 65280, 65535);
        // Widths 1000, 294 and 65535 are not powers of two, so no shift gives their levels.
        QTest::newRow("table, 1000 wide") << 1234 << 2233 << true;
        QTest::newRow("table, 256 < width < 512") << 7 << 300 << true;
        QTest::newRow("table, almost everything") << 1 << 65535 << true;
    }
    void mapsEverySample() {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(bool, avx2);
        SampleWindow::allowAvx2(avx2);
        const SampleWindow window(low, high);
        // 7 samples past 65536 leave a remainder after the 16- and 32-sample steps.
        constexpr size_t kCount = 65536 + 7;
        std::vector<std::uint8_t> samples(2 * kCount);
        for (size_t i = 0; i < kCount; ++i) {
            // The cast wraps, so the last 7 samples repeat the values 0 to 6.
            putSample16(samples.data() + 2 * i, std::uint16_t(i));
        }
        // One byte more than map() may write; its 0xEE shows a write past the end.
        std::vector<std::uint8_t> levels(kCount + 1, 0xEE);
        window.map(samples.data(), kCount, levels.data());
        for (size_t i = 0; i < kCount; ++i) {
            const int v = int(std::uint16_t(i));
            // For 1234 to 2233, sample 1734 gives 500 * 256 / 1000 = 128. The largest product,
            // 65534 * 256, fits an int.
            const int want = (std::clamp(v, low, high) - low) * 256 / (high - low + 1);
            if (levels[i] != want || window.level(std::uint16_t(v)) != want) {
                QFAIL(qPrintable(QStringLiteral("sample %1: map %2, level %3, want %4")
                                     .arg(v)
                                     .arg(levels[i])
                                     .arg(window.level(std::uint16_t(v)))
                                     .arg(want)));
            }
        }
        QCOMPARE(levels[kCount], std::uint8_t(0xEE));  // nothing written past the end
        // The top level is (width - 1) * 256 / width, which reaches 255 once the width is at least
        // 256.
        QCOMPARE(int(window.level(std::uint16_t(high))), 255);
        QCOMPARE(int(window.level(std::uint16_t(low))), 0);
    }

    void fullRangeOfEachFormat_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("high");
        QTest::newRow("Mono10") << int(PixelFormat::Mono10) << 1023;
        QTest::newRow("Mono12") << int(PixelFormat::Mono12) << 4095;
        QTest::newRow("Mono16") << int(PixelFormat::Mono16) << 65535;
    }
    void fullRangeOfEachFormat() {
        QFETCH(int, format);
        QFETCH(int, high);
        const SampleWindow window = SampleWindow::fullRange(FrameFormat{1, 1, PixelFormat(format)});
        QCOMPARE(window.low(), 0);
        QCOMPARE(window.high(), high);
    }

    void refusesUnusableWindows_data() {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        // One value short of 256: the top would come out as 254 * 256 / 255 = 254.
        QTest::newRow("255 values") << 100 << 354;
        QTest::newRow("reversed") << 4095 << 0;
        QTest::newRow("below 0") << -1 << 1000;
        QTest::newRow("above 65535") << 0 << 65536;
    }
    void refusesUnusableWindows() {
        QFETCH(int, low);
        QFETCH(int, high);
        try {
            SampleWindow window(low, high);
            QFAIL("the window was accepted");
        } catch (const ZelError& error) {
            QCOMPARE(error.code(), ZelCode::kBadArgument);
            QVERIFY2(error.description().contains(QString::number(low)),
                     qPrintable(error.description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSampleWindow)
#include "tst_samplewindow.moc"
