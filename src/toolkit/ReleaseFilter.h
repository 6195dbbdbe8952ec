#pragma once

#include "toolkit/Failure.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>

// Runs a handler when a mouse button is released over a widget: the click notification of a
// control that Qt only reports as position changes (the slider). It sees the release after the
// widget has handled it, so the widget's position is the one the press and release left.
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
        if (event->type() == QEvent::MouseButtonRelease && handler_ && widget &&
            widget->isEnabled()) {
            watched->event(event);
            // The handler reports its own failures; nothing may reach the event loop.
            endOnFailure([&] { handler_(); });
            return true;
        }
        return false;
    }

  private:
    std::function<void()> handler_;
};
