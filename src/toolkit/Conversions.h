#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// The conversions between text and numbers that every handler uses.
namespace Conv {

// The text-to-integer conversion for every number the operator types: blanks around it are
// ignored, the locale decides the decimal separator, a fraction goes to the nearest integer
// with an exact half going to the even neighbour (decided on the decimal digits, never through
// a binary double), an exponent is allowed ("1e3"). Raises ConversionError for a text that is
// not a number or whose value lies outside the 32-bit range.
qint32 toInt32(const QString& text, const QLocale& locale = QLocale());

// The core of toInt32 without exceptions or locale lookups, so that it can be fuzzed and
// benchmarked on its own: std::nullopt where toInt32 raises. The text is
//   blanks [sign] (digits [point [digits]] | point digits) [(e|E) [sign] digits] blanks
// where blanks are ASCII blanks, tabs and U+3000, and point is decimalPoint (a "." if empty).
// Full-width digits, signs, point, comma and e/E count as their ASCII forms. The time is
// linear in the text's length whatever the exponent.
std::optional<qint32> parseInt32(QStringView text, QStringView decimalPoint);

// Digits with a leading "-" for negative values; no blank, no grouping.
QString decimalText(qint64 value);

// The general conversion of a Double to text: at most 15 significant digits, trailing zeros
// dropped, no separator for a whole number, the locale's decimal separator. Exponent form
// ("1.5E+20", "1E-05") when the rounded value's decimal exponent is 15 or more or below -4.
// 0 and -0 give "0"; NaN, +inf and -inf give "NaN", "Infinity" and "-Infinity".
QString doubleToText(double value, const QLocale& locale = QLocale());

// "0.00ms": at least one digit, a point, exactly two decimals, then "ms", whatever the locale.
QString formatMilliseconds(double milliseconds);

// "_00" and "_0000": an underscore and at least two or four digits, zero-padded in front.
// A negative value keeps the underscore first and pads its digits: "_-03", "_-0005".
QString formatUnderscore00(qint32 value);
QString formatUnderscore0000(qint32 value);

}  // namespace Conv
