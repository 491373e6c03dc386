/*
 * Checks a decimal amount held as a 64-bit count of ten-thousandths, so 12.3456 has the raw value
 * 123456. Tables run text through parsing, arithmetic and formatting, and compare raw values or
 * text instead of doubles. The rule tested throughout is that an exact half goes to the even
 * neighbour, whichever way a value enters or leaves the type.
 */
#include "runtime/currency.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct ParseCase {
    const char *text;
    qint64 raw;
    bool ok;
};

// 1.00005 is 10000.5 units and goes down to 10000, while 1.00015 is 10001.5 and goes up to 10002.
// Rows that fail expect a raw value of 0. The ideographic space is a literal of its own because
// the digit 2 would otherwise join its last hex escape.
const ParseCase kParses[] = {
    {"12.3456", 123456, true},  {"0", 0, true},           {"-0.0001", -1, true},
    {"1.00005", 10000, true},   {"1.00015", 10002, true},  {"1.000150001", 10002, true},
    {"-2.00025", -20002, true}, {"  7.5 ", 75000, true},   {"+3", 30000, true},
    {"1e2", 1000000, true},     {"", 0, false},            {"abc", 0, false},
    {"1,5", 0, false},          {"922337203685477.5807", Q_INT64_C(9223372036854775807), true},
    // Blanks at either end of every kind QString::trimmed cuts, none inside; exponents with signs.
    {"\t8\n", 80000, true},     {"\r\n-1.5\v\f", -15000, true}, {"\xe3\x80\x80" "2\xc2\xa0", 20000, true},
    {"1 2", 0, false},          {"   ", 0, false},         {"2.5e-1", 2500, true},
    {"2.5E+1", 250000, true},   {"1e", 0, false},          {" 3e 1", 300000, true},
};

TEST(Currency, ParsesDecimalTextRoundingHalvesToEven)
{
    for (const ParseCase &c : kParses) {
        Currency value;
        EXPECT_EQ(Currency::TryParse(QString::fromUtf8(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value.Raw(), c.raw) << c.text;
    }
}

struct ArithmeticCase {
    const char *a;
    const char *op;
    const char *b;
    const char *result;
};

// Division by zero is expected to give 0, not an error.
const ArithmeticCase kArithmetic[] = {
    {"0.0001", "*", "0.5", "0"},          // 0.00005 → tie → even (0)
    {"0.0003", "*", "0.5", "0.0002"},     // 0.00015 → tie → even (0.0002)
    {"0.0005", "*", "0.5", "0.0002"},     // 0.00025 → 0.0002
    {"1.1111", "*", "1.1111", "1.2345"},  // 1.23454321
    {"-0.0003", "*", "0.5", "-0.0002"},
    {"1", "/", "3", "0.3333"},
    {"2", "/", "3", "0.6667"},
    {"0.0001", "/", "2", "0"},
    {"0.0003", "/", "2", "0.0002"},
    {"10.5", "+", "0.25", "10.75"},
    {"10.5", "-", "11", "-0.5"},
    {"5", "/", "0", "0"},
};

TEST(Currency, ProductsAndQuotientsRoundToFourDecimalsHalvesToEven)
{
    for (const ArithmeticCase &c : kArithmetic) {
        const Currency a = Currency::Parse(QString::fromUtf8(c.a));
        const Currency b = Currency::Parse(QString::fromUtf8(c.b));
        Currency r;
        switch (c.op[0]) {
        case '*': r = a * b; break;
        case '/': r = a / b; break;
        case '+': r = a + b; break;
        case '-': r = a - b; break;
        }
        EXPECT_EQ(r.ToString().toStdString(), c.result) << c.a << c.op << c.b;
    }
}

TEST(Currency, FormatsWithPointWhateverTheLocale)
{
    // German writes a decimal comma, so a formatter that followed the default locale would fail
    // here. The default is process-wide and is set to the C locale at the end for the tests that
    // run later.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(Currency::Parse("1234.5").ToString(), "1234.5");
    EXPECT_EQ(Currency::Parse("1234.5").ToString(2), "1234.50");
    // Fewer decimals round by the same rule: 0.125 lies between 0.12 and 0.13 and takes the even
    // 0.12, while 0.135 takes 0.14.
    EXPECT_EQ(Currency::Parse("0.125").ToString(2), "0.12");
    EXPECT_EQ(Currency::Parse("0.135").ToString(2), "0.14");
    EXPECT_EQ(Currency::Parse("-0.0001").ToString(), "-0.0001");
    // Half a unit already rounds to 0 while parsing, and zero is written without a minus sign.
    EXPECT_EQ(Currency::Parse("-0.00005").ToString(), "0");
    EXPECT_EQ(Currency::Parse("99").ToString(4), "99.0000");
    // Every scale, both signs and the ends of the range.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0.0000"}, {1, "0.0001"}, {-1, "-0.0001"}, {123456789, "12345.6789"}, {-100000, "-10.0000"},
        {std::numeric_limits<qint64>::max(), "922337203685477.5807"},
        {std::numeric_limits<qint64>::min(), "-922337203685477.5808"}};
    // The smallest value has no positive counterpart in 64 bits, so its digits cannot be obtained
    // by simply negating it.
    for (const auto &[raw, text] : cases)
        EXPECT_EQ(Currency::FromRaw(raw).ToString(4), text) << raw;
    // This is -0.5, which rounds to 0 and loses its sign; the next, -1.5, goes to -2.
    EXPECT_EQ(Currency::FromRaw(-5000).ToString(0), "0");
    EXPECT_EQ(Currency::FromRaw(-15000).ToString(0), "-2");
    EXPECT_EQ(Currency::FromRaw(123456789).ToString(1), "12345.7");
    EXPECT_EQ(Currency::FromRaw(-123456789).ToString(3), "-12345.679");
    QLocale::setDefault(QLocale::c());
}

TEST(Currency, FromDoubleRoundsTheDecimalValue)
{
    EXPECT_EQ(Currency::FromDouble(0.1 + 0.2).Raw(), 3000);
    // A double cannot hold 2.00005 exactly. The expected 20000 treats it as the decimal it stands
    // for, a tie at 20000.5 units.
    EXPECT_EQ(Currency::FromDouble(2.00005).Raw(), 20000);
    EXPECT_EQ(Currency::FromDouble(2.00015).Raw(), 20002);
    EXPECT_EQ(Currency::FromDouble(-19.99).Raw(), -199900);
}

} // namespace
