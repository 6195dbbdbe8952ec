// Conv::doubleToText for any double (the first 8 input bytes, zero-padded), in the C locale and
// in German: the fixed texts for NaN and the infinities; otherwise at most 15 significant
// digits, the locale's separator, exponent form exactly when the rounded exponent is 15 or more
// or below -4, the digits of C's "%.14e" without trailing zeros, and a text that the same
// locale's QLocale::toDouble reads back to the same value at 15 significant digits.

#include "toolkit/Conversions.h"

#include <QLocale>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// "-d.dddddddddddddde+XX" from the C library, which rounds from the exact binary value.
std::string fifteenDigits(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    return buffer;
}

[[noreturn]] void fail(double value, const QLocale& locale, const QString& text, const char* why) {
    std::fprintf(stderr, "doubleToText(%.17g, %s) gave \"%s\": %s\n", value,
                 locale.name().toUtf8().constData(), text.toUtf8().constData(), why);
    std::abort();
}

void check(double value, const QLocale& locale) {
    const QString text = Conv::doubleToText(value, locale);
    const auto expect = [&](bool condition, const char* why) {
        if (!condition) {
            fail(value, locale, text, why);
        }
    };
    if (std::isnan(value)) {
        return expect(text == QLatin1String("NaN"), "NaN must give \"NaN\"");
    }
    if (std::isinf(value)) {
        return expect(text == QLatin1String(value > 0 ? "Infinity" : "-Infinity"),
                      "an infinity must give \"Infinity\" or \"-Infinity\"");
    }
    if (value == 0) {
        return expect(text == QLatin1String("0"), "0 and -0 must give \"0\"");
    }

    // Split the text: [-] digits [point digits] [E sign digits].
    const QChar point = locale.decimalPoint().at(0);
    const QChar other = point == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    expect(!text.contains(other), "the other separator appears");
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    expect(negative == (value < 0), "the sign is wrong");
    i += negative ? 1 : 0;
    QString mantissa;
    qsizetype integerLength = 0;
    for (; i < text.size() && text[i].isDigit(); ++i, ++integerLength) {
        mantissa += text[i];
    }
    expect(integerLength > 0, "no digit before the separator");
    qsizetype fractionLength = 0;
    if (i < text.size() && text[i] == point) {
        for (++i; i < text.size() && text[i].isDigit(); ++i, ++fractionLength) {
            mantissa += text[i];
        }
        expect(fractionLength > 0, "a separator without decimals");
        expect(mantissa.back() != QLatin1Char('0'), "a trailing zero in the decimals");
    }
    int textExponent = 0;
    const bool exponentForm = i < text.size();
    if (exponentForm) {
        expect(text[i] == QLatin1Char('E') && i + 4 <= text.size() &&
                   (text[i + 1] == QLatin1Char('+') || text[i + 1] == QLatin1Char('-')),
               "expected E+XX or E-XX after the digits");
        const QString exponentDigits = text.mid(i + 2);
        bool ok = false;
        textExponent = exponentDigits.toInt(&ok);
        expect(ok && exponentDigits.size() >= 2 && exponentDigits.size() <= 3 &&
                   exponentDigits.front().isDigit(),
               "an exponent of two or three digits");
        textExponent = text[i + 1] == QLatin1Char('-') ? -textExponent : textExponent;
        expect(integerLength == 1 && mantissa.front() != QLatin1Char('0'),
               "one non-zero digit before the separator in exponent form");
    }

    // The reference digits and exponent of the value rounded to 15 significant digits.
    const std::string reference = fifteenDigits(value);
    const size_t e = reference.find('e');
    const int exponent = std::atoi(reference.c_str() + e + 1);
    std::string referenceDigits;
    for (size_t k = value < 0 ? 1 : 0; k < e; ++k) {
        if (reference[k] != '.') {
            referenceDigits += reference[k];
        }
    }
    referenceDigits.erase(referenceDigits.find_last_not_of('0') + 1);
    expect(exponentForm == (exponent >= 15 || exponent < -4),
           "exponent form must be used exactly for a rounded exponent of 15 or more or below -4");

    QString significant = mantissa;
    while (significant.startsWith(QLatin1Char('0'))) {
        significant.remove(0, 1);
    }
    expect(significant.size() <= 15, "more than 15 significant digits");
    if (exponentForm) {
        expect(textExponent == exponent, "the exponent differs from the value's");
    } else {
        // Without an exponent, the digits stand at their places: the last integer digit is 10^0.
        const qsizetype leadingZeros = mantissa.size() - significant.size();
        const qsizetype firstPlace = integerLength - 1 - leadingZeros;
        expect(firstPlace == exponent, "the digits stand at the wrong places");
        // A whole number keeps its trailing zeros; they are not significant.
        while (significant.size() > 1 && significant.endsWith(QLatin1Char('0')) &&
               fractionLength == 0) {
            significant.chop(1);
        }
    }
    expect(significant.toStdString() == referenceDigits, "the digits differ from \"%.14e\"");

    // The 15-digit rounding of the few largest doubles lies above the largest double; no reader
    // can take those texts back, so their digits (checked above) are all there is to check.
    if (std::isinf(std::strtod(reference.c_str(), nullptr))) {
        return;
    }
    bool ok = false;
    const double back = locale.toDouble(text, &ok);
    expect(ok, "QLocale::toDouble refuses the text");
    expect(fifteenDigits(back) == reference, "reads back as another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    double value = 0;
    std::memcpy(&value, bytes, sizeof value);
    static const QLocale c = QLocale::c();
    static const QLocale german(QLocale::German);
    check(value, c);
    check(value, german);
    return 0;
}
