#include "platform/orders/order_exports.h"

#include "platform/model/shop_exception.h"

TExportItem TOrderExports::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}

void TOrderExports::SetItems(int index, const TExportItem &value)
{
    CheckListIndex(index, GetCount());
    FItems[index] = value;
}

void TOrderExports::SetItem(int index, const QString &shopKind, const QString &shop, const QString &tid)
{
    SetItems(index, TExportItem{shopKind, shop, tid});
}
