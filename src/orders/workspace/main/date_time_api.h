// date_time_api.h — the date and time texts the program relies on and two conversions. On Linux the
// program writes its own fixed formats ("yyyy-MM-dd", "HH:mm:ss") wherever it shows or stores a time, so
// the desktop's formats are checked and reported but never changed.
#pragma once

#include "runtime/date_time.h"

#include <QString>

class TDateTimeApi {
public:
    static inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
    static inline const QString TimeFormat = QStringLiteral("HH:mm:ss");

    // A date text the program's statements can read: 10 characters with "-".
    static bool DateTextFits(const QString &dateText);
    // A time text: 8 characters with ":".
    static bool TimeTextFits(const QString &timeText);
    // Checks today's date and the time in the program's formats; true when both fit (nothing is changed:
    // the desktop's own formats are left as the user set them).
    bool AutoEditUserComputerDateFormat() const;

    // "20240427180803" → "2024-04-27 18:08:03" (taken as it comes, whatever its length and digits).
    static QString AliStrToDateTime(const QString &text);
    // Whole days and the hours beyond them between two times: "2天5小时".
    static QString GetTimeJianGe(const TDateTime &end, const TDateTime &start);
    // Seconds as days, hours, minutes and seconds, each only when not zero ("1天3分钟"); "--" for none.
    static QString DurationText(qint64 seconds);
};
