// build_time.cpp — kept apart so only this unit is rebuilt (and re-hashed by the compiler cache) for the
// build stamp.
#include "server/vlm_helper.h"

#include <QDateTime>
#include <QLocale>

QString TVlmHelper::BuildTime()
{
    static const QString text = [] {
        const QString stamp = QStringLiteral(__DATE__ " " __TIME__).simplified();
        const QDateTime time = QLocale::c().toDateTime(stamp, QStringLiteral("MMM d yyyy HH:mm:ss"));
        return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    }();
    return text;
}
