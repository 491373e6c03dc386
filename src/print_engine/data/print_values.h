// print_values.h — small conversions the print data shares: a text as a bound value (the tables' text
// columns take no NULL) and a text trimmed of blanks and control characters at both ends.
#pragma once

#include <QString>
#include <QVariant>

namespace PrintValues {

// The log tag of every warning the print data writes.
inline const QString LogTag = QStringLiteral("打印");

inline QVariant Text(const QString &value)
{
    return QVariant(value.isNull() ? QStringLiteral("") : value);
}

inline QString TrimControl(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && text[start].unicode() <= 32)
        ++start;
    while (end > start && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

} // namespace PrintValues
