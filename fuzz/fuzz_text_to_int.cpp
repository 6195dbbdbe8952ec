// Conv::parseInt32 and Conv::toInt32 against a reference that reads the same grammar its own way:
// the digits are kept as text, trailing zeros move into the exponent, and rounding looks at the
// leftover digits as a string, so no intermediate value can overflow or lose a digit.
//
// Input: the first byte picks the decimal point and the decoding of the rest; the rest is either
// UTF-8 (anything at all) or indexes into an alphabet of the characters the grammar cares about,
// which lets the fuzzer build long numbers, ties and exponents quickly.

#include "toolkit/Conversions.h"
#include "toolkit/RaisedError.h"

#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr char16_t kAlphabet[] = {
    u'0',      u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'5',
    u'6',      u'7',      u'8',      u'9',      u'+',      u'-',      u'.',      u',',
    u'e',      u'E',      u' ',      u'\t',     u'\u3000', u'\uFF10', u'\uFF11', u'\uFF15',
    u'\uFF19', u'\uFF0B', u'\uFF0D', u'\uFF0E', u'\uFF0C', u'\uFF45', u'\uFF25', u'x',
    u'\u00A0', u'\u0663', u'\uFF0F', u'\uFF46', u'/',      u':',      u'\n',     u'\u2212',
};

// The ASCII form of a full-width digit, sign, point, comma or e/E; other characters stay.
char16_t ascii(char16_t c) {
    static const std::u16string kFolded = u"0123456789+-.,eE";
    constexpr char16_t kFullWidthOffset = 0xFEE0;
    if (c >= 0xFF01 && c <= 0xFF5E &&
        kFolded.find(char16_t(c - kFullWidthOffset)) != std::u16string::npos) {
        return char16_t(c - kFullWidthOffset);
    }
    return c;
}

bool blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

bool digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::optional<qint32> reference(const std::u16string& raw, char16_t point) {
    size_t begin = 0;
    size_t end = raw.size();
    while (begin < end && blank(raw[begin])) {
        ++begin;
    }
    while (end > begin && blank(raw[end - 1])) {
        --end;
    }
    std::u16string t;
    for (size_t i = begin; i < end; ++i) {
        t += ascii(raw[i]);
    }

    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    std::string digits;
    long long fractionLength = 0;
    for (; i < t.size() && digit(t[i]); ++i) {
        digits += char(t[i]);
    }
    if (i < t.size() && t[i] == point) {
        for (++i; i < t.size() && digit(t[i]); ++i) {
            digits += char(t[i]);
            ++fractionLength;
        }
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::string exponentDigits;
    bool negativeExponent = false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
            negativeExponent = t[i] == u'-';
            ++i;
        }
        for (; i < t.size() && digit(t[i]); ++i) {
            exponentDigits += char(t[i]);
        }
        if (exponentDigits.empty()) {
            return std::nullopt;
        }
    }
    if (i != t.size()) {
        return std::nullopt;
    }

    // An exponent of more than 15 digits decides alone for any text shorter than 10^15
    // characters: its magnitude is capped there.
    exponentDigits.erase(0, exponentDigits.find_first_not_of('0'));
    long long exponent = exponentDigits.size() > 15
                             ? 1'000'000'000'000'000LL
                             : (exponentDigits.empty() ? 0 : std::stoll(exponentDigits));
    if (negativeExponent) {
        exponent = -exponent;
    }

    // value = digits * 10^scale, with no leading or trailing zero left in digits.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return 0;
    }
    digits.erase(0, first);
    const size_t last = digits.find_last_not_of('0');
    long long scale = exponent - fractionLength + (long long)(digits.size() - 1 - last);
    digits.erase(last + 1);

    const long long integerDigits = (long long)digits.size() + scale;
    if (integerDigits > 10) {
        return std::nullopt;  // at least 10^10
    }
    __int128 magnitude = 0;
    if (scale >= 0) {
        for (const char d : digits) {
            magnitude = magnitude * 10 + (d - '0');
        }
        for (long long k = 0; k < scale; ++k) {
            magnitude *= 10;
        }
    } else if (integerDigits >= 0) {
        for (long long k = 0; k < integerDigits; ++k) {
            magnitude = magnitude * 10 + (digits[size_t(k)] - '0');
        }
        // The rest is the fraction; it ends in a non-zero digit.
        const std::string fraction = digits.substr(size_t(integerDigits));
        const bool aboveHalf = fraction[0] > '5' || (fraction[0] == '5' && fraction.size() > 1);
        const bool half = fraction == "5";
        if (aboveHalf || (half && magnitude % 2 != 0)) {
            magnitude += 1;
        }
    }  // else below 0.1: rounds to 0
    const __int128 value = negative ? -magnitude : magnitude;
    if (value < -__int128(2147483648LL) || value > __int128(2147483647LL)) {
        return std::nullopt;
    }
    return qint32(value);
}

QByteArray shown(const std::optional<qint32>& v) {
    return v ? QByteArray::number(*v) : QByteArray("not a number");
}

[[noreturn]] void mismatch(const char* what, const QString& text, const QString& point,
                           const QByteArray& expected, const QByteArray& got) {
    QByteArray escaped;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('\\')) {
            escaped += char(c.unicode());
        } else {
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
        }
    }
    std::fprintf(stderr, "%s mismatch for \"%s\" (point \"%s\"): expected %s, got %s\n", what,
                 escaped.constData(), point.toUtf8().constData(), expected.constData(),
                 got.constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const QLocale c = QLocale::c();
    static const QLocale german(QLocale::German);
    const std::uint8_t mode = data[0];
    ++data;
    --size;

    // '.', ',' or none (which means '.').
    const int pointChoice = mode % 3;
    const QString point = pointChoice == 0   ? QStringLiteral(".")
                          : pointChoice == 1 ? QStringLiteral(",")
                                             : QString();
    QString text;
    if (mode & 0x80) {
        for (std::size_t k = 0; k < size; ++k) {
            text += QChar(kAlphabet[data[k] % std::size(kAlphabet)]);
        }
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    }

    const std::optional<qint32> expected =
        reference(text.toStdU16String(), pointChoice == 1 ? u',' : u'.');
    const std::optional<qint32> got = Conv::parseInt32(text, point);
    if (got != expected) {
        mismatch("parseInt32", text, point, shown(expected), shown(got));
    }

    // toInt32 gives the same value through the locale's decimal point, or the conversion error
    // naming the text.
    if (pointChoice != 2) {
        const QLocale& locale = pointChoice == 0 ? c : german;
        std::optional<qint32> converted;
        try {
            converted = Conv::toInt32(text, locale);
        } catch (const ConversionError& error) {
            if (error.number() != ConversionError::kNumber || !error.description().contains(text)) {
                mismatch("toInt32 error", text, point, "the conversion error naming the text",
                         error.description().toUtf8());
            }
        }
        if (converted != expected) {
            mismatch("toInt32", text, point, shown(expected), shown(converted));
        }
    }
    return 0;
}
