#pragma once

#include "device/FrameImage.h"
#include "device/SampleWindow.h"
#include "device/ZelDisplayEx.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPolygonF>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// The image display area (the capture library's ZelDisplayEx): shows a private copy of a memory's
// current frame at the set magnification, with scroll bars when the magnified frame is larger than
// the area, and an optional A-scope trace of the frame's centre row.
//
// Display copies the frame into the display's own buffer, so the board never writes into the
// shown pixels. A memory raises before handing over the frame, so a failing memory leaves the
// picture as it was. The buffer is reused: a steady stream of frames of one size allocates
// nothing, and a tick costs one frame's copy.
//
// A deep mono frame (Mono10/12/16) is mapped through a SampleWindow straight from the memory into
// an 8-bit buffer of the display's own, which is what is shown; of its samples only the centre
// row is kept, for the A-scope. 8-bit and colour frames are shown as they are, whatever the
// window.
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
    // How many distinct frames Display has shown since the display was made: a frame shown
    // again on the next tick counts once (the statistics window's displayed frame rate).
    qint64 framesShown() const { return framesShown_; }
    // The copy of the shown frame; for a deep frame its format and number only (pixels empty).
    const FrameImage& shownFrame() const { return front_.frame; }
    bool aScope() const { return aScope_; }

    // The window deep frames are shown through from the next Display on; by default (and after
    // resetWindow) the full range of each frame's format.
    void setWindow(const SampleWindow& window);
    void resetWindow();
    // The window the shown deep frame was mapped through (nullopt for other frames).
    std::optional<SampleWindow> window() const;
    // The grey levels on screen of a shown deep frame, one byte per pixel, rows packed.
    const std::vector<std::uint8_t>& shownLevels() const { return front_.levels; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Buffer {
        FrameImage frame;
        std::vector<std::uint8_t> levels;     // a deep frame through the window
        std::vector<std::uint8_t> centreRow;  // a deep frame's centre row of samples
        std::pair<qint32, qint32> window;     // a deep frame's window: low, high
        QImage image;  // wraps frame.pixels, or levels for a deep frame; never owns a copy
    };

    static void wrap(Buffer& buffer);
    void take(const FrameFormat& format, const std::uint8_t* pixels, qint64 frameNumber);
    QSize zoomedSize() const;
    void updateScrollBars();
    void paintTrace(QPainter& painter, const QRect& viewportRect, double zoom, double scrollX,
                    int firstColumn, int endColumn) const;

    Buffer front_;
    bool initialized_ = false;
    bool hasFrame_ = false;
    bool aScope_ = false;
    qint64 framesShown_ = 0;
    double zoom_ = 1.0;
    std::optional<SampleWindow> chosenWindow_;
    mutable QPolygonF trace_;  // reused by every paint with the trace on
};
