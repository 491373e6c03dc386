/*
 * Checks and converts date and time texts by position and length, and words the span between two
 * times. Nothing is kept between calls.
 */
#include "orders/workspace/main/date_time_api.h"

#include "platform/helpers/platform_helpers.h"
#include "runtime/log.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>

bool TDateTimeApi::DateTextFits(const QString &dateText)
{
    // Shape only: "2024-04-27" passes, "27/04/2024" fails for want of a dash, and the digits are
    // not looked at.
    return dateText.contains(u'-') && dateText.size() == 10;
}

bool TDateTimeApi::TimeTextFits(const QString &timeText)
{
    return timeText.contains(u':') && timeText.size() == 8;
}

bool TDateTimeApi::AutoEditUserComputerDateFormat() const
{
    const QDateTime now = TDateTime::Now().ToQDateTime();
    const bool fits = DateTextFits(now.toString(DateFormat)) && TimeTextFits(now.toString(TimeFormat));
    TLog::Info(QStringLiteral("主窗口"), QStringLiteral("日期时间格式：%1 %2（程序使用固定格式，不修改系统设置）")
                                          .arg(DateFormat, TimeFormat));
    return fits;
}

QString TDateTimeApi::AliStrToDateTime(const QString &text)
{
    // mid gives an empty text past the end, so "20240427" becomes "2024-04-27 ::".
    return text.mid(0, 4) + u'-' + text.mid(4, 2) + u'-' + text.mid(6, 2) + u' ' + text.mid(8, 2) + u':' +
           text.mid(10, 2) + u':' + text.mid(12, 2);
}

QString TDateTimeApi::GetTimeJianGe(const TDateTime &end, const TDateTime &start)
{
    // The absolute value makes the order of the two times irrelevant.
    const double span = std::fabs(end.Value() - start.Value());
    const qint64 days = qint64(std::floor(span + 1e-9));
    // Values are in days. The tiny addition keeps rounding from losing a full hour: 2 days 5 hours
    // must floor to 53, and 53 - 48 leaves 5.
    const qint64 hours = qint64(std::floor(span * 24.0 + 1e-9));
    return QString::number(days) + QStringLiteral("天") + QString::number(hours - days * 24) + QStringLiteral("小时");
}

QString TDateTimeApi::DurationText(qint64 seconds)
{
    return ::DurationText(seconds);
}
