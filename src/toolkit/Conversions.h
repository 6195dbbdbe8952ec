#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// The conversions between text and numbers that every handler uses.
namespace Conv {

// The text-to-integer conversion for every number the operator types: blanks around it are
// ignored, the locale decides the decimal separator, a fraction goes to the nearest integer
// with an exact half going to the even neighbour (decided on the decimal digits, never through
// a binary double), an exponent is allowed ("1e3"). Raises ConversionError for a text that is
// not a number or whose value lies outside the 32-bit range.
qint32 toInt32(const QString& text, const QLocale& locale = QLocale());

// Digits with a leading "-" for negative values; no blank, no grouping.
QString decimalText(qint64 value);

// The general conversion of a Double to text: at most 15 significant digits, trailing zeros
// dropped, no separator for a whole number, exponent form only for very large or very small
// magnitudes, the locale's decimal separator.
QString doubleToText(double value, const QLocale& locale = QLocale());

// "0.00ms": at least one digit, a point, exactly two decimals, then "ms".
QString formatMilliseconds(double milliseconds);

// "_00" and "_0000": an underscore and at least two or four digits, zero-padded in front.
QString formatUnderscore00(qint32 value);
QString formatUnderscore0000(qint32 value);

}  // namespace Conv
