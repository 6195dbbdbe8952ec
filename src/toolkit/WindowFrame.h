#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

// The outer frame of a top-level window: title bar and border included. A window manager adds
// it some time after the window is shown; until then the frame is the client area. When it
// does, Qt delivers a move (and no resize) after which frameGeometry() holds the frame.
//
// The watcher centres the window's outer frame on its screen at once, and again the first time
// the frame is known, unless the window was moved elsewhere in between. It runs
// `onFrameChange` (when given) after every change of the frame's margins, the first framing
// included, so that a size read from the outer frame is read again once it is right.
class WindowFrame : public QObject {
    Q_OBJECT
  public:
    WindowFrame(QWidget& window, std::function<void()> onFrameChange = {});

    // Moves the window so that its outer frame, as known now, is centred on the available area
    // of its screen; a frame larger than that area starts at its top (and left) edge, so the
    // title bar stays on the screen.
    static void centre(QWidget& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void centreHere();

    QWidget& window_;
    std::function<void()> onFrameChange_;
    QMargins margins_;
    QPoint centredAt_;
    bool framed_ = false;
};
