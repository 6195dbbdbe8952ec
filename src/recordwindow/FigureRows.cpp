/*
 * Builds one caption-and-value row of a grid and formats the numbers the windows later write into
 * the value labels.
 */
#include "recordwindow/FigureRows.h"

#include "toolkit/AccessibleNames.h"

#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace FigureRows {

QLabel* add(QGridLayout& grid, int row, const char* name, const QString& caption) {
    auto* label = new QLabel(caption);
    auto* value = new QLabel;
    value->setObjectName(QString::fromLatin1(name));
    value->setFrameStyle(QFrame::Box | QFrame::Plain);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A nine-character sample sets the minimum, so the column does not change width as shorter
    // values come and go.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000000.0")));
    grid.addWidget(label, row, 0);
    grid.addWidget(value, row, 1);
    AccessibleNames::nameByLabel(*label, *value);
    return value;
}

QString rate(double value) {
    return QString::number(std::isfinite(value) ? value : 0.0, 'f', 1);
}

// NaN and infinity give 0; other values are clamped, so 0.456 reads "46 %" and 1.2 reads "100 %".
QString share(double fraction) {
    const double percent = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) * 100 : 0.0;
    return QString::number(qRound(percent)) + QStringLiteral(" %");
}

}  // namespace FigureRows
