#pragma once

#include "toolkit/Failure.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <functional>

// Runs a handler when a mouse button is released over a widget: the click notification of a
// control that Qt only reports as position changes (the slider). It sees the release after the
// widget has handled it, so the widget's position is the one the press and release left.
// The release of a key that moves a slider (an arrow, Page Up or Down, Home, End) runs it as
// well, so the operator's keyboard applies the position as the mouse does; a held key runs it
// once, when it is let go.
class ReleaseFilter : public QObject {
  public:
    ReleaseFilter(QObject* watched, std::function<void()> handler)
        : QObject(watched), handler_(std::move(handler)) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A disabled widget (or one inside a disabled frame) takes no mouse input: the filter
        // sees the event before the widget drops it.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if ((event->type() == QEvent::MouseButtonRelease || isMovingKeyRelease(*event)) &&
            handler_ && widget && widget->isEnabled()) {
            watched->event(event);
            // The handler reports its own failures; nothing may reach the event loop.
            endOnFailure([&] { handler_(); });
            return true;
        }
        return false;
    }

  private:
    static bool isMovingKeyRelease(const QEvent& event) {
        if (event.type() != QEvent::KeyRelease) {
            return false;
        }
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (key.isAutoRepeat()) {
            return false;
        }
        switch (key.key()) {
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                return true;
            default:
                return false;
        }
    }

    std::function<void()> handler_;
};
