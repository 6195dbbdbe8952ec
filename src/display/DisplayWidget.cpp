#include "display/DisplayWidget.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/ZelImageMemory.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
// Scroll ranges are ints; a magnified frame is never laid out larger than this.
constexpr double kMaxExtent = double(1 << 30);
constexpr int kScrollStep = 16;
const QColor kTraceColour(0, 255, 0);
const QColor kCentreRowColour(255, 0, 0);

// Screen pixels covered by `pixels` image pixels. The tolerance keeps a fitted magnification
// (area / pixels, rounded up by a last bit) from adding a pixel and with it a scroll bar.
int zoomedExtent(int pixels, double zoom) {
    return int(std::clamp(std::ceil(pixels * zoom - 1e-6), 0.0, kMaxExtent));
}

int clampedIndex(double index, int limit) {
    return int(std::clamp(index, 0.0, double(limit)));
}

// Rec. 601 weights in 256ths; they sum to 256, so a grey pixel keeps its value.
int luminance(const std::uint8_t* rgb) {
    return (77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8;
}
}  // namespace

DisplayWidget::DisplayWidget(QWidget* parent) : QAbstractScrollArea(parent) {
    // No frame: the area's size is the picture's size, which the fit to the area relies on.
    setFrameShape(QFrame::NoFrame);
    // paintFrame covers every pixel of the viewport, so Qt need not clear it first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

DisplayWidget::~DisplayWidget() = default;

double DisplayWidget::Zoom() {
    return zoom_;
}

void DisplayWidget::setZoom(double zoom) {
    zoom_ = zoom;
    updateScrollBars();
    viewport()->update();
}

void DisplayWidget::setAScope(qint32 on) {
    aScope_ = on != 0;
    viewport()->update();
}

void DisplayWidget::Initialize() {
    initialized_ = true;
    hasFrame_ = false;
    // clear() keeps the capacity, so the next frame of the same size still allocates nothing.
    front_.frame.pixels.clear();
    front_.levels.clear();
    front_.centreRow.clear();
    front_.frame.format = FrameFormat{};
    front_.frame.frameNumber = -1;
    front_.image = QImage();
    updateScrollBars();
    viewport()->update();
}

void DisplayWidget::Display(ZelImageMemory& memory) {
    if (!initialized_) {
        throw ZelError(
            ZelCode::kDisplayNotReady,
            QStringLiteral("表示の準備ができていません (Initialize が呼ばれていません)"));
    }
    const int oldWidth = front_.frame.format.width;
    const int oldHeight = front_.frame.format.height;
    const std::optional<qint64> oldNumber =
        hasFrame_ ? std::optional(front_.frame.frameNumber) : std::nullopt;
    // The memory raises before handing over the frame, so the shown buffer can take it
    // directly: one frame's worth of memory traffic per tick.
    try {
        memory.readCurrentFrame([this](const FrameView& frame) {
            take(frame.format, frame.pixels, frame.frameNumber);
        });
    } catch (...) {
        wrap(front_);  // never leave the image pointing at pixels a faulty memory replaced
        throw;
    }
    wrap(front_);
    const bool sameSize = hasFrame_ && front_.frame.format.width == oldWidth &&
                          front_.frame.format.height == oldHeight;
    hasFrame_ = true;
    if (oldNumber != front_.frame.frameNumber) {
        ++framesShown_;
    }
    if (!sameSize) {
        updateScrollBars();
    }
    viewport()->update();
}

// Runs while the board cannot write the frame. The buffers are sized first and keep their
// capacity, so a stream of frames of one size allocates nothing. A deep frame is not copied:
// mapping it straight from the memory costs less than a memcpy of it, where a copy and then the
// mapping would cost about two.
void DisplayWidget::take(const FrameFormat& format, const std::uint8_t* pixels,
                         qint64 frameNumber) {
    FrameImage& frame = front_.frame;
    if (!isDeepMono(format.pixelFormat)) {
        frame.pixels.resize(size_t(format.frameBytes()));
        std::memcpy(frame.pixels.data(), pixels, frame.pixels.size());
        frame.format = format;
        frame.frameNumber = frameNumber;
        return;
    }
    const size_t count = size_t(format.width) * size_t(format.height);
    const size_t stride = size_t(format.stride());
    front_.levels.resize(count);
    front_.centreRow.resize(stride);
    frame.pixels.clear();
    frame.format = format;
    frame.frameNumber = frameNumber;
    std::memcpy(front_.centreRow.data(), pixels + stride * size_t(format.height / 2), stride);
    const SampleWindow full = SampleWindow::fullRange(format);  // no table to build
    const SampleWindow& window = chosenWindow_ ? *chosenWindow_ : full;
    window.map(pixels, count, front_.levels.data());
    front_.window = {window.low(), window.high()};
}

void DisplayWidget::setWindow(const SampleWindow& window) {
    chosenWindow_ = window;
}

void DisplayWidget::resetWindow() {
    chosenWindow_.reset();
}

std::optional<SampleWindow> DisplayWidget::window() const {
    if (!hasFrame_ || !isDeepMono(front_.frame.format.pixelFormat)) {
        return std::nullopt;
    }
    return SampleWindow(front_.window.first, front_.window.second);
}

double DisplayWidget::paintedZoom(double zoom) {
    if (!std::isfinite(zoom) || zoom <= 0.0) {
        return kMinZoom;
    }
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// The image of a buffer is built once per pixel buffer and format and then only repainted:
// the raster painter reads the pixels when it paints, so a new copy into the same buffer shows.
void DisplayWidget::wrap(Buffer& buffer) {
    const FrameFormat& format = buffer.frame.format;
    const bool deep = isDeepMono(format.pixelFormat);
    const std::vector<std::uint8_t>& shown = deep ? buffer.levels : buffer.frame.pixels;
    const qsizetype stride = deep ? format.width : format.stride();
    if (format.isEmpty() || shown.size() < size_t(stride) * size_t(format.height)) {
        buffer.image = QImage();
        return;
    }
    const QImage::Format imageFormat = format.pixelFormat == PixelFormat::Rgb24
                                           ? QImage::Format_RGB888
                                           : QImage::Format_Grayscale8;
    const QImage& image = buffer.image;
    if (image.constBits() == shown.data() && image.width() == format.width &&
        image.height() == format.height && image.format() == imageFormat) {
        return;
    }
    buffer.image = QImage(static_cast<const uchar*>(shown.data()), format.width, format.height,
                          stride, imageFormat);
}

QSize DisplayWidget::zoomedSize() const {
    if (!hasFrame_ || front_.image.isNull()) {
        return {};
    }
    const double zoom = paintedZoom(zoom_);
    return {zoomedExtent(front_.image.width(), zoom), zoomedExtent(front_.image.height(), zoom)};
}

void DisplayWidget::updateScrollBars() {
    const QSize content = zoomedSize();
    const QSize area = viewport()->size();
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, content.width() - area.width()));
    horizontal->setPageStep(std::max(1, area.width()));
    horizontal->setSingleStep(kScrollStep);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, content.height() - area.height()));
    vertical->setPageStep(std::max(1, area.height()));
    vertical->setSingleStep(kScrollStep);
}

void DisplayWidget::resizeEvent(QResizeEvent* /*event*/) {
    // Also reached when a scroll bar appears and narrows the viewport.
    updateScrollBars();
}

void DisplayWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    paintFrame(painter, viewport()->rect());
}

void DisplayWidget::paintFrame(QPainter& painter, const QRect& viewportRect) const {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QImage& image = front_.image;
    if (!hasFrame_ || image.isNull()) {
        painter.fillRect(viewportRect, Qt::black);
        return;
    }
    const double zoom = paintedZoom(zoom_);
    const double scrollX = horizontalScrollBar()->value();
    const double scrollY = verticalScrollBar()->value();

    // Only the image pixels that reach the viewport are handed to the painter: its cost then
    // follows the viewport's size, not the frame's.
    const int x0 = clampedIndex(std::floor(scrollX / zoom), image.width());
    const int x1 = clampedIndex(std::ceil((scrollX + viewportRect.width()) / zoom), image.width());
    const int y0 = clampedIndex(std::floor(scrollY / zoom), image.height());
    const int y1 =
        clampedIndex(std::ceil((scrollY + viewportRect.height()) / zoom), image.height());
    const QRectF target(viewportRect.left() + x0 * zoom - scrollX,
                        viewportRect.top() + y0 * zoom - scrollY, (x1 - x0) * zoom,
                        (y1 - y0) * zoom);
    if (!target.contains(QRectF(viewportRect))) {
        painter.fillRect(viewportRect, Qt::black);
    }
    if (x0 < x1 && y0 < y1) {
        painter.drawImage(target, image, QRectF(x0, y0, x1 - x0, y1 - y0));
    }
    if (aScope_) {
        const double centreY = viewportRect.top() + (image.height() / 2 + 0.5) * zoom - scrollY;
        if (x0 < x1 && centreY >= viewportRect.top() && centreY < viewportRect.bottom() + 1) {
            painter.setPen(QPen(kCentreRowColour, 0));
            painter.drawLine(
                QPointF(std::max(target.left(), double(viewportRect.left())), centreY),
                QPointF(std::min(target.right(), double(viewportRect.right())), centreY));
        }
        paintTrace(painter, viewportRect, zoom, scrollX, x0, x1);
    }
}

// The A-scope: the centre row's values, 0 at the viewport's bottom and the format's white (255,
// or 1023, 4095, 65535 for deep frames, whatever the window) at its top. Up to
// one vertex per screen column: at a magnification of 1 or more one at the middle of each
// visible image column; below 1 one per screen column, taking the image column whose pixels
// the picture shows there. Drawing a segment costs far more than reading a value, so a reduced
// 4096-pixel row is not drawn as 4096 segments.
void DisplayWidget::paintTrace(QPainter& painter, const QRect& viewportRect, double zoom,
                               double scrollX, int firstColumn, int endColumn) const {
    if (endColumn <= firstColumn) {
        return;
    }
    const FrameImage& frame = front_.frame;
    const bool rgb = frame.format.pixelFormat == PixelFormat::Rgb24;
    const bool deep = isDeepMono(frame.format.pixelFormat);
    const std::uint8_t* row = deep ? front_.centreRow.data() : frame.row(frame.format.height / 2);
    const double bottom = viewportRect.top() + viewportRect.height() - 1;
    const double span = std::max(0, viewportRect.height() - 1) / double(frame.format.maxSample());
    const auto valueAt = [&](int column) {
        return rgb    ? luminance(row + 3 * column)
               : deep ? int(sample16(row + 2 * column))
                      : int(row[column]);
    };
    int count = 0;
    if (zoom >= 1.0) {
        count = endColumn - firstColumn;
        trace_.resize(count);
        QPointF* points = trace_.data();
        for (int i = 0; i < count; ++i) {
            const int column = firstColumn + i;
            points[i] = QPointF(viewportRect.left() + (column + 0.5) * zoom - scrollX,
                                bottom - span * valueAt(column));
        }
    } else {
        trace_.resize(viewportRect.width());
        QPointF* points = trace_.data();
        for (int x = 0; x < viewportRect.width(); ++x) {
            const int column = int(std::floor((x + 0.5 + scrollX) / zoom));
            if (column >= endColumn) {
                break;
            }
            points[count++] =
                QPointF(viewportRect.left() + x + 0.5, bottom - span * valueAt(column));
        }
    }
    if (count == 0) {
        return;
    }
    const QPointF* points = trace_.constData();
    painter.setPen(QPen(kTraceColour, 0));
    if (count == 1) {
        // A single column (a very high magnification): show its value across the column.
        const double half = std::max(zoom, 1.0) / 2;
        painter.drawLine(points[0] - QPointF(half, 0), points[0] + QPointF(half, 0));
    } else {
        painter.drawPolyline(points, count);
    }
}
