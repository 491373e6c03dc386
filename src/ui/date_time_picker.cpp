/*
 * Picks display formats by writing the current date or time in the system's format and testing the
 * shape of the result. The picker applies them for its kind and starts at the runtime clock's
 * present moment.
 */
#include "ui/date_time_picker.h"

#include "runtime/clock.h"

QString TDateTimeFormats::DateFormat(const QString &systemFormat, const QDate &today)
{
    const QString text = today.toString(systemFormat);
    // On 5 January 2026 "yyyy-MM-dd" gives 10 characters and is kept, while "d-M-yy" gives
    // "5-1-26" and is replaced.
    return text.contains(u'-') && text.size() == 10 ? systemFormat : ProgramDateFormat;
}

QString TDateTimeFormats::TimeFormat(const QString &systemFormat, const QTime &now)
{
    const QString text = now.toString(systemFormat);
    return text.contains(u':') && text.size() == 8 ? systemFormat : ProgramTimeFormat;
}

QString TDateTimeFormats::SystemDateFormat(const QLocale &locale)
{
    return DateFormat(locale.dateFormat(QLocale::ShortFormat), TClock::Current().Now().date());
}

QString TDateTimeFormats::SystemTimeFormat(const QLocale &locale)
{
    // The long format is tested because short ones often leave out the seconds.
    return TimeFormat(locale.timeFormat(QLocale::LongFormat), TClock::Current().Now().time());
}

TDateTimePicker::TDateTimePicker(TKind kind, QWidget *parent) : QDateTimeEdit(parent), FKind(kind)
{
    // A calendar is of use only where there is a date to pick.
    setCalendarPopup(kind != TKind::Time);
    switch (kind) {
    case TKind::Date:
        setDisplayFormat(TDateTimeFormats::SystemDateFormat());
        break;
    case TKind::Time:
        setDisplayFormat(TDateTimeFormats::SystemTimeFormat());
        break;
    case TKind::DateTime:
        setDisplayFormat(TDateTimeFormats::SystemDateFormat() + u' ' + TDateTimeFormats::SystemTimeFormat());
        break;
    }
    setDateTime(TClock::Current().Now());
}
