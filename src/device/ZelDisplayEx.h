#pragma once

#include <QtGlobal>

class QWidget;
class ZelImageMemory;

// The image display area of the main window. Display copies the memory's current frame, so
// later writes by the board do not reach the picture.
class ZelDisplayEx {
  public:
    virtual ~ZelDisplayEx() = default;

    virtual double Zoom() = 0;
    virtual void setZoom(double zoom) = 0;
    virtual void setAScope(qint32 on) = 0;
    virtual void Initialize() = 0;
    virtual void Display(ZelImageMemory& memory) = 0;

    // The area placed on the main window; its size is the display's size.
    virtual QWidget* widget() = 0;
};
