// date_time.h — the system's date-time: days since 1899-12-30 as a double, 0 meaning "not set".
#pragma once

#include <QDateTime>
#include <QString>

class TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double days) : FValue(days) {}

    static TDateTime FromQDateTime(const QDateTime &value);  // local wall time, as the system keeps it
    static TDateTime FromDate(const QDate &date);
    static TDateTime Now();                                    // through the runtime clock
    // "yyyy-mm-dd hh:nn:ss" (also "yyyy-mm-dd", "yyyy-mm-ddThh:nn:ss" and fractions of a second).
    // An empty or unreadable text, and the zero dates, give 0.
    static TDateTime Parse(const QString &text);
    // The server's "no date" value.
    static TDateTime ServerZero() { return TDateTime(2.0); }  // 1900-01-01

    constexpr double Value() const { return FValue; }
    // True for 0 (not set), 1899-12-30 and the server zero 1900-01-01.
    bool IsZero() const;
    bool IsSet() const { return !IsZero(); }

    QDateTime ToQDateTime() const;  // invalid QDateTime when not set
    // "yyyy-mm-dd hh:nn:ss"; empty when not set.
    QString ToString() const;
    QString ToString(const QString &qtFormat) const;

    TDateTime AddSeconds(double seconds) const { return TDateTime(FValue + seconds / 86400.0); }
    TDateTime AddDays(double days) const { return TDateTime(FValue + days); }
    // Whole seconds from this to other (positive when other is later).
    qint64 SecondsTo(const TDateTime &other) const;

    constexpr auto operator<=>(const TDateTime &other) const = default;

private:
    double FValue = 0.0;
};

// The text form every gateway parameter, log line and column uses.
inline constexpr const char *DateTimeTextFormat = "yyyy-MM-dd HH:mm:ss";
