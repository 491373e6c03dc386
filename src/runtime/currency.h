// currency.h — money as a 64-bit count of ten-thousandths, so sums and prices keep four exact decimals.
#pragma once

#include <QString>

class Currency {
public:
    static constexpr qint64 Scale = 10000;

    constexpr Currency() = default;
    // From a whole count of ten-thousandths.
    static constexpr Currency FromRaw(qint64 raw);
    // Rounded to four decimals, halves to even.
    static Currency FromDouble(double value);
    static constexpr Currency FromInt(qint64 units);
    // Decimal text with "." whatever the locale; more than four decimals round halves to even.
    // Returns false (and leaves value 0) when the text is not a number.
    static bool TryParse(const QString &text, Currency &value);
    static Currency Parse(const QString &text);
    static Currency Parse(const QString &text, Currency def);

    constexpr qint64 Raw() const { return FRaw; }
    double ToDouble() const { return double(FRaw) / Scale; }
    // Shortest text: "12.3", "-0.0001", "5".
    QString ToString() const;
    // Fixed number of decimals (0 to 4), rounded halves to even.
    QString ToString(int decimals) const;

    constexpr bool IsZero() const { return FRaw == 0; }

    constexpr Currency operator-() const;
    constexpr Currency operator+(Currency other) const;
    constexpr Currency operator-(Currency other) const;
    Currency operator*(Currency other) const;
    Currency operator/(Currency other) const;
    constexpr Currency operator*(qint64 factor) const;
    Currency operator*(double factor) const;
    Currency operator/(qint64 divisor) const;
    Currency &operator+=(Currency other) { FRaw += other.FRaw; return *this; }
    Currency &operator-=(Currency other) { FRaw -= other.FRaw; return *this; }

    constexpr auto operator<=>(const Currency &other) const = default;

private:
    qint64 FRaw = 0;
};

constexpr Currency Currency::FromRaw(qint64 raw)
{
    Currency c;
    c.FRaw = raw;
    return c;
}
constexpr Currency Currency::FromInt(qint64 units) { return FromRaw(units * Scale); }
constexpr Currency Currency::operator-() const { return FromRaw(-FRaw); }
constexpr Currency Currency::operator+(Currency other) const { return FromRaw(FRaw + other.FRaw); }
constexpr Currency Currency::operator-(Currency other) const { return FromRaw(FRaw - other.FRaw); }
constexpr Currency Currency::operator*(qint64 factor) const { return FromRaw(FRaw * factor); }

// Divides with rounding halves to even (the rule of the system's money arithmetic).
qint64 DivRoundHalfEven(__int128 numerator, __int128 denominator);
