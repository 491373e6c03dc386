/*
 * Does the arithmetic, parsing and printing of money held as a 64-bit count of ten-thousandths.
 * Amounts that need rounding go through DivRoundHalfEven, which works in 128 bits so that a
 * product of two amounts is not cut before it is scaled back. FromDouble takes the text route
 * through TryParse and so shares its rounding. Unreadable text, non-finite doubles and zero
 * divisors give 0 or the caller's default instead of an exception.
 */
#include "runtime/currency.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

qint64 DivRoundHalfEven(__int128 numerator, __int128 denominator)
{
    Q_ASSERT(denominator != 0);
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    __int128 quotient = numerator / denominator;
    __int128 remainder = numerator % denominator;
    // Integer division truncates toward zero, so a negative remainder is moved up and the quotient
    // down. For -5/2 the pair -2, -1 becomes -3, 1; the tie then goes to the even neighbour, -2.
    if (remainder < 0) {
        remainder += denominator;
        quotient -= 1;
    }
    // Now numerator = quotient * denominator + remainder with 0 <= remainder < denominator.
    const __int128 twice = remainder * 2;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0))
        quotient += 1;
    return qint64(quotient);
}

Currency Currency::FromDouble(double value)
{
    if (!std::isfinite(value))
        return Currency();
    // Round the shortest decimal text of the double, so that a price typed as 2.00005 is a tie
    // rounded to even rather than whatever its binary neighbour happens to be.
    Currency result;
    TryParse(QString::number(value, 'g', QLocale::FloatingPointShortest), result);
    return result;
}

bool Currency::TryParse(const QString &input, Currency &value)
{
    value = Currency();
    // Looked at in place: trimming makes no text (the same blanks as QString::trimmed are cut).
    const QStringView text = QStringView(input).trimmed();
    if (text.isEmpty())
        return false;
    bool negative = false;
    int pos = 0;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        pos = 1;
    }
    __int128 digits = 0;
    int fraction = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    int exponent = 0;
    for (; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        if (c.isDigit() && c.unicode() < 128) {
            seenDigit = true;
            // Once digits reaches 2^100, further whole-number digits only raise the exponent and
            // further decimals are dropped.
            if (digits < (__int128(1) << 100)) {
                digits = digits * 10 + (c.unicode() - '0');
                if (seenPoint)
                    ++fraction;
            } else if (!seenPoint) {
                ++exponent;
            }
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
        } else if ((c == u'e' || c == u'E') && seenDigit) {
            bool ok = false;
            // The rest of the text must be one signed integer, so "1e" and "1e5x" are refused.
            const int e = text.mid(pos + 1).toInt(&ok);
            if (!ok)
                return false;
            exponent += e;
            break;
        } else {
            return false;
        }
    }
    if (!seenDigit)
        return false;
    // For "1.5e3" digits is 15, fraction 1 and exponent 3; shift is 6 and raw becomes 15000000,
    // which is 1500.0000.
    int shift = 4 - fraction + exponent;  // power of ten to apply to digits to get ten-thousandths
    __int128 raw;
    if (shift >= 0) {
        if (shift > 30)
            return false;
        raw = digits;
        for (int i = 0; i < shift; ++i)
            raw *= 10;
    } else {
        // digits stays below about 1.3e31, so a divisor above 10^36 would round it to 0 anyway;
        // skipping the loop keeps the divisor within 128 bits.
        if (-shift > 36) {
            raw = 0;
        } else {
            __int128 divisor = 1;
            for (int i = 0; i < -shift; ++i)
                divisor *= 10;
            raw = DivRoundHalfEven(digits, divisor);
        }
    }
    // The magnitude is checked before the sign goes on, so the limit is 922337203685477.5807 in
    // both directions.
    if (raw > __int128(INT64_MAX))
        return false;
    value = FromRaw(negative ? -qint64(raw) : qint64(raw));
    return true;
}

Currency Currency::Parse(const QString &text)
{
    return Parse(text, Currency());
}

Currency Currency::Parse(const QString &text, Currency def)
{
    Currency value;
    return TryParse(text, value) ? value : def;
}

QString Currency::ToString() const
{
    QString text = ToString(4);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

QString Currency::ToString(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    qint64 divisor = 1;
    for (int i = decimals; i < 4; ++i)
        divisor *= 10;
    const qint64 rounded = DivRoundHalfEven(FRaw, divisor);  // in units of 10^-decimals
    // The sign is read after rounding, so -0.001 with two decimals prints as "0.00" without a
    // minus.
    const bool negative = rounded < 0;
    // Adding 1 before negating lets the lowest qint64, which has no positive counterpart, through
    // without overflow.
    const quint64 magnitude = negative ? quint64(-(rounded + 1)) + 1 : quint64(rounded);
    qint64 unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    // Written backwards into one buffer: every amount of every stored order comes through here.
    char buffer[32];
    char *const end = buffer + sizeof buffer;
    char *p = end;
    quint64 fraction = magnitude % quint64(unit), whole = magnitude / quint64(unit);
    if (decimals > 0) {
        for (int i = 0; i < decimals; ++i, fraction /= 10)
            *--p = char('0' + fraction % 10);
        *--p = '.';
    }
    // Runs at least once, so an amount below one unit still gets its leading zero.
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative)
        *--p = '-';
    return QString::fromLatin1(p, qsizetype(end - p));
}

Currency Currency::operator*(Currency other) const
{
    // The raw product carries the scale twice, so one Scale is divided out: 1.5 * 2.5 is 15000 *
    // 25000 / 10000 = 37500, or 3.75.
    return FromRaw(DivRoundHalfEven(__int128(FRaw) * other.FRaw, Scale));
}

Currency Currency::operator/(Currency other) const
{
    if (other.FRaw == 0)
        return Currency();
    // The scale cancels in a quotient, so it is multiplied in first: 1 / 3 gives 100000000 /
    // 30000, rounded to 3333, or 0.3333.
    return FromRaw(DivRoundHalfEven(__int128(FRaw) * Scale, other.FRaw));
}

Currency Currency::operator*(double factor) const
{
    // Goes through a double, so amounts whose raw count exceeds 2^53 can lose their last decimals
    // here.
    return FromDouble(ToDouble() * factor);
}

Currency Currency::operator/(qint64 divisor) const
{
    if (divisor == 0)
        return Currency();
    return FromRaw(DivRoundHalfEven(FRaw, divisor));
}
