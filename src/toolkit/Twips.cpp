/*
 * Converts between twips and pixels at the primary screen's logical resolution, read anew on each
 * call. With no screen, or a resolution that is not positive, 96 dots per inch stands in, so no
 * division by zero can occur.
 */
#include "toolkit/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {
constexpr double kTwipsPerInch = 1440.0;

double dpi(bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double value =
        screen ? (horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY())
               : 96.0;
    return value > 0 ? value : 96.0;
}
}  // namespace

namespace Twips {
double perPixelX() {
    return kTwipsPerInch / dpi(true);
}
double perPixelY() {
    return kTwipsPerInch / dpi(false);
}
// At 96 dots per inch a pixel is 15 twips, so 100 twips give 6.67 and round to 7.
int toPixelsX(double twips) {
    return int(std::lround(twips / perPixelX()));
}
int toPixelsY(double twips) {
    return int(std::lround(twips / perPixelY()));
}
double fromPixelsX(int pixels) {
    return pixels * perPixelX();
}
double fromPixelsY(int pixels) {
    return pixels * perPixelY();
}

void place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(toPixelsX(left), toPixelsY(top), toPixelsX(width), toPixelsY(height));
}
}  // namespace Twips
