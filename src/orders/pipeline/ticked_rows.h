// ticked_rows.h — the tick column of a window's list over a table whose rows users hold (top_xuanzhong,
// top_lock_uid): the rule and coverage windows show such rows (each with its Id and LockUid) and tick them
// through the table's lock test, the same way.
#pragma once

#include "data/table_api.h"
#include "orders/pipeline/pipeline_prompts.h"

#include <QList>
#include <QString>

#include <vector>

// Whether another user holds the shown row.
template <class TRow>
bool TickedRowHeldByOther(const std::vector<TRow> &rows, int row, const QString &userId)
{
    if (row < 0 || row >= int(rows.size()))
        return false;
    const QString &holder = rows[size_t(row)].LockUid;
    return !holder.isEmpty() && holder != userId;
}

// A click on the tick column: the row's lock message when it is not the user's to take, else ticks or
// unticks it. True when the row changed hands.
template <class TRow>
bool ToggleTickedRow(TMyTableXuanZhongApi &api, IPipelinePrompts &prompts, const std::vector<TRow> &rows, int row)
{
    if (row < 0 || row >= int(rows.size()))
        return false;
    const TRow &r = rows[size_t(row)];
    if (const QString lock = api.GetLockInfo(r.Id); !lock.isEmpty()) {
        prompts.Inform(lock);
        return false;
    }
    api.MyXuanZhongByIds(r.LockUid != api.UserId(), {r.Id});
    return true;
}

// Ticks (or releases) the given shown rows (all of them when every is true), leaving those another user
// holds.
template <class TRow>
void TickShownRows(TMyTableXuanZhongApi &api, const std::vector<TRow> &rows, const QList<int> &which, bool select,
                   bool every = false)
{
    QList<qint64> ids;
    const auto take = [&](int row) {
        if (row >= 0 && row < int(rows.size()) && !TickedRowHeldByOther(rows, row, api.UserId()))
            ids << rows[size_t(row)].Id;
    };
    if (every)
        for (int i = 0; i < int(rows.size()); ++i)
            take(i);
    else
        for (const int row : which)
            take(row);
    if (!ids.isEmpty())
        api.MyXuanZhongByIds(select, ids);
}
