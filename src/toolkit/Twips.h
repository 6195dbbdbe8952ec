#pragma once

#include <QRect>

class QWidget;

// Window positions and sizes are designed in twips (1/1440 inch); the screen's twips per pixel
// turn them into pixels.
namespace Twips {
double perPixelX();
double perPixelY();
int toPixelsX(double twips);
int toPixelsY(double twips);
double fromPixelsX(int pixels);
double fromPixelsY(int pixels);
// Places `widget` at left, top, width and height given in twips, relative to its parent.
void place(QWidget* widget, int left, int top, int width, int height);
}  // namespace Twips
