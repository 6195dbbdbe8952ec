#include "toolkit/Conversions.h"

#include "toolkit/RaisedError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Conv {

namespace {

// Operators type numbers with the Japanese IME switched on as often as not, and then get
// full-width characters: "１０" is the number they meant, so these count as their ASCII forms.
constexpr char16_t foldWidth(char16_t c) {
    if (c >= u'\uFF10' && c <= u'\uFF19') {
        return static_cast<char16_t>(u'0' + (c - u'\uFF10'));
    }
    switch (c) {
        case u'\uFF0B':
            return u'+';
        case u'\uFF0D':
            return u'-';
        case u'\uFF0E':
            return u'.';
        case u'\uFF0C':
            return u',';
        case u'\uFF45':
            return u'e';
        case u'\uFF25':
            return u'E';
        default:
            return c;
    }
}

constexpr bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

constexpr bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Beyond this an exponent decides the result on its own (a text is far shorter), so saturating
// keeps the arithmetic in range without changing any answer.
constexpr qint64 kExponentCap = 1'000'000'000'000'000;

// The significant digits of the mantissa, as far as rounding to an integer needs them: the value
// is 0.d1 d2 d3 ... times 10^pointPos, with d1 the first non-zero digit.
struct Mantissa {
    static constexpr int kKept = 11;  // 10 integer digits and the rounding digit
    int digits[kKept + 1] = {};       // 1-based: digits[k] is dk
    qint64 count = 0;                 // significant digits seen (from d1 on)
    qint64 lastNonZero = 0;           // index of the last non-zero significant digit
    qint64 leadingZeros = 0;          // zeros before d1, integer and fraction part together

    void take(int d) {
        if (count == 0 && d == 0) {
            ++leadingZeros;
            return;
        }
        ++count;
        if (count <= kKept) {
            digits[count] = d;
        }
        if (d != 0) {
            lastNonZero = count;
        }
    }

    int digit(qint64 k) const { return k >= 1 && k <= count && k <= kKept ? digits[k] : 0; }
};

// A number as typed: its sign and its significant digits, the value being 0.d1 d2 d3 ... times
// 10^pointPos.
struct Decimal {
    bool negative = false;
    Mantissa m;
    qint64 pointPos = 0;
};

// The exponent after an 'e' or 'E', from `p` on: a sign and at least one digit, saturated at
// kExponentCap. Nothing when no digit follows.
std::optional<qint64> readExponent(const char16_t*& p, const char16_t* end) {
    bool negative = false;
    if (p != end && (foldWidth(*p) == u'+' || foldWidth(*p) == u'-')) {
        negative = foldWidth(*p) == u'-';
        ++p;
    }
    if (p == end || !isDigit(foldWidth(*p))) {
        return std::nullopt;
    }
    qint64 exponent = 0;
    for (; p != end && isDigit(foldWidth(*p)); ++p) {
        exponent = std::min(exponent * 10 + (foldWidth(*p) - u'0'), kExponentCap);
    }
    return negative ? -exponent : exponent;
}

QStringView withoutBlanks(QStringView text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from != to && isBlank(text.at(from).unicode())) {
        ++from;
    }
    while (to != from && isBlank(text.at(to - 1).unicode())) {
        --to;
    }
    return text.sliced(from, to - from);
}

// The whole text as a number: blanks around it, a sign, digits with at most one decimal point
// and at least one digit, an exponent. Nothing when the text is anything else.
std::optional<Decimal> readDecimal(QStringView text, QStringView decimalPoint) {
    const QStringView trimmed = withoutBlanks(text);
    const char16_t* p = trimmed.utf16();
    const char16_t* end = p + trimmed.size();
    const QStringView point = decimalPoint.isEmpty() ? QStringView(u".") : decimalPoint;

    auto at = [&](const char16_t* q) { return foldWidth(*q); };
    auto pointAt = [&](const char16_t* q) {
        if (end - q < point.size()) {
            return false;
        }
        for (qsizetype k = 0; k < point.size(); ++k) {
            if (foldWidth(q[k]) != foldWidth(point.utf16()[k])) {
                return false;
            }
        }
        return true;
    };

    Decimal d;
    if (p != end && (at(p) == u'+' || at(p) == u'-')) {
        d.negative = at(p) == u'-';
        ++p;
    }

    qint64 integerDigits = 0;
    qint64 fractionDigits = 0;
    for (; p != end && isDigit(at(p)); ++p) {
        d.m.take(at(p) - u'0');
        ++integerDigits;
    }
    if (p != end && pointAt(p)) {
        p += point.size();
        for (; p != end && isDigit(at(p)); ++p) {
            d.m.take(at(p) - u'0');
            ++fractionDigits;
        }
    }
    if (integerDigits == 0 && fractionDigits == 0) {
        return std::nullopt;
    }

    qint64 exponent = 0;
    if (p != end && (at(p) == u'e' || at(p) == u'E')) {
        ++p;
        const std::optional<qint64> read = readExponent(p, end);
        if (!read) {
            return std::nullopt;
        }
        exponent = *read;
    }
    if (p != end) {
        return std::nullopt;
    }
    d.pointPos = integerDigits - d.m.leadingZeros + exponent;
    return d;
}

// The integer nearest to the number, a half going to the even one; nothing outside qint32.
std::optional<qint32> nearestInt32(const Decimal& d) {
    const Mantissa& m = d.m;
    if (m.lastNonZero == 0) {
        return 0;
    }
    if (d.pointPos > 10) {
        return std::nullopt;  // at least 10^10
    }

    quint64 magnitude = 0;
    for (qint64 k = 1; k <= d.pointPos; ++k) {
        magnitude = magnitude * 10 + m.digit(k);
    }
    if (d.pointPos >= 0) {
        const int roundingDigit = m.digit(d.pointPos + 1);
        const bool beyondHalf = m.lastNonZero > d.pointPos + 1;
        if (roundingDigit > 5 || (roundingDigit == 5 && (beyondHalf || magnitude % 2 == 1))) {
            ++magnitude;
        }
    }

    constexpr quint64 kMaxPositive = 2147483647u;
    if (magnitude > kMaxPositive + (d.negative ? 1 : 0)) {
        return std::nullopt;
    }
    return d.negative ? static_cast<qint32>(-static_cast<qint64>(magnitude))
                      : static_cast<qint32>(magnitude);
}

}  // namespace

std::optional<qint32> parseInt32(QStringView text, QStringView decimalPoint) {
    const std::optional<Decimal> decimal = readDecimal(text, decimalPoint);
    return decimal ? nearestInt32(*decimal) : std::nullopt;
}

qint32 toInt32(const QString& text, const QLocale& locale) {
    if (const std::optional<qint32> value = parseInt32(text, locale.decimalPoint())) {
        return *value;
    }
    throw ConversionError(text);
}

QString decimalText(qint64 value) {
    return QString::number(value);
}

namespace {

// A finite, non-zero value rounded to 15 significant digits, trailing zeros dropped: -0.00125
// is negative, with the digits "125" and the exponent -3.
struct Significant {
    bool negative = false;
    QString digits;
    int exponent = 0;
};

Significant significantDigits(double value) {
    // Scientific form with 14 decimals is exactly the value rounded to 15 significant digits
    // (from the exact binary value), independent of the process locale: "-d.ddddddddddddddde-dd".
    char buffer[40];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const char* p = buffer;
    Significant s;
    s.negative = *p == '-';
    if (s.negative) {
        ++p;
    }
    for (; p != r.ptr && *p != 'e'; ++p) {
        if (*p != '.') {
            s.digits += QLatin1Char(*p);
        }
    }
    // to_chars writes no terminator: read the exponent within the written range only.
    const char* e = p + 1;
    const bool negativeExponent = *e == '-';
    std::from_chars(e + 1, r.ptr, s.exponent);
    if (negativeExponent) {
        s.exponent = -s.exponent;
    }
    while (s.digits.size() > 1 && s.digits.endsWith(QLatin1Char('0'))) {
        s.digits.chop(1);
    }
    return s;
}

}  // namespace

QString doubleToText(double value, const QLocale& locale) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }

    const auto [negative, digits, exponent] = significantDigits(value);
    const QString point = locale.decimalPoint();
    QString out;
    if (negative) {
        out += QLatin1Char('-');
    }
    if (exponent >= 15 || exponent < -4) {
        out += digits.front();
        if (digits.size() > 1) {
            out += point + digits.mid(1);
        }
        out += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
        out += QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent >= 0) {
        const qsizetype integerDigits = exponent + 1;
        if (digits.size() <= integerDigits) {
            out += digits + QString(integerDigits - digits.size(), QLatin1Char('0'));
        } else {
            out += digits.left(integerDigits) + point + digits.mid(integerDigits);
        }
    } else {
        out += QLatin1Char('0') + point + QString(-exponent - 1, QLatin1Char('0')) + digits;
    }
    return out;
}

QString formatMilliseconds(double milliseconds) {
    if (std::isnan(milliseconds)) {
        return QStringLiteral("NaNms");
    }
    if (std::isinf(milliseconds)) {
        return milliseconds > 0 ? QStringLiteral("Infinityms") : QStringLiteral("-Infinityms");
    }
    // Fixed notation of the largest double needs 309 integer digits.
    char buffer[330];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, milliseconds, std::chars_format::fixed, 2);
    QString out = QString::fromLatin1(buffer, r.ptr - buffer);
    // A tiny negative time rounds to zero: show it as "0.00ms", not "-0.00ms".
    if (out == QLatin1String("-0.00")) {
        out.remove(0, 1);
    }
    return out + QStringLiteral("ms");
}

namespace {

// The patterns are made for numbers from 0 up; a negative value (a handle the device should
// never give) keeps the underscore first so that the file names still group by their prefix,
// then the minus, then its digits padded like those of a positive value.
QString formatUnderscore(qint32 value, int minDigits) {
    const qint64 wide = value;
    const QString sign = wide < 0 ? QStringLiteral("-") : QString();
    return QLatin1Char('_') + sign +
           QStringLiteral("%1").arg(wide < 0 ? -wide : wide, minDigits, 10, QLatin1Char('0'));
}

}  // namespace

QString formatUnderscore00(qint32 value) {
    return formatUnderscore(value, 2);
}

QString formatUnderscore0000(qint32 value) {
    return formatUnderscore(value, 4);
}

}  // namespace Conv
