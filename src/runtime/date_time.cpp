#include "runtime/date_time.h"

#include "runtime/clock.h"

#include <cmath>
#include <limits>
#include <ctime>
#include <typeinfo>

namespace {

const QDate &Epoch()
{
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

constexpr qint64 MsPerDay = 86400000;

TDateTime FromDaysAndMs(qint64 days, qint64 ms)
{
    // Before the epoch the fraction counts forwards from the (negative) whole day, as the system does.
    const double fraction = double(ms) / MsPerDay;
    return TDateTime(days >= 0 ? double(days) + fraction : double(days) - fraction);
}

// The system clock's local wall time, read from the C library once a second per thread. QDateTime's
// local time asks after the time zone file on every call, which costs more than the rest of a parse
// that stamps each of its SKUs; the zone's offset changes only on a whole second, so the value is the
// same as the local QDateTime's.
TDateTime SystemNow()
{
    struct TSecond {
        qint64 secs = std::numeric_limits<qint64>::min();
        qint64 days = 0;
        qint64 msOfDay = 0;
    };
    thread_local TSecond last;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    if (secs != last.secs) {
        const std::time_t t = std::time_t(secs);
        std::tm local{};
        if (!localtime_r(&t, &local) || local.tm_sec > 59)
            return TDateTime::FromQDateTime(QDateTime::currentDateTime());
        const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        last.days = Epoch().daysTo(date);
        last.msOfDay = (qint64(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000;
        last.secs = secs;
    }
    return FromDaysAndMs(last.days, last.msOfDay + (ms - secs * 1000));
}

} // namespace

TDateTime TDateTime::FromQDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return TDateTime();
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    return FromDaysAndMs(Epoch().daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

TDateTime TDateTime::FromDate(const QDate &date)
{
    return date.isValid() ? TDateTime(double(Epoch().daysTo(date))) : TDateTime();
}

TDateTime TDateTime::Now()
{
    const TClock &clock = TClock::Current();
    if (typeid(clock) == typeid(TSystemClock))
        return SystemNow();
    return FromQDateTime(clock.Now());
}

TDateTime TDateTime::Parse(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return TDateTime();
    // The stored form "yyyy-MM-dd HH:mm:ss" is read without a trip through QDateTime, whose local-time
    // conversion asks the time-zone files each time: readers of thousands of rows read it most.
    if (text.size() == 19 && text[4] == u'-' && text[7] == u'-' && text[10] == u' ' && text[13] == u':' && text[16] == u':') {
        const auto number = [&text](int from, int length) {
            int n = 0;
            for (int i = from; i < from + length; ++i) {
                const char16_t c = text[i].unicode();
                if (c < u'0' || c > u'9')
                    return -1;
                n = n * 10 + (c - u'0');
            }
            return n;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        if (date.isValid() && time.isValid()) {
            const TDateTime result = FromDaysAndMs(Epoch().daysTo(date), time.msecsSinceStartOfDay());
            return result.IsZero() ? TDateTime() : result;
        }
    }
    QDateTime value;
    static const char *formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                                    "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm", "yyyy-MM-dd",
                                    "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd", "yyyy-M-d H:m:s", "yyyy-M-d"};
    for (const char *format : formats) {
        value = QDateTime::fromString(text, QString::fromLatin1(format));
        if (value.isValid())
            break;
    }
    if (!value.isValid()) {
        value = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (value.isValid())
            value = value.toLocalTime();
    }
    const TDateTime result = FromQDateTime(value);
    return result.IsZero() ? TDateTime() : result;
}

bool TDateTime::IsZero() const
{
    // 0 and 1899-12-30 are the same value; 1900-01-01 is the server's empty date. Any time of day on
    // those dates still means "no date".
    return std::floor(FValue) == 0.0 || std::floor(FValue) == 2.0 || FValue == 0.0;
}

QDateTime TDateTime::ToQDateTime() const
{
    if (FValue == 0.0)
        return QDateTime();
    const double whole = std::trunc(FValue);
    const double fraction = std::fabs(FValue - whole);
    qint64 ms = qint64(std::llround(fraction * MsPerDay));
    qint64 days = qint64(whole);
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        days += FValue >= 0 ? 1 : -1;
    }
    return QDateTime(Epoch().addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString TDateTime::ToString() const
{
    return ToString(QString::fromLatin1(DateTimeTextFormat));
}

QString TDateTime::ToString(const QString &qtFormat) const
{
    if (FValue == 0.0)
        return QString();
    return ToQDateTime().toString(qtFormat);
}

qint64 TDateTime::SecondsTo(const TDateTime &other) const
{
    return qint64(std::llround((other.FValue - FValue) * 86400.0));
}
