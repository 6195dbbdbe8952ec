#pragma once

#include "device/FrameImage.h"
#include "device/ZelDisplayEx.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPolygonF>

class QPainter;

// The capture library's display: shows a private copy of a memory's current frame at the set
// magnification, with scroll bars when the magnified frame is larger than the area, and an
// optional A-scope trace of the frame's centre row.
//
// Display copies the frame into the display's own buffer, so the board never writes into the
// shown pixels. A memory copies whole or raises before touching the buffer, so a failing memory
// leaves the picture as it was. The buffer is reused: a steady stream of frames of one size
// allocates nothing, and a tick costs one frame's copy.
class DisplayWidget : public QAbstractScrollArea, public ZelDisplayEx {
    Q_OBJECT
  public:
    // Magnifications outside [kMinZoom, kMaxZoom] are kept as written (Zoom reads them back)
    // but painted at the nearest bound; zero, negative and non-finite values at kMinZoom.
    static constexpr double kMinZoom = 1.0 / 64.0;
    static constexpr double kMaxZoom = 1024.0;

    explicit DisplayWidget(QWidget* parent = nullptr);
    ~DisplayWidget() override;

    double Zoom() override;
    void setZoom(double zoom) override;
    void setAScope(qint32 on) override;
    void Initialize() override;
    void Display(ZelImageMemory& memory) override;
    QWidget* widget() override { return this; }

    // Paints the visible part of the shown frame (and the trace) into viewportRect, scrolled by
    // the scroll bars' values. paintEvent uses it on the viewport; a caller may use it on any
    // paint device.
    void paintFrame(QPainter& painter, const QRect& viewportRect) const;

    // The magnification actually painted for a written value.
    static double paintedZoom(double zoom);

    bool isInitialized() const { return initialized_; }
    bool hasFrame() const { return hasFrame_; }
    const FrameImage& shownFrame() const { return front_.frame; }
    bool aScope() const { return aScope_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Buffer {
        FrameImage frame;
        QImage image;  // wraps frame.pixels, never owns a copy
    };

    static void wrap(Buffer& buffer);
    QSize zoomedSize() const;
    void updateScrollBars();
    void paintTrace(QPainter& painter, const QRect& viewportRect, double zoom, double scrollX,
                    int firstColumn, int endColumn) const;

    Buffer front_;
    bool initialized_ = false;
    bool hasFrame_ = false;
    bool aScope_ = false;
    double zoom_ = 1.0;
    mutable QPolygonF trace_;  // reused by every paint with the trace on
};
