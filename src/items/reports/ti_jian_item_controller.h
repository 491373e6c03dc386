// ti_jian_item_controller.h — the stock check "仓库体检【库存不足产品】" without its widgets: the SKUs whose stock
// is at or below a number ("查询产品", 1 for an empty box) or below their warning level ("库存不足商品"), in a
// grid whose edited cells are written to the SKU rows. TfrmTiJianItem shows it; tests drive it.
#pragma once

#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "server/global_api.h"
#include "ui/db_grid.h"

#include <QString>

#include <functional>

class IItemPrompts;
class TfrmClientDm;

class TTiJianItemController {
public:
    static inline const QString Caption = QStringLiteral("仓库体检【库存不足产品】");
    static inline const QString DefaultThreshold = QStringLiteral("5");

    struct THooks {
        std::function<bool(TRight)> HasRight;  // default: the signed-in account's rights
    };

    TTiJianItemController(TfrmClientDm &dm, IItemPrompts &prompts);
    THooks &Hooks() { return FHooks; }
    bool HasRightNamed(const QString &right) const;
    TGridModel &Model() { return FModel; }
    static QList<TDBGridColumn> Columns();

    // "查询产品": false (and the message) for a box that is no whole number.
    bool Query(const QString &threshold);
    // "库存不足商品".
    void LowStock();
    // An edited cell written to its SKU row: empty when done, else the error text.
    QString Post(int row, const QString &field, const QVariant &value);

private:
    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    THooks FHooks;
    TGridQuery FQuery;
    TGridModel FModel;
};
