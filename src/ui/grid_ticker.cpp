/*
 * Flips a row's tick in the shared table first and copies it into the grid model once the table
 * API answers 1. On another answer the model is reloaded, the row is found again by its key, and
 * the change is tried once more. The key, the old tick and the id for the message are read before
 * the loop, since a reload may move or drop the row.
 */
#include "ui/grid_ticker.h"

#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "ui/db_grid_proxy.h"

namespace {
const QString TickColumn = QStringLiteral("top_xuanzhong");
const QString HolderColumn = QStringLiteral("top_lock_uid");
}

QString TGridTicker::Toggle(int row, bool *ticked)
{
    if (!FModel.Active() || row < 0 || row >= FModel.rowCount())
        return QString();
    const bool wasTicked = TDBGridProxy::AsBoolean(FModel.Value(row, TickColumn));
    const QVariant key = FModel.Value(row, FModel.KeyColumn());
    const QVariant tid = FModel.ColumnOf(QStringLiteral("top_tid")) >= 0 ? FModel.Value(row, QStringLiteral("top_tid")) : key;
    // A second try after a requery, when the row changed under the first one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (key.toString().isEmpty())
            return QString();
        const QString lock = FApi.GetLockInfo(key.toLongLong());
        if (!lock.isEmpty())
            return lock;
        // The target is the opposite of the tick first seen, on the second try too, so a retry
        // cannot undo a change already made.
        if (FApi.MyXuanZhongByIds(!wasTicked, {key.toLongLong()}) == 1) {
            const int tickColumn = FModel.ColumnOf(TickColumn);
            const int holderColumn = FModel.ColumnOf(HolderColumn);
            if (tickColumn >= 0)
                FModel.setData(FModel.index(row, tickColumn), wasTicked ? 0 : 1);
            if (holderColumn >= 0)
                FModel.setData(FModel.index(row, holderColumn), wasTicked ? QString() : FApi.UserId());
            if (ticked)
                *ticked = !wasTicked;
            return QString();
        }
        FModel.Reload();
        row = FModel.RowOfKey(key);
        if (row < 0)
            break;
        // Another of the user's own screens may have made the same change meanwhile: then it is done.
        const bool nowTicked = TDBGridProxy::AsBoolean(FModel.Value(row, TickColumn));
        const QString holder = FModel.Value(row, HolderColumn).toString();
        // Released means an empty holder, taken means this user's id; a flipped tick with any
        // other holder does not count as done.
        if (nowTicked != wasTicked && holder == (wasTicked ? QString() : FApi.UserId())) {
            if (ticked)
                *ticked = nowTicked;
            return QString();
        }
    }
    return QStringLiteral("当前记录可能已经被修改或删除，无法选中订单 ") + tid.toString();
}
