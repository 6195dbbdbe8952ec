#include "toolkit/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
QMargins frameMargins(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - outer.left(), client.top() - outer.top(),
            outer.right() - client.right(), outer.bottom() - client.bottom()};
}
}  // namespace

WindowFrame::WindowFrame(QWidget& window, std::function<void()> onFrameChange)
    : QObject(&window), window_(window), onFrameChange_(std::move(onFrameChange)) {
    margins_ = frameMargins(window_);
    framed_ = !margins_.isNull();
    centreHere();
    window_.installEventFilter(this);
}

void WindowFrame::centre(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    QRect placed = window.frameGeometry();
    placed.moveCenter(available.center());
    // A window taller or wider than the free area (a small screen, a large scale factor) keeps
    // its title bar and its left edge on the screen: what overflows goes off the bottom and the
    // right, where the operator can still move or resize it by the title bar.
    placed.moveTop(std::max(placed.top(), available.top()));
    placed.moveLeft(std::max(placed.left(), available.left()));
    // A top-level window's position is that of its outer frame.
    window.move(placed.topLeft());
}

void WindowFrame::centreHere() {
    centre(window_);
    centredAt_ = window_.pos();
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const QMargins margins = frameMargins(window_);
        if (margins != margins_) {
            margins_ = margins;
            if (!framed_ && !margins.isNull()) {
                framed_ = true;
                // The manager puts the frame where the client was asked to go; the operator
                // cannot have moved a window that has no frame yet, but code may have.
                if (window_.pos() == centredAt_) {
                    centreHere();
                }
            }
            if (onFrameChange_) {
                onFrameChange_();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
