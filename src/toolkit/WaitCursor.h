#pragma once

#include <QCursor>
#include <QGuiApplication>

// The wait cursor over every window of the tool for as long as the guard lives, for work that
// blocks the window; the cursor before it comes back on every way out, an exception included.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
