/*
 * Speeds up two frequent conversions in reading JSON: member names to camel case, cached, and
 * fixed-format times, with the general parser as fallback.
 */
#include "platform/helpers/json_fields.h"

#include "platform/helpers/platform_helpers.h"

#include <QDate>
#include <QHash>
#include <QTime>

namespace JsonFields {


const QString &Camel(const char *name)
{
    // Keyed by the pointer, not the characters, so the text behind it must never change; one table
    // per thread needs no lock.
    thread_local QHash<const char *, QString> names;
    auto found = names.find(name);
    if (found == names.end())
        found = names.insert(name, SnakeToCamelCase(QString::fromLatin1(name)));
    return found.value();
}

TDateTime Time(const QString &text)
{
    auto digits = [&text](int from, int count, int &value) {
        value = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = text.at(i);
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    // The length test comes first because at() needs the index to exist.
    if (text.size() == 19 && text.at(4) == u'-' && text.at(7) == u'-' && text.at(10) == u' ' && text.at(13) == u':'
        && text.at(16) == u':' && digits(0, 4, y) && digits(5, 2, mo) && digits(8, 2, d) && digits(11, 2, h)
        && digits(14, 2, mi) && digits(17, 2, s)) {
        const QDate date(y, mo, d);
        const QTime time(h, mi, s);
        if (date.isValid() && time.isValid() && y >= 1900) {
            const TDateTime day = TDateTime::FromDate(date);
            // The time is a fraction of a day: 06:00:00 is 21600000 / 86400000 = 0.25.
            return TDateTime(day.Value() + double(time.msecsSinceStartOfDay()) / 86400000.0);
        }
    }
    return TDateTime::Parse(text);
}

} // namespace JsonFields
