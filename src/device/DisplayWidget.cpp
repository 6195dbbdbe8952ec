#include "device/DisplayWidget.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "device/ZelImageMemory.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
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
    // The memory copies whole or raises before touching the buffer, so the shown buffer can
    // take the copy directly: one frame's worth of memory traffic per tick.
    try {
        memory.copyCurrentFrame(front_.frame);
    } catch (...) {
        wrap(front_);  // never leave the image pointing at pixels a faulty memory replaced
        throw;
    }
    wrap(front_);
    const bool sameSize = hasFrame_ && front_.frame.format.width == oldWidth &&
                          front_.frame.format.height == oldHeight;
    hasFrame_ = true;
    if (!sameSize) {
        updateScrollBars();
    }
    viewport()->update();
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
    if (format.isEmpty() || buffer.frame.pixels.size() < size_t(format.frameBytes())) {
        buffer.image = QImage();
        return;
    }
    const QImage::Format imageFormat = format.pixelFormat == PixelFormat::Rgb24
                                           ? QImage::Format_RGB888
                                           : QImage::Format_Grayscale8;
    const QImage& image = buffer.image;
    if (image.constBits() == buffer.frame.pixels.data() && image.width() == format.width &&
        image.height() == format.height && image.format() == imageFormat) {
        return;
    }
    buffer.image = QImage(static_cast<const uchar*>(buffer.frame.pixels.data()), format.width,
                          format.height, format.stride(), imageFormat);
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

// The A-scope: the centre row's values, 0 at the viewport's bottom and 255 at its top. Up to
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
    const std::uint8_t* row = frame.row(frame.format.height / 2);
    const bool rgb = frame.format.pixelFormat == PixelFormat::Rgb24;
    const double bottom = viewportRect.top() + viewportRect.height() - 1;
    const double span = std::max(0, viewportRect.height() - 1) / 255.0;
    const auto valueAt = [&](int column) {
        return rgb ? luminance(row + 3 * column) : int(row[column]);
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
