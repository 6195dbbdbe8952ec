/*
 * Pins the text conversions of Conv, in both directions: typed text to a 32-bit integer, and
 * numbers to display text, file-name style suffixes and milliseconds. Most tests are tables, where
 * a _data function fills the rows and the function of the same name runs once per row. The integer
 * tables share their columns and one checking helper, which takes the locale to read in. Two tests
 * change the process-wide default locale, so it is saved before the first test and put back after
 * each one. A round trip over random values backs up the hand-written rows for doubles.
 */
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "toolkit/Conversions.h"
#include "toolkit/RaisedError.h"

namespace {

// The value rounded to 15 significant digits, in a form that does not depend on any locale.
QByteArray fifteenDigits(double value) {
    // The longest result, such as -1.79769313486232e+308, takes 22 characters, so 40 leave room.
    char buffer[40];
    // Scientific form has one digit before the point, so a precision of 14 gives 15 in all.
    // to_chars writes no terminating zero, which is why the length comes from r.ptr.
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    return QByteArray(buffer, r.ptr - buffer);
}

// Counts digits from the first non-zero one up to the exponent: "0.00012345" gives 5, "1.5E+20"
// gives 2. Zeros after that first digit count too, so "100" gives 3, and a plain "0" gives 0.
int significantDigits(const QString& text) {
    int count = 0;
    bool started = false;
    for (const QChar c : text) {
        // The exponent's digits say nothing about precision and must not be counted.
        if (c == QLatin1Char('E')) {
            break;
        }
        if (c.isDigit()) {
            // Leading zeros only place the point. Once a non-zero digit has been seen, started
            // stays true and later zeros count.
            started = started || c != QLatin1Char('0');
            count += started ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

class TestConversions : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();

    void toInt32_data();
    void toInt32();
    void toInt32German_data();
    void toInt32German();
    void toInt32LongTexts_data();
    void toInt32LongTexts();
    void toInt32UsesDefaultLocale();

    void decimalText_data();
    void decimalText();

    void doubleToText_data();
    void doubleToText();
    void doubleToTextRoundTrip_data();
    void doubleToTextRoundTrip();

    void formatMilliseconds_data();
    void formatMilliseconds();
    void formatsIgnoreDefaultLocale();

    void formatUnderscore_data();
    void formatUnderscore();

  private:
    void addInt32Columns();
    void checkInt32(const QLocale& locale);

    // The default locale as it was before any test ran; cleanup() goes back to it.
    QLocale originalDefault_;
};

void TestConversions::initTestCase() {
    originalDefault_ = QLocale();
}

// QtTest calls this after every test function and every row, also when a check failed. Without it
// a German default would leak into the tests that follow.
void TestConversions::cleanup() {
    QLocale::setDefault(originalDefault_);
}

// The three integer tables must have these columns in this order, because checkInt32() fetches
// them by name and type. In rows with valid set to false, expected is only a filler.
void TestConversions::addInt32Columns() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");
}

// Every failure must be the conversion error, naming the text the operator typed.
void TestConversions::checkInt32(const QLocale& locale) {
    // QFETCH reads the row of the test function now running, so it works from this helper as well.
    // A failed check returns only from the helper, so each caller has the call as its last
    // statement.
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);

    if (valid) {
        QCOMPARE(Conv::toInt32(text, locale), expected);
        return;
    }
    try {
        const qint32 got = Conv::toInt32(text, locale);
        // Reached only when nothing was thrown; the wrongly accepted value goes into the report.
        // An exception of another type is not caught below, so it cannot pass for a proper
        // rejection.
        QFAIL(qPrintable(QStringLiteral("converted to %1 instead of failing").arg(got)));
    } catch (const ConversionError& e) {
        QCOMPARE(e.number(), ConversionError::kNumber);
        QVERIFY(!e.description().isEmpty());
        // The quotes are part of the search, so the text must appear whole and as typed, blanks
        // included. For an empty input the description must hold a pair of quotes with nothing
        // between.
        QVERIFY2(e.description().contains(QLatin1Char('"') + text + QLatin1Char('"')),
                 qPrintable(e.description()));
    }
}

// Rows for the C locale. The two lambdas keep accepted and rejected texts apart, and rejected ones
// get 0 as the unused expected value.
void TestConversions::toInt32_data() {
    addInt32Columns();
    auto ok = [](const char* tag, const QString& text, int v) {
        QTest::newRow(tag) << text << true << v;
    };
    auto bad = [](const char* tag, const QString& text) {
        QTest::newRow(tag) << text << false << 0;
    };

    ok("zero", QStringLiteral("0"), 0);
    ok("plain", QStringLiteral("7"), 7);
    ok("blanks around", QStringLiteral(" 7 "), 7);
    ok("tabs around", QStringLiteral("\t42\t "), 42);
    ok("ideographic blanks around", QStringLiteral("\u30007\u3000"), 7);
    ok("plus sign", QStringLiteral("+5"), 5);
    ok("minus sign", QStringLiteral("-12"), -12);
    ok("minus zero", QStringLiteral("-0"), 0);
    // More digits than a 64-bit number can have, yet the value is 7: a limit on length alone would
    // reject it.
    ok("leading zeros", QStringLiteral("0000000000000000000007"), 7);

    // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Anything off the half
    // goes to the nearer integer, whatever the sign.
    ok("2.5 to even 2", QStringLiteral("2.5"), 2);
    ok("3.5 to even 4", QStringLiteral("3.5"), 4);
    ok("-2.5 to even -2", QStringLiteral("-2.5"), -2);
    ok("-3.5 to even -4", QStringLiteral("-3.5"), -4);
    ok("0.5 to even 0", QStringLiteral("0.5"), 0);
    ok("-0.5 to even 0", QStringLiteral("-0.5"), 0);
    ok("1.5 to even 2", QStringLiteral("1.5"), 2);
    ok("33.3 down", QStringLiteral("33.3"), 33);
    ok("33.5 up", QStringLiteral("33.5"), 34);
    ok("34.5 down", QStringLiteral("34.5"), 34);
    ok("33.51 up", QStringLiteral("33.51"), 34);
    // As doubles, this text and the next would both become exactly 2.5 and round to 2. The results
    // 2 and 3 need the decimal digits themselves to be compared with the half.
    ok("just below half", QStringLiteral("2.4999999999999999999999"), 2);
    ok("just above half", QStringLiteral("2.5000000000000000000001"), 3);
    ok("far digit above half", QStringLiteral("0.5000000000000000000001"), 1);
    ok("half with trailing zeros", QStringLiteral("2.50000000000000000000"), 2);
    ok("fraction only", QStringLiteral(".5"), 0);
    ok("fraction only above half", QStringLiteral(".51"), 1);
    ok("signed fraction only", QStringLiteral("-.7"), -1);
    ok("trailing point", QStringLiteral("5."), 5);

    ok("exponent", QStringLiteral("1e3"), 1000);
    ok("upper-case exponent", QStringLiteral("1E3"), 1000);
    ok("exponent with plus", QStringLiteral("1e+2"), 100);
    ok("fraction with exponent", QStringLiteral("2.5e1"), 25);
    ok("negative exponent rounds down", QStringLiteral("1e-1"), 0);
    ok("negative exponent half to even", QStringLiteral("25e-1"), 2);
    ok("negative exponent half to odd neighbour", QStringLiteral("15e-1"), 2);
    // The exponent moves the one non-zero digit from far behind the point into the units place.
    // Digits dropped before the exponent is applied would turn this into 0.
    ok("exponent shifts past leading zeros",
       QStringLiteral("0.0000000000000000000000000000000000000000000005e46"), 5);
    // Eleven digits as written, but 2147483647 after scaling, so the range can be judged only once
    // the exponent has been applied.
    ok("exponent brings 11 digits in range", QStringLiteral("21474836470e-1"), 2147483647);
    // Zero stays zero under any exponent. These exponents also run past 32 bits, and below past 64
    // bits, so reading them must not overflow or cause a rejection.
    ok("zero with huge exponent", QStringLiteral("0e99999999999"), 0);
    ok("zero with exponent 999999999", QStringLiteral("0e999999999"), 0);
    ok("zeros with huge exponent", QStringLiteral("000.000e999999999999999999999999"), 0);
    // A huge negative exponent leaves a value far below one half, which rounds to 0 and is no
    // error. The same size with a positive sign is rejected further down.
    ok("huge negative exponent", QStringLiteral("1e-99999999999"), 0);
    ok("saturated negative exponent", QStringLiteral("9e-999999999999999999999999999"), 0);
    ok("1e9", QStringLiteral("1e9"), 1000000000);

    // The limits apply to the rounded value. 2147483647.4 comes down to the largest integer and
    // passes, and -2147483648.5 is a tie whose even neighbour is the smallest integer, so it
    // passes too.
    ok("largest", QStringLiteral("2147483647"), 2147483647);
    ok("below largest", QStringLiteral("2147483646"), 2147483646);
    ok("largest plus 0.4", QStringLiteral("2147483647.4"), 2147483647);
    ok("below largest plus half to even", QStringLiteral("2147483646.5"), 2147483646);
    ok("smallest", QStringLiteral("-2147483648"), std::numeric_limits<qint32>::min());
    ok("above smallest", QStringLiteral("-2147483647"), -2147483647);
    ok("smallest minus half to even", QStringLiteral("-2147483648.5"),
       std::numeric_limits<qint32>::min());
    ok("above smallest minus half", QStringLiteral("-2147483647.5"),
       std::numeric_limits<qint32>::min());

    // Full-width forms, as Japanese input methods produce them, count as their ASCII counterparts
    // for digits, signs, point and exponent.
    ok("full-width digits", QStringLiteral("１０"), 10);
    ok("full-width minus", QStringLiteral("－１２"), -12);
    ok("full-width plus", QStringLiteral("＋３"), 3);
    ok("full-width point", QStringLiteral("２．５"), 2);
    ok("full-width exponent", QStringLiteral("１ｅ３"), 1000);
    ok("full-width upper-case exponent", QStringLiteral("１Ｅ－１"), 0);
    // Both widths may be mixed in one text: this reads as 12.50, a tie that goes to the even 12.
    ok("mixed widths", QStringLiteral("\u3000１2．5０ "), 12);

    bad("empty", QString());
    bad("blank", QStringLiteral(" "));
    bad("blanks only", QStringLiteral("\t \u3000"));
    bad("letters", QStringLiteral("abc"));
    bad("trailing letter", QStringLiteral("12a"));
    // Grouping is rejected, not skipped: "1,000" must become neither 1000 nor 1.
    bad("grouping comma", QStringLiteral("1,000"));
    bad("grouping blank", QStringLiteral("1 000"));
    bad("decimal comma in C", QStringLiteral("1,5"));
    bad("full-width comma in C", QStringLiteral("１，５"));
    bad("hex", QStringLiteral("0x10"));
    bad("exponent without digits", QStringLiteral("1e"));
    bad("exponent sign without digits", QStringLiteral("1e+"));
    bad("exponent without mantissa", QStringLiteral("e5"));
    bad("point with exponent only", QStringLiteral(".e5"));
    bad("fractional exponent", QStringLiteral("1e3.5"));
    bad("point only", QStringLiteral("."));
    bad("minus only", QStringLiteral("-"));
    bad("plus only", QStringLiteral("+"));
    bad("double minus", QStringLiteral("--1"));
    bad("plus minus", QStringLiteral("+-1"));
    // Blanks are accepted around the number only, never inside it.
    bad("blank after sign", QStringLiteral("- 1"));
    bad("trailing sign", QStringLiteral("1-"));
    bad("two points", QStringLiteral("1..5"));
    bad("second point", QStringLiteral("1.5."));
    bad("nan", QStringLiteral("nan"));
    bad("inf", QStringLiteral("inf"));
    bad("Infinity", QStringLiteral("Infinity"));
    // An Arabic-Indic digit three. Unicode classes it as a digit, so a test with QChar::isDigit()
    // alone would let it in.
    bad("other script digit", QStringLiteral("\u0663"));

    bad("11 digits", QStringLiteral("99999999999"));
    bad("10 digits above range", QStringLiteral("9999999999"));
    // This is 2 to the power of 32, whose low 32 bits are all zero. An accumulator that wrapped
    // would return 0 in place of failing.
    bad("wraps to zero in 32 bits", QStringLiteral("4294967296"));
    bad("exponent out of range", QStringLiteral("1e10"));
    bad("fraction with exponent out of range", QStringLiteral("0.1e11"));
    bad("largest plus one", QStringLiteral("2147483648"));
    bad("smallest minus one", QStringLiteral("-2147483649"));
    // The tie lies between 2147483647 and 2147483648. The even one is the upper, which is out of
    // range, so this fails while the same half at the negative end passes.
    bad("largest plus half to even", QStringLiteral("2147483647.5"));
    bad("smallest minus above half", QStringLiteral("-2147483648.51"));
    bad("huge exponent", QStringLiteral("1e999999999999"));
    bad("saturated exponent", QStringLiteral("1e99999999999999999999999999999"));
}

void TestConversions::toInt32() {
    checkInt32(QLocale::c());
}

// With a German locale the comma is the decimal sign, in both widths, and the rounding stays the
// same: "2,5" gives 2 and "3,5" gives 4.
void TestConversions::toInt32German_data() {
    addInt32Columns();
    QTest::newRow("decimal comma half to even") << QStringLiteral("2,5") << true << 2;
    QTest::newRow("decimal comma up") << QStringLiteral("3,5") << true << 4;
    QTest::newRow("full-width comma") << QStringLiteral("１，５") << true << 2;
    QTest::newRow("signed with exponent") << QStringLiteral(" -7,5e1 ") << true << -75;
    QTest::newRow("exponent") << QStringLiteral("1e3") << true << 1000;
    QTest::newRow("trailing comma") << QStringLiteral("5,") << true << 5;
    // The point groups thousands in German and is rejected like any grouping, so "1.000" gives
    // neither 1000 nor 1.
    QTest::newRow("point") << QStringLiteral("2.5") << false << 0;
    QTest::newRow("full-width point") << QStringLiteral("２．５") << false << 0;
    QTest::newRow("grouping point") << QStringLiteral("1.000") << false << 0;
    QTest::newRow("out of range") << QStringLiteral("2147483647,5") << false << 0;
}

void TestConversions::toInt32German() {
    checkInt32(QLocale(QLocale::German));
}

// Long texts must neither lose digits far from the point nor take more than one pass.
void TestConversions::toInt32LongTexts_data() {
    addInt32Columns();
    const QString zeros(1'000'000, QLatin1Char('0'));
    QTest::newRow("million leading zeros") << zeros + QStringLiteral("42") << true << 42;
    // Without the last digit this is a tie that goes to 2; the 1 behind a million zeros lifts it
    // above the half, to 3.
    QTest::newRow("half decided a million digits on")
        << QStringLiteral("2.5") + zeros + QStringLiteral("1") << true << 3;
    QTest::newRow("million-digit number") << QStringLiteral("1") + zeros << false << 0;
    // The digits stand for 10 to the power of 1000000, and the exponent takes 999999 away, which
    // leaves 10. Giving up at the first sign of overflow would lose it.
    QTest::newRow("million digits scaled back")
        << QStringLiteral("1") + zeros + QStringLiteral("e-999999") << true << 10;
    QTest::newRow("tiny after a million zeros")
        << QStringLiteral("0.") + zeros + QStringLiteral("9") << true << 0;
}

void TestConversions::toInt32LongTexts() {
    checkInt32(QLocale::c());
}

void TestConversions::toInt32UsesDefaultLocale() {
    // The calls below pass no locale, so they read by the default set here: the comma is accepted
    // and the point refused. cleanup() restores the default.
    QLocale::setDefault(QLocale(QLocale::German));
    QCOMPARE(Conv::toInt32(QStringLiteral("2,5")), 2);
    QVERIFY_THROWS_EXCEPTION(ConversionError, Conv::toInt32(QStringLiteral("2.5")));
}

void TestConversions::decimalText_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative") << qint64(-12) << QStringLiteral("-12");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
    QTest::newRow("32-bit largest") << qint64(2147483647) << QStringLiteral("2147483647");
    QTest::newRow("32-bit smallest") << qint64(-2147483648LL) << QStringLiteral("-2147483648");
    // The magnitude of this value has no positive qint64, so code that negated first and then
    // wrote the digits would overflow.
    QTest::newRow("64-bit smallest")
        << std::numeric_limits<qint64>::min() << QStringLiteral("-9223372036854775808");
}

void TestConversions::decimalText() {
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    QCOMPARE(Conv::decimalText(value), expected);
}

// The rows fix the notation: at most 15 significant digits, trailing zeros dropped, plain decimals
// from 0.0001 to below 1E+15, and otherwise an exponent with its sign and at least two digits. The
// locale changes only the decimal sign.
void TestConversions::doubleToText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    const QLocale c = QLocale::c();
    const QLocale de(QLocale::German);
    const double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("whole") << 100.0 << c << QStringLiteral("100");
    QTest::newRow("half") << 33.5 << c << QStringLiteral("33.5");
    QTest::newRow("binary near 33.3") << 33.3 << c << QStringLiteral("33.3");
    // The sum is stored as about 0.30000000000000004; rounding to 15 digits removes the binary
    // remainder.
    QTest::newRow("0.1+0.2") << 0.1 + 0.2 << c << QStringLiteral("0.3");
    QTest::newRow("one third") << 1.0 / 3 << c << QStringLiteral("0.333333333333333");
    QTest::newRow("two thirds rounds up") << 2.0 / 3 << c << QStringLiteral("0.666666666666667");
    QTest::newRow("negative whole") << -12.0 << c << QStringLiteral("-12");
    QTest::newRow("zero") << 0.0 << c << QStringLiteral("0");
    // The sign of a negative zero is not shown.
    QTest::newRow("negative zero") << -0.0 << c << QStringLiteral("0");
    QTest::newRow("15 digits whole") << 123456789012345.0 << c << QStringLiteral("123456789012345");
    QTest::newRow("largest fixed") << 999999999999999.0 << c << QStringLiteral("999999999999999");
    // Fifteen digits cannot hold the last .9, so the value rounds up to 1E+15 and changes
    // notation. The choice between the two forms therefore depends on the rounded value, not on
    // the stored one.
    QTest::newRow("rounding reaches 1E+15") << 999999999999999.9 << c << QStringLiteral("1E+15");
    QTest::newRow("1E+15") << 1e15 << c << QStringLiteral("1E+15");
    QTest::newRow("16 digits") << 1234567890123456.0 << c << QStringLiteral("1.23456789012346E+15");
    QTest::newRow("1.5E+20") << 1.5e20 << c << QStringLiteral("1.5E+20");
    QTest::newRow("1E+100") << 1e100 << c << QStringLiteral("1E+100");
    // The rounded text is slightly above the largest double and would overflow when read back, so
    // this value can be checked by its text only.
    QTest::newRow("largest double")
        << std::numeric_limits<double>::max() << c << QStringLiteral("1.79769313486232E+308");
    QTest::newRow("smallest fixed") << 0.0001 << c << QStringLiteral("0.0001");
    QTest::newRow("small fixed with digits") << 0.00012345 << c << QStringLiteral("0.00012345");
    // The same carry at the lower limit: sixteen digits round up to 0.0001, which is written
    // plainly. The next row already fits in 15 digits, so it stays below the limit and keeps its
    // exponent.
    QTest::newRow("rounding reaches 0.0001")
        << 9.999999999999999e-5 << c << QStringLiteral("0.0001");
    QTest::newRow("just below 0.0001")
        << 9.99999999999996e-5 << c << QStringLiteral("9.99999999999996E-05");
    QTest::newRow("1E-05") << 0.00001 << c << QStringLiteral("1E-05");
    QTest::newRow("negative small") << -2.5e-7 << c << QStringLiteral("-2.5E-07");
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << c
                                        << QStringLiteral("4.94065645841247E-324");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << c << QStringLiteral("NaN");
    QTest::newRow("Infinity") << inf << c << QStringLiteral("Infinity");
    QTest::newRow("-Infinity") << -inf << c << QStringLiteral("-Infinity");

    QTest::newRow("German whole") << 100.0 << de << QStringLiteral("100");
    QTest::newRow("German half") << 33.5 << de << QStringLiteral("33,5");
    QTest::newRow("German small fixed") << 0.0001 << de << QStringLiteral("0,0001");
    QTest::newRow("German exponent") << 1.5e20 << de << QStringLiteral("1,5E+20");
    QTest::newRow("German negative small") << -2.5e-7 << de << QStringLiteral("-2,5E-07");
    // German would normally group this as 1.234.567,25. toInt32() refuses grouping, so grouped
    // output could not be typed back in.
    QTest::newRow("German no grouping") << 1234567.25 << de << QStringLiteral("1234567,25");
}

void TestConversions::doubleToText() {
    QFETCH(double, value);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(Conv::doubleToText(value, locale), expected);
}

void TestConversions::doubleToTextRoundTrip_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("German") << QLocale(QLocale::German);
}

// Random bit patterns cover every magnitude; values with few decimals are what a device reports.
void TestConversions::doubleToTextRoundTrip() {
    QFETCH(QLocale, locale);
    // A fixed seed gives the same values in every run, so a failing one can be reproduced.
    QRandomGenerator random(20240611);
    QList<double> values;
    while (values.size() < 3000) {
        const double v = std::bit_cast<double>(random.generate64());
        // Leaves out NaN and the infinities, which have no digits to compare, and zero and
        // subnormals. Subnormals hold fewer significant bits, so 15 digits need not survive in
        // them.
        if (std::isnormal(v)) {
            values << v;
        }
    }
    for (int i = 0; i < 1000; ++i) {
        // Whole hundredths from 0 to 9999.99: 123456 becomes 1234.56.
        values << double(random.bounded(1'000'000)) / 100.0;
    }

    for (const double v : values) {
        const QString text = Conv::doubleToText(v, locale);
        QVERIFY2(significantDigits(text) <= 15, qPrintable(text));
        bool ok = false;
        const double back = locale.toDouble(text, &ok);
        QVERIFY2(ok, qPrintable(text));
        // Digits past the fifteenth are gone from the text, so back may differ from v in its last
        // bits. A double keeps any 15-digit decimal within its normal range, so both must agree
        // when rounded to 15 digits.
        QCOMPARE(fifteenDigits(back), fifteenDigits(v));
        // from_chars knows only the point as decimal sign, so this second reading is limited to
        // the C locale. It must use up the whole text and arrive at the same double as Qt.
        if (locale == QLocale::c()) {
            const QByteArray bytes = text.toLatin1();
            double parsed = 0;
            const auto r = std::from_chars(bytes.cbegin(), bytes.cend(), parsed);
            QVERIFY2(r.ec == std::errc() && r.ptr == bytes.cend(), bytes.constData());
            QCOMPARE(parsed, back);
        }
    }
}

// Two decimals, rounded from the stored binary value rather than from the decimal as written in
// the source.
void TestConversions::formatMilliseconds_data() {
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one decimal") << 12.3 << QStringLiteral("12.30ms");
    QTest::newRow("whole") << 5.0 << QStringLiteral("5.00ms");
    QTest::newRow("no grouping") << 1234.5 << QStringLiteral("1234.50ms");
    QTest::newRow("million") << 1e6 << QStringLiteral("1000000.00ms");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0.00ms");
    QTest::newRow("below half a hundredth") << 0.004 << QStringLiteral("0.00ms");
    // The nearest double to 0.005 lies slightly above it and rounds up, while those for 0.015 and
    // 1.005 lie slightly below and round down.
    QTest::newRow("0.005 is just above") << 0.005 << QStringLiteral("0.01ms");
    QTest::newRow("0.015 is just below") << 0.015 << QStringLiteral("0.01ms");
    QTest::newRow("1.005 is just below") << 1.005 << QStringLiteral("1.00ms");
    // 0.125 and 0.375 are exact in binary, so these are true ties and go to the even last digit:
    // 0.12 and 0.38.
    QTest::newRow("exact tie to even down") << 0.125 << QStringLiteral("0.12ms");
    QTest::newRow("exact tie to even up") << 0.375 << QStringLiteral("0.38ms");
    QTest::newRow("carry into integer") << 9.999 << QStringLiteral("10.00ms");
    QTest::newRow("negative") << -1.5 << QStringLiteral("-1.50ms");
    // Rounds to zero and must then lose its minus sign, so that "-0.00ms" is never shown.
    QTest::newRow("tiny negative") << -0.001 << QStringLiteral("0.00ms");
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("0.00ms");
}

void TestConversions::formatMilliseconds() {
    QFETCH(double, ms);
    QFETCH(QString, expected);
    QCOMPARE(Conv::formatMilliseconds(ms), expected);
}

void TestConversions::formatsIgnoreDefaultLocale() {
    // German would bring a decimal comma and grouping points into the first three results if they
    // followed the default locale. Only doubleToText(), called without a locale, is meant to
    // follow it, as the last check shows.
    QLocale::setDefault(QLocale(QLocale::German));
    QCOMPARE(Conv::formatMilliseconds(1234.5), QStringLiteral("1234.50ms"));
    QCOMPARE(Conv::decimalText(-1234567), QStringLiteral("-1234567"));
    QCOMPARE(Conv::formatUnderscore0000(12345), QStringLiteral("_12345"));
    QCOMPARE(Conv::doubleToText(33.5), QStringLiteral("33,5"));
}

// Two and four are minimum widths: shorter numbers are padded with zeros, longer ones are written
// in full.
void TestConversions::formatUnderscore_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("twoDigits");
    QTest::addColumn<QString>("fourDigits");
    QTest::newRow("zero") << 0 << QStringLiteral("_00") << QStringLiteral("_0000");
    QTest::newRow("one digit") << 3 << QStringLiteral("_03") << QStringLiteral("_0003");
    QTest::newRow("two digits") << 10 << QStringLiteral("_10") << QStringLiteral("_0010");
    QTest::newRow("three digits") << 123 << QStringLiteral("_123") << QStringLiteral("_0123");
    QTest::newRow("four digits") << 9999 << QStringLiteral("_9999") << QStringLiteral("_9999");
    QTest::newRow("five digits") << 10000 << QStringLiteral("_10000") << QStringLiteral("_10000");
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << QStringLiteral("_2147483647")
                             << QStringLiteral("_2147483647");
    // The minus sign comes after the underscore and does not count towards the width, so -3 has
    // two digits, "_-03", not "_-3".
    QTest::newRow("negative one digit") << -3 << QStringLiteral("_-03") << QStringLiteral("_-0003");
    QTest::newRow("negative -5") << -5 << QStringLiteral("_-05") << QStringLiteral("_-0005");
    QTest::newRow("negative three digits")
        << -123 << QStringLiteral("_-123") << QStringLiteral("_-0123");
    QTest::newRow("smallest") << std::numeric_limits<qint32>::min()
                              << QStringLiteral("_-2147483648") << QStringLiteral("_-2147483648");
}

void TestConversions::formatUnderscore() {
    QFETCH(int, value);
    QFETCH(QString, twoDigits);
    QFETCH(QString, fourDigits);
    QCOMPARE(Conv::formatUnderscore00(value), twoDigits);
    QCOMPARE(Conv::formatUnderscore0000(value), fourDigits);
}

// These conversions need no window system, so the test runs under a QCoreApplication. The class is
// declared in this .cpp, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
