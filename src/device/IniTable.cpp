/*
 * Matches the entries of a parsed document against a table of rules and converts each value to the
 * type its rule asks for. bind walks sections and entries in file order, finds the rule, lets a
 * short-lived Converter do the conversion and passes the rule's index with the result to assign.
 * An unknown section, an unknown key or a bad value throws through the document with the entry's
 * line. Entries before the bad one have been assigned by then, and keys absent from the file cause
 * no call.
 */
#include "device/IniTable.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

using Bytes = QByteArrayView;

// Converts one value for one rule. It holds references and views to its arguments, so it is meant
// to live no longer than the call that makes it.
class Converter {
  public:
    Converter(const IniRule& rule, Bytes key, Bytes value, const IniDocument& document, int line)
        : rule_(rule), key_(key), value_(value), document_(document), line_(line) {}

    IniValue convert() const;

  private:
    [[noreturn]] void fail(const QString& what) const { document_.fail(line_, what); }
    QString key() const { return Ini::visible(key_); }

    qint32 integer(qint64 low, qint64 high) const;
    double number() const;
    qint32 errorCode() const;
    int choice() const;
    QString text() const;
    QString name() const;

    const IniRule& rule_;
    Bytes key_;
    Bytes value_;
    const IniDocument& document_;
    int line_;
};

IniValue Converter::convert() const {
    IniValue result;
    if (rule_.prefix) {
        // The rest of the key keeps the file's spelling: with the prefix "set." the key "Set.Gain"
        // gives "Gain". The key must already have matched the rule, or the slice could run past
        // its end.
        result.suffix = Ini::decoded(key_.sliced(qstrlen(rule_.key)));
    }
    switch (rule_.type) {
        case IniType::Integer:
            for (std::size_t i = 0; i < rule_.choices.size(); ++i) {
                if (Ini::sameName(value_, rule_.choices[i])) {
                    // A word allowed in place of a number is returned as a negative index: the
                    // first is -1, the second -2. The two stay distinguishable as long as the
                    // rule's numbers do not go below 0.
                    result.integer = -1 - qint64(i);
                    return result;
                }
            }
            result.integer = integer(qint64(rule_.low), qint64(rule_.high));
            break;
        case IniType::Number:
            result.number = number();
            break;
        case IniType::ErrorCode:
            result.integer = errorCode();
            break;
        case IniType::Choice:
            result.integer = choice();
            break;
        case IniType::Text:
            result.text = text();
            break;
        case IniType::Name:
            result.text = name();
            break;
    }
    return result;
}

qint32 Converter::integer(qint64 low, qint64 high) const {
    // Ends in fail, which throws, so the code after a call to it does not run.
    const auto wrong = [&] {
        fail(QStringLiteral("%1 must be a whole number from %2 to %3, not %4")
                 .arg(key())
                 .arg(low)
                 .arg(high)
                 .arg(Ini::quoted(value_)));
    };
    Bytes digits = value_;
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty()) {
        wrong();
    }
    qint64 result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            wrong();
        }
        // Checked before each multiplication, so the result stays near 10^13 at most and cannot
        // overflow 64 bits however many digits follow. Leading zeros are fine.
        if (result > (qint64(1) << 40)) {
            wrong();
        }
        result = result * 10 + (c - '0');
    }
    if (negative) {
        result = -result;
    }
    if (result < low || result > high) {
        wrong();
    }
    // Lossless because the range has been checked, provided low and high themselves fit 32 bits.
    return qint32(result);
}

double Converter::number() const {
    const auto wrong = [&] {
        fail(QStringLiteral("%1 must be a number from %2 to %3 (a point for decimals), not %4")
                 .arg(key())
                 .arg(rule_.low)
                 .arg(rule_.high)
                 .arg(Ini::quoted(value_)));
    };
    Bytes body = value_;
    // std::from_chars accepts a minus sign but not a plus.
    if (!body.isEmpty() && body.front() == '+') {
        body = body.sliced(1);
    }
    qsizetype i = 0;
    if (i < body.size() && body[i] == '-') {
        ++i;
    }
    int digits = 0;
    bool point = false;
    // Fixes the shape before the conversion: digits and at most one point. This keeps out "inf"
    // and "nan", which from_chars would accept, as well as exponents and decimal commas; ".5" and
    // "5." pass.
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            wrong();
        }
    }
    if (digits == 0) {
        wrong();
    }
    double result = 0;
    const auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), result, std::chars_format::fixed);
    // The whole text must have been consumed, and a number too large for a double comes back as an
    // error.
    if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(result) ||
        result < rule_.low || result > rule_.high) {
        wrong();
    }
    // Turns a negative zero, as from "-0", into plain 0.
    return result == 0 ? 0.0 : result;
}

// Any 32-bit number in decimal, negative ones included, except 0.
qint32 Converter::errorCode() const {
    const qint32 code =
        integer(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    if (code == 0) {
        fail(QStringLiteral("%1 must be an error code other than 0").arg(key()));
    }
    return code;
}

// The result is the position in the rule's choices, so reordering that list changes what a file's
// word means to the receiver. The list for the message is complete once the loop ends without a
// match.
int Converter::choice() const {
    QStringList known;
    for (std::size_t i = 0; i < rule_.choices.size(); ++i) {
        if (Ini::sameName(value_, rule_.choices[i])) {
            return int(i);
        }
        known << QLatin1String(rule_.choices[i]);
    }
    fail(QStringLiteral("%1 must be one of %2, not %3")
             .arg(key(), known.join(QStringLiteral(", ")), Ini::quoted(value_)));
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Resolves backslash escapes after decoding, so positions count UTF-16 units, not bytes. Other
// characters are copied as they are.
QString Converter::text() const {
    const QString raw = Ini::decoded(value_);
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        if (i + 1 >= raw.size()) {
            fail(QStringLiteral("the text ends in a lone backslash (write \\\\ for one)"));
        }
        const QChar e = raw[++i];
        if (e == QLatin1Char('r')) {
            out.append(QLatin1Char('\r'));
        } else if (e == QLatin1Char('n')) {
            out.append(QLatin1Char('\n'));
        } else if (e == QLatin1Char('t')) {
            out.append(QLatin1Char('\t'));
        } else if (e == QLatin1Char('\\')) {
            out.append(QLatin1Char('\\'));
        } else if (e == QLatin1Char('x')) {
            // i stands on the 'x' here. Missing digits count as invalid ones, so nothing past the
            // end is read.
            const int high = i + 1 < raw.size() ? hexDigit(raw[i + 1]) : -1;
            const int low = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
            if (high < 0 || low < 0) {
                fail(QStringLiteral("\\x needs two hexadecimal digits"));
            }
            // The two digits name a character, not a UTF-8 byte: \x41 is 4 * 16 + 1 = 65, "A", and
            // \xFF becomes U+00FF.
            out.append(QChar(char16_t(high * 16 + low)));
            i += 2;
        } else {
            // A character outside the basic plane takes two units, and both go into the message so
            // that it shows whole.
            fail(QStringLiteral("unknown escape \\%1 (known: \\r \\n \\t \\\\ \\xHH)")
                     .arg(Ini::visible(QStringView(raw).sliced(i, e.isHighSurrogate() ? 2 : 1))));
        }
    }
    return out;
}

// "Gain2" passes, while "2Gain" and an empty value do not. What passes is pure ASCII, so reading
// it as Latin-1 is exact.
QString Converter::name() const {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    bool ok = !value_.isEmpty() && letter(value_.front());
    for (const char c : value_) {
        ok = ok && (letter(c) || (c >= '0' && c <= '9') || c == '_');
    }
    if (!ok) {
        fail(QStringLiteral("%1 must be a GenICam name (letters, digits, _), not %2")
                 .arg(key(), Ini::quoted(value_)));
    }
    return QString::fromLatin1(value_);
}

// A prefix rule wants at least one character after its prefix; the bare prefix does not match and
// ends up as an unknown key.
bool matches(const IniRule& rule, Bytes key) {
    if (!rule.prefix) {
        return Ini::sameName(key, rule.key);
    }
    const qsizetype length = qstrlen(rule.key);
    return Ini::startsWithName(key, rule.key) && !Ini::decoded(key.sliced(length)).isEmpty();
}

}  // namespace

IniValue Ini::convert(const IniRule& rule, QByteArrayView key, QByteArrayView value,
                      const IniDocument& document, int line) {
    return Converter(rule, key, value, document, line).convert();
}

void Ini::bind(const std::vector<IniRule>& rules, const IniDocument& document,
               const std::function<void(qsizetype, const IniValue&)>& assign) {
    // Each section is listed once, in the order of the rules, for the message about an unknown
    // one.
    QStringList known;
    for (const IniRule& rule : rules) {
        if (!known.contains(QLatin1String(rule.section))) {
            known << QLatin1String(rule.section);
        }
    }
    for (const IniSection& section : document.sections()) {
        const char* name = nullptr;
        for (const IniRule& rule : rules) {
            if (sameName(section.name, rule.section)) {
                // Takes the spelling of the first rule for this section; the exact comparison
                // below therefore needs all rules of a section to spell it alike.
                name = rule.section;
                break;
            }
        }
        if (!name) {
            document.fail(section.line,
                          QStringLiteral("unknown section [%1]; known: %2")
                              .arg(visible(section.name), known.join(QStringLiteral(", "))));
        }
        for (const IniEntry& entry : section.entries) {
            qsizetype found = -1;
            // The first matching rule wins, so a rule for an exact key must stand before a prefix
            // rule that also covers it.
            for (std::size_t i = 0; i < rules.size() && found < 0; ++i) {
                if (qstrcmp(rules[i].section, name) == 0 && matches(rules[i], entry.key)) {
                    found = qsizetype(i);
                }
            }
            if (found < 0) {
                document.fail(entry.line, QStringLiteral("unknown key %1 in [%2]")
                                              .arg(quoted(entry.key), QLatin1String(name)));
            }
            assign(found, convert(rules[std::size_t(found)], entry.key, entry.value, document,
                                  entry.line));
        }
    }
}
