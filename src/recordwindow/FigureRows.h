#pragma once

#include <QString>

class QGridLayout;
class QLabel;
class QWidget;

// The rows of figures both recording windows show: a caption and, right of it, a right-aligned
// value with a border, named for assistive technology by its caption.
namespace FigureRows {

QLabel* add(QGridLayout& grid, int row, const char* name, const QString& caption);

// Decimal texts of the figures: "12.3" for rates, "45 %" for a share of 0 to 1.
QString rate(double value);
QString share(double fraction);

}  // namespace FigureRows
