// trade_api_sql.h — pieces the order table's mark, lookup and view statements share: the key forms
// (by order, by group, the user's selected groups and held rows) and the reading of a number the grid
// handed over as text. Every value goes in bound.
#pragma once

#include "data/query/aq_api.h"
#include "data/connection/db_error.h"

#include <QString>

namespace TradeSql {

// " WHERE top_tid = :tid"
inline QString ByTid() { return QStringLiteral(" WHERE top_tid = :tid"); }
// " WHERE top_xuhao = :xuhao"
inline QString ByGroup() { return QStringLiteral(" WHERE top_xuhao = :xuhao"); }
// Every row of every group of which the user holds at least one row (":xuan_uid").
// Every order of each group the user holds a row of (":xuan_uid"), but those another user holds: they
// are theirs to work on (":xuan_self", the user's id again).
inline QString SelectedGroups()
{
    return QStringLiteral(" WHERE top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_trade WHERE top_lock_uid = :xuan_uid)"
                          " AND top_lock_uid IN ('', :xuan_self)");
}
// The values of a statement on the user's rows: the user's id under both names.
inline TDbParams XuanParams(const QString &userId, TDbParams more = {})
{
    more.prepend({QStringLiteral(":xuan_self"), userId});
    more.prepend({QStringLiteral(":xuan_uid"), userId});
    return more;
}
// Only the rows the user holds (":xuan_uid").
inline QString HeldRows() { return QStringLiteral(" WHERE top_lock_uid = :xuan_uid"); }

// A group number, day number or flag the caller passes as text; anything but an integer fails as a
// statement with a malformed value would, before anything is written.
inline qint64 Number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("不是有效的数字：%1").arg(text));
    return value;
}

// The system's zero date of a consign time, stored as "not set".
inline QString ConsignTimeValue(const QString &text)
{
    return text == QStringLiteral("1899-12-30 00:00:00") ? QString() : text;
}

} // namespace TradeSql
