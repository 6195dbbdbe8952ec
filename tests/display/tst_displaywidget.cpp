/*
 * Drives a DisplayWidget in a shown window with frames of known colour, grabs its viewport and
 * compares the grab with values worked out here. Around each test, init builds a fresh widget and
 * ImageMemory and cleanup drops both. A typical test prepares the memory, writes a frame, passes
 * it to Display and then reads shownFrame, the scroll bars or the grabbed pixels. The _data slots
 * supply rows to the slot of the same name. Helpers at the top hold the expected arithmetic, so a
 * changed pattern or window formula shifts what many tests demand.
 */
#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/ZelError.h"
#include "display/DisplayWidget.h"

#include <QScrollBar>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the enum has to be
// declared to it, outside the unnamed namespace.
Q_DECLARE_METATYPE(PixelFormat)

namespace {
using ColourAt = std::function<QRgb(int x, int y)>;

// Constant 2x2 blocks: at a magnification of 0.5 every screen pixel samples one block, so
// the expected colour does not hang on the rounding of a sample point.
int patternValue(int x, int y, int channel) {
    // One block to the right adds 37, one block down adds 11, and the channels lie 85 apart so
    // that a swapped channel shows. At (10, 11) channel 0 is 5*37 + 5*11 + 5 = 245. The final 5
    // keeps the block at the origin from being black, the colour used for the area outside the
    // picture.
    return ((x / 2) * 37 + (y / 2) * 11 + channel * 85 + 5) & 255;
}

QRgb patternColour(PixelFormat format, int x, int y) {
    // Mono formats hold one value per pixel, so the expected colour is a grey made from channel 0
    // alone, for deep formats too.
    if (format != PixelFormat::Rgb24) {
        const int v = patternValue(x, y, 0);
        return qRgb(v, v, v);
    }
    return qRgb(patternValue(x, y, 0), patternValue(x, y, 1), patternValue(x, y, 2));
}

// Leaves the memory ready for writeFrame and Display. The lock comes last, once format and frame
// count are set; a memory that is only bound makes Display raise kNotLocked, which
// failingMemoryKeepsThePicture relies on.
void prepare(ImageMemory& memory, const FrameFormat& format, qint32 frames = 1) {
    memory.bind(format);
    memory.setFrameCount(frames);
    memory.lock();
}

// Writes colour(x, y) into frame `index`; a mono frame takes the red channel, a deep one on its
// own range (255 becomes white), which its full-range window shows as the same grey.
void fill(ImageMemory& memory, qint32 index, qint64 number, const ColourAt& colour) {
    const FrameFormat format = memory.format();
    // The pointer simply runs on from pixel to pixel and row to row, so frames are tightly packed:
    // a 45-pixel Rgb24 row takes 135 bytes with no padding.
    memory.writeFrame(index, number, [&](std::uint8_t* p) {
        for (int y = 0; y < format.height; ++y) {
            for (int x = 0; x < format.width; ++x) {
                const QRgb c = colour(x, y);
                if (format.pixelFormat == PixelFormat::Rgb24) {
                    *p++ = std::uint8_t(qRed(c));
                    *p++ = std::uint8_t(qGreen(c));
                    *p++ = std::uint8_t(qBlue(c));
                } else if (isDeepMono(format.pixelFormat)) {
                    // The scaling survives the way back through the full-range window. For Mono12
                    // a red of 100 becomes 100 * 4095 / 255 = 1605.9, rounded to 1606, and
                    // windowLevel(1606, 0, 4095) gives 1606 * 256 / 4096 = 100 again.
                    putSample16(p,
                                std::uint16_t(std::lround(qRed(c) * format.maxSample() / 255.0)));
                    p += 2;
                } else {
                    *p++ = std::uint8_t(qRed(c));
                }
            }
        }
    });
}

// A deep sample at (x, y) that sweeps the format's whole range, low bits included.
int deepSample(const FrameFormat& format, int x, int y) {
    // The large odd factors make neighbours jump across the range. In Mono12 the sample at (1, 0)
    // is 7919 % 4096 = 3823 and the one at (0, 1) is 104729 % 4096 = 2329, so a shifted column or
    // row is noticed.
    return int((std::int64_t(x) * 7919 + std::int64_t(y) * 104729) % (format.maxSample() + 1));
}

// Fills frame 0 only, and takes two bytes per sample, so the memory must be bound to a deep
// format. The test recomputes each sample with deepSample rather than reading it back.
void fillDeep(ImageMemory& memory, qint64 number) {
    const FrameFormat format = memory.format();
    memory.writeFrame(0, number, [&](std::uint8_t* p) {
        for (int y = 0; y < format.height; ++y) {
            for (int x = 0; x < format.width; ++x, p += 2) {
                putSample16(p, std::uint16_t(deepSample(format, x, y)));
            }
        }
    });
}

// The grey a sample shows as through the window from `low` to `high`.
int windowLevel(int sample, int low, int high) {
    // Samples outside the window are clamped to its ends first. The division is by the count of
    // samples in the window and truncates: 1000 in 0..4095 gives 1000 * 256 / 4096 = 62. A window
    // at least 256 samples wide reaches 255 at its upper end, and one of exactly 256 maps each
    // sample to its own level.
    return (std::clamp(sample, low, high) - low) * 256 / (high - low + 1);
}

// Runs the call and hands back the ZelError it threw, or nothing if it returned normally.
// Exceptions of other types pass through and fail the test.
template <class F>
std::optional<ZelError> raised(F&& call) {
    try {
        call();
    } catch (const ZelError& error) {
        return error;
    }
    return std::nullopt;
}

QString hex(QRgb c) {
    // The mask drops the alpha byte and the padding keeps leading zeros, so pure blue reads 0000ff
    // in a failure message.
    return QString::number(c & 0xFFFFFF, 16).rightJustified(6, u'0');
}

// The first pixel that is not `colour`, as text, or an empty text.
QString firstPixelNot(const QImage& image, QRgb colour) {
    // Scans row by row and ignores alpha. Callers compare the result with an empty QString, so a
    // mismatch prints the place and colour. An image without pixels also gives the empty text,
    // since the loops never run.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) {
                return QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(hex(image.pixel(x, y)));
            }
        }
    }
    return {};
}

// A memory that fails half-way through a copy, after writing over the buffer it was handed
// (and moving it): only a display that copies into a buffer of its own survives it.
class ScribblingMemory : public ZelImageMemory {
  public:
    qint32 InfoValue1() override { return 3; }
    qint32 InfoValue2() override { return 3; }
    qint32 InfoValue3() override { return 24; }
    qint32 InfoValue4() override { return 27; }
    void setFrameCount(qint32) override {}
    void setCurrentFrame(qint32) override {}
    qint32 FrameCount() const override { return 1; }
    qint32 CurrentFrame() const override { return 0; }
    // Format, pixels and number are all replaced before the throw, and assigning a new vector
    // swaps out the storage as well. The 27 bytes are 3 x 3 pixels of three bytes, so what is left
    // behind looks like a complete frame.
    void copyCurrentFrame(FrameImage& out) const override {
        out.format = FrameFormat{3, 3, PixelFormat::Rgb24};
        out.pixels = std::vector<std::uint8_t>(27, 0xAB);
        out.frameNumber = 999;
        throw ZelError(ZelCode::kMemoryBusy, QStringLiteral("転送中です"));
    }
};

// Counts the paint events sent to the object it is installed on. changesRepaintLater puts it on
// the viewport, because a scroll area's contents are painted there and not on the outer widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Returning false lets the event go on to the viewport; true would swallow the paint.
        return false;
    }
};
}  // namespace

// Qt Test calls init before and cleanup after each test function, once per data row, so zoom,
// window, trace and frame settings never carry over from one row to the next.
class TestDisplayWidget : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<DisplayWidget> display_;
    std::unique_ptr<ImageMemory> memory_;

    // Grabbing renders the viewport at once, without waiting for the event loop, and leaves out
    // the scroll bars. Converting to RGB32 gives the grabs one pixel format, so two of them can be
    // compared whole.
    QImage grabViewport() {
        return display_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Takes the memory through all its steps and shows frame 0. It binds the shared memory_ again,
    // so whatever a test set up there before is replaced.
    void showPattern(const FrameFormat& format, qint64 number = 1) {
        prepare(*memory_, format);
        fill(*memory_, 0, number,
             [&](int x, int y) { return patternColour(format.pixelFormat, x, y); });
        display_->Display(*memory_);
    }

  private slots:
    void init() {
        display_ = std::make_unique<DisplayWidget>();
        display_->resize(200, 150);
        display_->show();
        // Viewport size and paint events are dependable only once the window is on screen, so
        // tests start after it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(display_.get()));
        // Display raises kDisplayNotReady until this has been called; tests of the state before it
        // build a widget of their own.
        display_->Initialize();
        memory_ = std::make_unique<ImageMemory>();
    }
    void cleanup() {
        display_.reset();
        memory_.reset();
    }

    void startsAtZoomOneWithoutTraceOrPicture() {
        DisplayWidget fresh;
        QCOMPARE(fresh.Zoom(), 1.0);
        QVERIFY(!fresh.aScope());
        QVERIFY(!fresh.hasFrame());
        QVERIFY(!fresh.isInitialized());
        QCOMPARE(fresh.widget(), &fresh);
    }

    void displayBeforeInitializeRaises() {
        DisplayWidget fresh;
        prepare(*memory_, FrameFormat{8, 8, PixelFormat::Mono8});
        // The memory is bound and locked, so the missing Initialize is the one thing left to
        // object to. The same widget then accepts the same memory once initialized, which shows
        // that the refusal leaves nothing behind.
        const auto error = raised([&] { fresh.Display(*memory_); });
        QVERIFY(error);
        QCOMPARE(error->code(), ZelCode::kDisplayNotReady);
        QVERIFY(!fresh.hasFrame());

        fresh.Initialize();
        QVERIFY(!raised([&] { fresh.Display(*memory_); }));
        QVERIFY(fresh.hasFrame());
    }

    void initializeClearsThePicture() {
        showPattern(FrameFormat{400, 300, PixelFormat::Mono8});
        // At 2.0 the 400x300 frame covers 800x600 screen pixels in a 200x150 widget, so both bars
        // have a range that Initialize must take away. The zoom itself is a setting and outlives
        // the picture.
        display_->setZoom(2.0);
        QVERIFY(display_->horizontalScrollBar()->maximum() > 0);

        display_->Initialize();
        QVERIFY(!display_->hasFrame());
        QVERIFY(display_->shownFrame().pixels.empty());
        QCOMPARE(display_->shownFrame().frameNumber, qint64(-1));
        QCOMPARE(display_->Zoom(), 2.0);
        QCOMPARE(display_->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(display_->verticalScrollBar()->maximum(), 0);
        QCOMPARE(firstPixelNot(grabViewport(), qRgb(0, 0, 0)), QString());
    }

    // Rows pair formats with zoom and scroll. Frames smaller than the view at their zoom also test
    // the black surround, as with 300x200 at 0.5, which covers 150x100. The scrolled rows need a
    // frame large enough at its zoom for the bars to reach the wanted position.
    void pixelsFollowZoomAndScroll_data() {
        QTest::addColumn<PixelFormat>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("scrollX");
        QTest::addColumn<int>("scrollY");
        // The odd widths give strides that are no multiple of four.
        QTest::newRow("mono x1, black beyond") << PixelFormat::Mono8 << 61 << 37 << 1.0 << 0 << 0;
        QTest::newRow("rgb x1, black beyond") << PixelFormat::Rgb24 << 45 << 31 << 1.0 << 0 << 0;
        QTest::newRow("mono x1 scrolled") << PixelFormat::Mono8 << 400 << 300 << 1.0 << 37 << 21;
        QTest::newRow("mono x2") << PixelFormat::Mono8 << 64 << 48 << 2.0 << 0 << 0;
        QTest::newRow("rgb x2 scrolled") << PixelFormat::Rgb24 << 160 << 120 << 2.0 << 51 << 33;
        QTest::newRow("mono x3 scrolled") << PixelFormat::Mono8 << 120 << 90 << 3.0 << 10 << 20;
        QTest::newRow("mono x0.5") << PixelFormat::Mono8 << 300 << 200 << 0.5 << 0 << 0;
        QTest::newRow("rgb x0.5 scrolled") << PixelFormat::Rgb24 << 600 << 400 << 0.5 << 7 << 9;
        QTest::newRow("mono12 x1, black beyond")
            << PixelFormat::Mono12 << 61 << 37 << 1.0 << 0 << 0;
        QTest::newRow("mono16 x2 scrolled") << PixelFormat::Mono16 << 160 << 120 << 2.0 << 51 << 33;
        QTest::newRow("mono10 x0.5 scrolled") << PixelFormat::Mono10 << 600 << 400 << 0.5 << 7 << 9;
    }
    void pixelsFollowZoomAndScroll() {
        QFETCH(PixelFormat, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, zoom);
        QFETCH(int, scrollX);
        QFETCH(int, scrollY);
        display_->setZoom(zoom);
        showPattern(FrameFormat{width, height, format});
        display_->horizontalScrollBar()->setValue(scrollX);
        display_->verticalScrollBar()->setValue(scrollY);
        // A scroll bar clamps what it is given to its range, and that range exists only after the
        // zoomed frame is shown. Reading the values back keeps a row with an unreachable scroll
        // position from comparing against the wrong image pixels.
        QCOMPARE(display_->horizontalScrollBar()->value(), scrollX);
        QCOMPARE(display_->verticalScrollBar()->value(), scrollY);

        const QImage shot = grabViewport();
        QCOMPARE(shot.size(), display_->viewport()->size());
        // Checks the whole viewport, surround included. At zoom 3 with scrollX 10, screen column 0
        // has its centre at 10.5 / 3 = 3.5 and shows image column 3. At 0.5 the centres fall on
        // the edge between two image columns, 15.0 for column 0 scrolled by 7, and both neighbours
        // lie in one pattern block.
        for (int sy = 0; sy < shot.height(); ++sy) {
            for (int sx = 0; sx < shot.width(); ++sx) {
                // Nearest neighbour: the image pixel under the screen pixel's centre.
                const int ix = int(std::floor((sx + scrollX + 0.5) / zoom));
                const int iy = int(std::floor((sy + scrollY + 0.5) / zoom));
                const QRgb want =
                    ix < width && iy < height ? patternColour(format, ix, iy) : qRgb(0, 0, 0);
                const QRgb got = shot.pixel(sx, sy);
                if ((got & 0xFFFFFF) != (want & 0xFFFFFF)) {
                    QFAIL(qPrintable(QStringLiteral("screen (%1,%2) image (%3,%4): got %5, want %6")
                                         .arg(sx)
                                         .arg(sy)
                                         .arg(ix)
                                         .arg(iy)
                                         .arg(hex(got), hex(want))));
                }
            }
        }
    }

    void displayKeepsItsOwnCopy() {
        const FrameFormat format{64, 48, PixelFormat::Mono8};
        showPattern(format, 1);
        // A copy of the bytes, not a reference, or the comparison after the refill would set the
        // display's buffer against itself.
        const std::vector<std::uint8_t> shown = display_->shownFrame().pixels;
        QCOMPARE(display_->shownFrame().format, format);

        // The board refills the frame after it was shown.
        fill(*memory_, 0, 2, [](int, int) { return qRgb(255, 255, 255); });
        QVERIFY(display_->shownFrame().pixels == shown);
        QCOMPARE(display_->shownFrame().frameNumber, qint64(1));
        const QImage shot = grabViewport();
        QCOMPARE(shot.pixel(10, 11) & 0xFFFFFF,
                 patternColour(format.pixelFormat, 10, 11) & 0xFFFFFF);
        QCOMPARE(shot.pixel(63, 47) & 0xFFFFFF,
                 patternColour(format.pixelFormat, 63, 47) & 0xFFFFFF);

        // The refilled frame arrives only with another call to Display, and it brings its number
        // and pixels together.
        display_->Display(*memory_);
        QCOMPARE(display_->shownFrame().frameNumber, qint64(2));
        QVERIFY(display_->shownFrame().pixels == std::vector<std::uint8_t>(64 * 48, 255));
        QCOMPARE(grabViewport().pixel(10, 11) & 0xFFFFFF, 0xFFFFFFu);
    }

    void showsTheMemorysCurrentFrame() {
        prepare(*memory_, FrameFormat{16, 16, PixelFormat::Mono8}, 3);
        for (qint32 i = 0; i < 3; ++i) {
            // Each frame gets its own number and grey, 100 to 102 and 0, 40, 80, so number and
            // pixel each tell which frame was copied. Frame 2 must give 102 and 80.
            fill(*memory_, i, 100 + i, [i](int, int) { return qRgb(40 * i, 40 * i, 40 * i); });
        }
        memory_->setCurrentFrame(2);
        display_->Display(*memory_);
        QCOMPARE(display_->shownFrame().frameNumber, qint64(102));
        QCOMPARE(grabViewport().pixel(5, 5) & 0xFFFFFF, qRgb(80, 80, 80) & 0xFFFFFF);
    }

    void changesRepaintLater_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("Display") << 0;
        QTest::newRow("setZoom") << 1;
        QTest::newRow("setAScope") << 2;
    }
    // Painting must wait for the event loop and not happen inside the changing call. The zoom and
    // trace rows run with no frame shown, so a repaint is asked for even over an empty picture.
    void changesRepaintLater() {
        QFETCH(int, change);
        prepare(*memory_, FrameFormat{32, 32, PixelFormat::Mono8});
        PaintCounter counter;
        display_->viewport()->installEventFilter(&counter);
        // Paints still pending from init are delivered and then forgotten; otherwise they would be
        // counted as the effect of the change.
        QCoreApplication::processEvents();
        counter.paints = 0;
        switch (change) {
            case 0:
                display_->Display(*memory_);
                break;
            case 1:
                display_->setZoom(3.0);
                break;
            default:
                display_->setAScope(1);
                break;
        }
        // No events have been processed since the change, so a count above zero would mean a
        // direct paint. The next line runs the event loop until the paint comes or the wait times
        // out.
        QCOMPARE(counter.paints, 0);
        QTRY_VERIFY(counter.paints > 0);
    }

    void bufferIsReusedFromFrameToFrame() {
        prepare(*memory_, FrameFormat{320, 240, PixelFormat::Mono8});
        std::vector<const std::uint8_t*> buffers;
        for (int i = 0; i < 4; ++i) {
            display_->Display(*memory_);
            // Addresses are compared, not contents, so the frame is never written in this test.
            buffers.push_back(display_->shownFrame().pixels.data());
        }
        // Frames of one size are copied into the same buffer: nothing is allocated per tick.
        QCOMPARE(buffers[1], buffers[0]);
        QCOMPARE(buffers[2], buffers[0]);
        QCOMPARE(buffers[3], buffers[0]);
    }

    void failingMemoryKeepsThePicture_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<PixelFormat>("pixelFormat");
        QTest::newRow("memory not locked") << 0 << ZelCode::kNotLocked << PixelFormat::Mono8;
        QTest::newRow("current frame outside")
            << 1 << ZelCode::kFrameOutOfRange << PixelFormat::Mono8;
        QTest::newRow("Mono12, not locked") << 0 << ZelCode::kNotLocked << PixelFormat::Mono12;
        QTest::newRow("Mono16, frame outside")
            << 1 << ZelCode::kFrameOutOfRange << PixelFormat::Mono16;
    }
    // Display must either take a frame whole or leave picture, format and number as they were. The
    // deep rows cover this for frames that are shown through a window.
    void failingMemoryKeepsThePicture() {
        QFETCH(int, failure);
        QFETCH(qint32, code);
        QFETCH(PixelFormat, pixelFormat);
        const FrameFormat format{50, 40, pixelFormat};
        showPattern(format, 7);
        // A second frame already shown makes both buffers hold a picture.
        display_->Display(*memory_);
        // Both are copies taken before the failing call, so they still hold the old state if
        // Display damages its own.
        const FrameImage before = display_->shownFrame();
        const QImage shotBefore = grabViewport();

        ImageMemory unlocked;
        unlocked.bind(format);
        ZelImageMemory* failing = memory_.get();
        if (failure == 0) {
            failing = &unlocked;
        } else {
            // With one frame only index 0 exists. Setting 5 is accepted here, and the error comes
            // when Display tries to copy the frame.
            memory_->setCurrentFrame(5);
        }
        const auto error = raised([&] { display_->Display(*failing); });
        QVERIFY(error);
        QCOMPARE(error->code(), code);

        QVERIFY(display_->hasFrame());
        QCOMPARE(display_->shownFrame().format, before.format);
        QCOMPARE(display_->shownFrame().frameNumber, before.frameNumber);
        QVERIFY(display_->shownFrame().pixels == before.pixels);
        QCOMPARE(grabViewport(), shotBefore);

        // The next good frame is shown whole.
        memory_->setCurrentFrame(0);
        fill(*memory_, 0, 8, [](int x, int) { return qRgb(x, x, x); });
        display_->Display(*memory_);
        QCOMPARE(display_->shownFrame().frameNumber, qint64(8));
        const QImage shotAfter = grabViewport();
        // The last pixel of the 50x40 frame holds its column number, 49, in the deep formats too:
        // in Mono12 it is stored as 787 and comes back as 787 * 256 / 4096 = 49. The pixel just
        // right of it must be black.
        QCOMPARE(shotAfter.pixel(49, 39) & 0xFFFFFF, qRgb(49, 49, 49) & 0xFFFFFF);
        QCOMPARE(shotAfter.pixel(50, 39) & 0xFFFFFF, 0u);
    }

    void failureBeforeAnyFrameShowsNothing() {
        ScribblingMemory scribbler;
        // The memory leaves a plausible 3x3 frame in the buffer before throwing, so hasFrame must
        // depend on the copy having finished and not on what the buffer holds.
        QVERIFY(raised([&] { display_->Display(scribbler); }));
        QVERIFY(!display_->hasFrame());
        QCOMPARE(firstPixelNot(grabViewport(), qRgb(0, 0, 0)), QString());
    }

    // Area is the size given to the widget, and zoomed is the picture size on screen, read only
    // for a direction that has a bar. A picture exactly as large as the area needs none. In the
    // fitted row, rounding the tiny excess up would make the width 101 and bring up a bar.
    void scrollBarsWhenLargerThanTheArea_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("zoomed");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("smaller") << 100 << 80 << 1.0 << QSize(200, 150) << QSize(100, 80) << false
                                 << false;
        QTest::newRow("same size")
            << 200 << 150 << 1.0 << QSize(200, 150) << QSize(200, 150) << false << false;
        // 11 * (100 / 11) is a last bit above 100 in double precision.
        QTest::newRow("fitted magnification")
            << 11 << 7 << 100.0 / 11 << QSize(100, 100) << QSize(100, 64) << false << false;
        QTest::newRow("wider") << 400 << 100 << 1.0 << QSize(200, 150) << QSize(400, 100) << true
                               << false;
        QTest::newRow("taller") << 100 << 300 << 1.0 << QSize(200, 150) << QSize(100, 300) << false
                                << true;
        QTest::newRow("both") << 400 << 300 << 1.0 << QSize(200, 150) << QSize(400, 300) << true
                              << true;
        // Fits in height until the horizontal bar takes its share of the area.
        QTest::newRow("wider, then taller")
            << 300 << 148 << 1.0 << QSize(200, 150) << QSize(300, 148) << true << true;
        QTest::newRow("x2") << 150 << 100 << 2.0 << QSize(200, 150) << QSize(300, 200) << true
                            << true;
        QTest::newRow("x0.25") << 800 << 600 << 0.25 << QSize(200, 150) << QSize(200, 150) << false
                               << false;
        // 401 * 0.5 is 200.5 and the half pixel counts as a whole one, giving 201, so the last
        // image column can still be scrolled into view.
        QTest::newRow("x0.5, odd size")
            << 401 << 99 << 0.5 << QSize(150, 150) << QSize(201, 50) << true << false;
    }
    void scrollBarsWhenLargerThanTheArea() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, zoom);
        QFETCH(QSize, area);
        QFETCH(QSize, zoomed);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        display_->resize(area);
        display_->setZoom(zoom);
        showPattern(FrameFormat{width, height, PixelFormat::Mono8});
        QCoreApplication::processEvents();

        // The viewport is measured after the bars have settled, since a visible bar takes space
        // from it. The range is the part of the picture that does not fit in what remains.
        const QSize viewport = display_->viewport()->size();
        QCOMPARE(display_->horizontalScrollBar()->isVisible(), horizontal);
        QCOMPARE(display_->verticalScrollBar()->isVisible(), vertical);
        QCOMPARE(display_->horizontalScrollBar()->maximum(),
                 horizontal ? zoomed.width() - viewport.width() : 0);
        QCOMPARE(display_->verticalScrollBar()->maximum(),
                 vertical ? zoomed.height() - viewport.height() : 0);
        if (!horizontal && !vertical) {
            // With no bars the viewport fills the widget completely, so there is no frame border
            // around it.
            QCOMPARE(viewport, area);
        }
    }

    void scrollBarsFollowZoomResizeAndFrameSize() {
        auto* horizontal = display_->horizontalScrollBar();
        auto* vertical = display_->verticalScrollBar();
        // Qt shows and hides the bars from the event loop.
        const auto settle = [] { QCoreApplication::processEvents(); };
        showPattern(FrameFormat{400, 300, PixelFormat::Mono8});
        settle();
        QVERIFY(horizontal->isVisible() && vertical->isVisible());

        // The picture shrinks to 100x75 and fits in 200x150, so both bars have to go without a new
        // frame being displayed.
        display_->setZoom(0.25);
        settle();
        QVERIFY(!horizontal->isVisible() && !vertical->isVisible());
        QCOMPARE(horizontal->maximum(), 0);

        display_->setZoom(1.0);
        settle();
        QVERIFY(horizontal->isVisible() && vertical->isVisible());
        QCOMPARE(horizontal->maximum(), 400 - display_->viewport()->width());
        QCOMPARE(vertical->maximum(), 300 - display_->viewport()->height());

        display_->resize(500, 400);
        settle();
        QVERIFY(!horizontal->isVisible() && !vertical->isVisible());

        // A frame of another size, in the same display.
        auto wide = std::make_unique<ImageMemory>();
        prepare(*wide, FrameFormat{600, 200, PixelFormat::Mono8});
        display_->Display(*wide);
        settle();
        QVERIFY(horizontal->isVisible());
        QVERIFY(!vertical->isVisible());
        // 600 image columns less the 500 of the widget; no vertical bar narrows the view, because
        // 200 rows fit in 400 even with the horizontal bar.
        QCOMPARE(horizontal->maximum(), 100);

        display_->Initialize();
        settle();
        QVERIFY(!horizontal->isVisible() && !vertical->isVisible());
    }

    void zoomReadsBackAsWritten_data() {
        QTest::addColumn<double>("zoom");
        QTest::newRow("1") << 1.0;
        QTest::newRow("fitted") << 100.0 / 11;
        QTest::newRow("fitted minus a step") << 0.73 - 0.5;
        QTest::newRow("10.5") << 10.5;
        QTest::newRow("0") << 0.0;
        QTest::newRow("negative") << -0.27;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("huge") << 1e300;
    }
    void zoomReadsBackAsWritten() {
        QFETCH(double, zoom);
        display_->setZoom(zoom);
        const double back = display_->Zoom();
        // Compared bit by bit, because NaN is not equal to itself. Zoom therefore returns exactly
        // what was set, and limiting it to a usable value must happen apart from the stored one.
        QVERIFY(std::memcmp(&back, &zoom, sizeof back) == 0);
    }

    void unusableZoomPaintsAtTheFloor_data() {
        QTest::addColumn<double>("zoom");
        QTest::newRow("0") << 0.0;
        QTest::newRow("-0.5") << -0.5;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("tiny") << 1e-9;
    }
    // Zero, negative, non-finite and tiny values are all painted at 1/64, positive infinity
    // included. The first grab has the trace on, to take that drawing through the same values; the
    // pixels are checked with it off.
    void unusableZoomPaintsAtTheFloor() {
        QFETCH(double, zoom);
        display_->setZoom(zoom);
        display_->setAScope(1);
        prepare(*memory_, FrameFormat{128, 128, PixelFormat::Mono8});
        fill(*memory_, 0, 1, [](int, int) { return qRgb(255, 255, 255); });
        display_->Display(*memory_);
        QCOMPARE(display_->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(display_->verticalScrollBar()->maximum(), 0);
        QVERIFY(!grabViewport().isNull());

        display_->setAScope(0);
        // At 1/64 the 128-pixel frame covers 2x2 screen pixels.
        const QImage shot = grabViewport();
        QCOMPARE(shot.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
        QCOMPARE(shot.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
        QCOMPARE(shot.pixel(2, 0) & 0xFFFFFF, 0u);
        QCOMPARE(shot.pixel(0, 2) & 0xFFFFFF, 0u);
        QCOMPARE(shot.pixel(100, 100) & 0xFFFFFF, 0u);
    }

    void hugeZoomShowsOnePixelAcrossTheArea() {
        prepare(*memory_, FrameFormat{64, 64, PixelFormat::Mono8});
        fill(*memory_, 0, 1, [](int x, int y) {
            // The first and last pixels have greys of their own, so each end of the scroll range
            // can be told from the other and from the 50 in between.
            const int v = x == 0 && y == 0 ? 200 : x == 63 && y == 63 ? 100 : 50;
            return qRgb(v, v, v);
        });
        display_->setZoom(1e12);
        display_->Display(*memory_);
        QCOMPARE(firstPixelNot(grabViewport(), qRgb(200, 200, 200)), QString());

        // 64 * 1e12 screen pixels is far beyond the int range of a scroll bar, yet its maximum
        // must still bring the last image pixel over the whole view.
        display_->horizontalScrollBar()->setValue(display_->horizontalScrollBar()->maximum());
        display_->verticalScrollBar()->setValue(display_->verticalScrollBar()->maximum());
        QCOMPARE(firstPixelNot(grabViewport(), qRgb(100, 100, 100)), QString());

        // The trace of the one column in view still shows.
        display_->setAScope(1);
        QVERIFY(!firstPixelNot(grabViewport(), qRgb(100, 100, 100)).isEmpty());
    }

    // The on values 1, -1 and 7 show that any non-zero number turns the trace on. Both 400-wide
    // frames are wider than the view at zoom 1, but at 0.5 the picture is exactly 200 wide and
    // needs no scrolling.
    void aScopeTracesTheCentreRow_data() {
        QTest::addColumn<PixelFormat>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("scrollX");
        QTest::addColumn<qint32>("on");
        QTest::newRow("mono") << PixelFormat::Mono8 << 64 << 1.0 << 0 << 1;
        QTest::newRow("rgb grey, x2") << PixelFormat::Rgb24 << 64 << 2.0 << 0 << 1;
        QTest::newRow("scrolled, on = -1") << PixelFormat::Mono8 << 400 << 1.0 << 100 << -1;
        QTest::newRow("x0.5, on = 7") << PixelFormat::Mono8 << 400 << 0.5 << 0 << 7;
        QTest::newRow("mono12 on its full range") << PixelFormat::Mono12 << 64 << 1.0 << 0 << 1;
        QTest::newRow("mono16 x0.5") << PixelFormat::Mono16 << 400 << 0.5 << 0 << 1;
    }
    void aScopeTracesTheCentreRow() {
        QFETCH(PixelFormat, format);
        QFETCH(int, width);
        QFETCH(double, zoom);
        QFETCH(int, scrollX);
        QFETCH(qint32, on);
        constexpr int kHeight = 33;
        constexpr int kCentre = kHeight / 2;
        const auto ramp = [](int x) { return (3 * x) % 256; };
        // Bright above the centre row, dark below it, a ramp along it: only the centre row
        // gives a sloping trace.
        prepare(*memory_, FrameFormat{width, kHeight, format});
        fill(*memory_, 0, 1, [&](int x, int y) {
            if (y == kCentre) {
                return qRgb(ramp(x), ramp(x), ramp(x));
            }
            // The rows around the centre avoid pure green and pure red, the colours of trace and
            // marker, so the scan further down can sort pixels by colour alone.
            if (format == PixelFormat::Rgb24) {
                return y < kCentre ? qRgb(255, 255, 0) : qRgb(0, 0, 255);
            }
            return y < kCentre ? qRgb(200, 200, 200) : qRgb(40, 40, 40);
        });
        display_->setZoom(zoom);
        display_->Display(*memory_);
        display_->horizontalScrollBar()->setValue(scrollX);
        QCOMPARE(display_->horizontalScrollBar()->value(), scrollX);
        // Taken after scrolling and before the trace is on, so it differs from the next grab only
        // by what the trace draws.
        const QImage plain = grabViewport();

        display_->setAScope(on);
        QVERIFY(display_->aScope());
        const QImage scope = grabViewport();
        const QRgb green = qRgb(0, 255, 0);
        const QRgb red = qRgb(255, 0, 0);
        const int lastRow = scope.height() - 1;
        // Where the trace has its vertices: at the middle of each image column when magnified,
        // at every screen column, for the image column shown there, when reduced.
        std::vector<std::pair<int, int>> vertices;  // screen x, image column
        // At zoom 2, column 5 has its vertex at 5.5 * 2 = 11. At 0.5, screen column 5 shows image
        // column 5.5 / 0.5 = 11. Every fifth position is enough of a sample.
        if (zoom >= 1.0) {
            for (int column = 0; column < width; column += 5) {
                vertices.emplace_back(int(std::floor((column + 0.5) * zoom - scrollX)), column);
            }
        } else {
            for (int sx = 0; sx < scope.width(); sx += 5) {
                vertices.emplace_back(sx, int(std::floor((sx + 0.5 + scrollX) / zoom)));
            }
        }
        int checked = 0;
        for (const auto& [sx, column] : vertices) {
            // In the scrolled row the columns left of 100 give a negative screen position, and
            // others lie beyond the right edge.
            if (sx < 0 || sx >= scope.width() || column >= width) {
                continue;
            }
            // Level 255 is at the top row and 0 at the bottom. In a view 150 rows high, column 40
            // has 120 and lies at 149 * 135 / 255 = 78.9, so rows 77 to 80 are searched for green,
            // which leaves room for the line's rounding.
            const double y = lastRow * (255 - ramp(column)) / 255.0;
            bool found = false;
            for (int sy = int(std::floor(y)) - 1; sy <= int(std::ceil(y)) + 1; ++sy) {
                found = found || (sy >= 0 && sy <= lastRow &&
                                  (scope.pixel(sx, sy) & 0xFFFFFF) == (green & 0xFFFFFF));
            }
            if (!found) {
                QFAIL(qPrintable(QStringLiteral("no trace near (%1,%2) for column %3")
                                     .arg(sx)
                                     .arg(y)
                                     .arg(column)));
            }
            ++checked;
        }
        // Keeps the test from passing because the vertices were all skipped; a 64-wide frame
        // yields 13 of them.
        QVERIFY(checked >= 8);
        // Everything else is the picture, apart from the centre-row marker.
        bool marker = false;
        for (int sy = 0; sy < scope.height(); ++sy) {
            for (int sx = 0; sx < scope.width(); ++sx) {
                const QRgb got = scope.pixel(sx, sy) & 0xFFFFFF;
                if (got == (red & 0xFFFFFF)) {
                    marker = true;
                    // The marker belongs to the middle of image row 16, which is 16.5 at zoom 1
                    // and 33 at zoom 2, give or take one screen row.
                    QVERIFY(std::abs(sy - (kCentre + 0.5) * zoom) <= 1.0);
                } else if (got != (green & 0xFFFFFF) && got != (plain.pixel(sx, sy) & 0xFFFFFF)) {
                    QFAIL(qPrintable(
                        QStringLiteral("(%1,%2) changed to %3").arg(sx).arg(sy).arg(hex(got))));
                }
            }
        }
        // Without this, a display that draws no marker would pass the scan.
        QVERIFY(marker);

        display_->setAScope(0);
        QVERIFY(!display_->aScope());
        // Switching off brings back the very same image, so the trace is drawn over the picture
        // and never into the stored one.
        QCOMPARE(grabViewport(), plain);
    }
    // Deep frames are kept whole and shown through the window; the default is the format's full
    // range. The odd width leaves a remainder after the 16-sample steps of the mapping.
    void deepFramesShowThroughTheWindow_data() {
        QTest::addColumn<PixelFormat>("format");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("Mono10 full range") << PixelFormat::Mono10 << 0 << 1023 << false;
        QTest::newRow("Mono12 full range") << PixelFormat::Mono12 << 0 << 4095 << false;
        QTest::newRow("Mono16 full range") << PixelFormat::Mono16 << 0 << 65535 << false;
        // Four samples share a level here, the next row has a width that is not a power of two,
        // and the last has one sample per level. Samples outside these windows also test the
        // clamping at both ends.
        QTest::newRow("Mono12 window 1024 wide") << PixelFormat::Mono12 << 512 << 1535 << true;
        QTest::newRow("Mono16 window 1000 wide") << PixelFormat::Mono16 << 20000 << 20999 << true;
        QTest::newRow("Mono10 narrowest window") << PixelFormat::Mono10 << 300 << 555 << true;
    }
    void deepFramesShowThroughTheWindow() {
        QFETCH(PixelFormat, format);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(bool, chosen);
        const FrameFormat frameFormat{133, 61, format};
        // Rows on the full range never call setWindow, so they test the default. Where a window is
        // chosen it has to be set before Display, which is when it takes effect.
        if (chosen) {
            display_->setWindow(SampleWindow(low, high));
        }
        prepare(*memory_, frameFormat);
        fillDeep(*memory_, 5);
        display_->Display(*memory_);

        QCOMPARE(display_->shownFrame().format, frameFormat);
        QCOMPARE(display_->shownFrame().frameNumber, qint64(5));
        QCOMPARE(display_->window(), std::optional<SampleWindow>(SampleWindow(low, high)));
        // The shown levels are the display's own: the board's next frame does not reach them.
        const std::vector<std::uint8_t> levels = display_->shownLevels();
        // Two bytes per sample, all set, overwrite the whole frame in the memory without another
        // Display.
        memory_->writeFrame(0, 6, [](std::uint8_t* p) { std::memset(p, 0xFF, 133 * 61 * 2); });
        QVERIFY(display_->shownLevels() == levels);
        const QImage shot = grabViewport();
        // At zoom 1 without scrolling, screen and image coordinates are the same, and the 133x61
        // frame leaves black to the right and below.
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const int v = x < frameFormat.width && y < frameFormat.height
                                  ? windowLevel(deepSample(frameFormat, x, y), low, high)
                                  : 0;
                if ((shot.pixel(x, y) & 0xFFFFFF) != (qRgb(v, v, v) & 0xFFFFFF)) {
                    QFAIL(qPrintable(QStringLiteral("(%1,%2) sample %3: got %4, want %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(deepSample(frameFormat, x, y))
                                         .arg(hex(shot.pixel(x, y)), hex(qRgb(v, v, v)))));
                }
            }
        }
    }

    // A new window applies from the next frame on; 8-bit frames ignore it.
    void windowAppliesFromTheNextFrame() {
        prepare(*memory_, FrameFormat{32, 16, PixelFormat::Mono12});
        memory_->writeFrame(0, 1, [](std::uint8_t* p) {
            for (int i = 0; i < 32 * 16; ++i) {
                putSample16(p + 2 * i, 1000);
            }
        });
        // Each call displays the frame again before grabbing, so it stands for the next frame
        // after a window change.
        const auto shown = [&] {
            display_->Display(*memory_);
            return grabViewport().pixel(3, 3) & 0xFFFFFF;
        };
        QCOMPARE(shown(), qRgb(62, 62, 62) & 0xFFFFFF);
        display_->setWindow(SampleWindow(1000, 1255));
        // window() tells what the picture on screen was mapped with, so the new window is not
        // reported before the next Display.
        QCOMPARE(display_->window(), std::optional<SampleWindow>(SampleWindow(0, 4095)));
        QCOMPARE(shown(), qRgb(0, 0, 0) & 0xFFFFFF);
        display_->setWindow(SampleWindow(0, 999));
        // The sample 1000 lies above this window and is clamped to 999, giving 999 * 256 / 1000 =
        // 255. Under 1000..1255 it was the lowest sample and gave 0.
        QCOMPARE(shown(), qRgb(255, 255, 255) & 0xFFFFFF);
        display_->resetWindow();
        QCOMPARE(shown(), qRgb(62, 62, 62) & 0xFFFFFF);
        QCOMPARE(display_->window(), std::optional<SampleWindow>(SampleWindow(0, 4095)));

        display_->setWindow(SampleWindow(1000, 1255));
        showPattern(FrameFormat{40, 30, PixelFormat::Mono8});
        // An 8-bit frame has no window to report, even though one is set, and its bytes are shown
        // unchanged: the pattern at (7, 9) is 3*37 + 4*11 + 5 = 160.
        QCOMPARE(display_->window(), std::optional<SampleWindow>());
        QCOMPARE(grabViewport().pixel(7, 9) & 0xFFFFFF,
                 patternColour(PixelFormat::Mono8, 7, 9) & 0xFFFFFF);
    }
};

// Supplies main with a QApplication and runs the slots. The moc output is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestDisplayWidget)
#include "tst_displaywidget.moc"
