// item_and_sku_api.h — the operations of the catalogue that touch the item and the SKU table at once or act
// on the user's selection: items deleted with their SKUs, an outer id renamed in both tables, one SKU
// column set for every held item, SKU rows selected and released, and an order line copied into the
// catalogue ("同步至库存"). A row is held by the user whose id its top_lock_uid holds; the selection
// operations take only free rows and release only the user's own, so two users never hold one row.
#pragma once

#include "data/table_api.h"

#include <QString>

class TItemAndSkuApi : public TMyTableXuanZhongApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemAndSkuApi(TDbConnection *connection = nullptr);

    // The items of that outer id and their SKUs, in one transaction.
    void DeleteItemAndSkuByOuterIid(const QString &outerIid);
    // The items the user holds with their SKUs, in one transaction. An item one of whose SKUs another
    // user holds is kept with all its SKUs (that user is working on it); the number of such items.
    int DeleteItemAndSkuByXuanTrue();
    // Every item and SKU ("清空所有商品数据").
    void DeleteAllItemsAndSkus();
    // The outer id of the items and their SKUs, in one transaction.
    void MarkItemAndSkuOuterIidByOldOuterIid(const QString &oldOuterIid, const QString &newOuterIid);

    // The SKU columns the batch setters write on the SKUs of the items the user holds.
    enum class TSkuColumn {
        SupplyCompany, LocationCode, WarningValue, ItemHouse, RealNum, LastInPrice, AvgInPrice, LastOutPrice,
        AvgOutPrice, ItemWeight, ItemSize,
    };
    static QString ColumnName(TSkuColumn column);
    // value as the user typed it; a number column takes only a number (whole for the stock and the
    // warning level), else code -2 and nothing changes. The rows changed.
    int MarkSkuColumnByXuanTrue(TSkuColumn column, const QString &value);
    int MarkSupplyCompanyByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::SupplyCompany, v); }
    int MarkLocationCodeByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::LocationCode, v); }
    int MarkWarningValueByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::WarningValue, v); }
    int MarkItemHouseByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::ItemHouse, v); }
    int MarkRealNumByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::RealNum, v); }
    int MarkLastInPriceByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::LastInPrice, v); }
    int MarkAvgInPriceByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::AvgInPrice, v); }
    int MarkLastOutPriceByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::LastOutPrice, v); }
    int MarkAvgOutPriceByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::AvgOutPrice, v); }
    int MarkItemWeightByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::ItemWeight, v); }
    int MarkItemSizeByXuanTrue(const QString &v) { return MarkSkuColumnByXuanTrue(TSkuColumn::ItemSize, v); }
    int ClearRealNumByXuanTrue();

    // Selection of SKU rows: free rows taken, the user's own released.
    int SelectSku(const QString &outerIid);
    int SelectSku(qint64 skuId);
    int DeselectSku(const QString &outerIid);
    int DeselectSku(qint64 skuId);
    int SelectAll();
    int DeselectAll();
    // Free rows become the user's, the user's become free; the flag flips with them.
    int InvertSelections();
    // The user holds a SKU row with its flag set.
    bool HasSelection();

    // "全选" of the item grid: the free items among the rows of the grid's statement, and the free SKUs of
    // the items the user then holds among them, in one transaction. The items taken.
    int SelectShownItems(const QString &gridSql, const TDbParams &gridParams = {});
    // An item row taken (true) or released (false) with the SKUs of its outer id, when it is free or the
    // user's own; false when another user holds it or it is gone.
    bool ToggleItem(qint64 itemId, bool select);

    // {"MyItemDo":…,"MyItemSkuDo":…}, each "InsertTrue" or "UpdateTrue". An empty outer id takes the
    // marketplace item id, an empty SKU outer id the SKU id (when there is one). A known item gets only
    // the short title, a known SKU only the last selling price and its short title; the stock is never
    // touched. Items of the same title under other outer ids get the short title as well, but the line's
    // outer id still gets an item of its own, so that no SKU stands without its item. price: a decimal
    // text. shopKind is not used.
    QString InsertOrUpdateItemAndSku(const QString &shopKind, const QString &sellerNick, const QString &numIid,
                                     const QString &skuId, const QString &title, const QString &shortTitle,
                                     const QString &propertiesName, const QString &outerIid, const QString &outerSid,
                                     const QString &price, const QString &barCode, const QString &skuShortTitle);

private:
    // "top_outer_iid IN (the outer ids of the items the user holds)".
    static QString HeldItemsCondition();
    int SkuSelection(const QString &set, const QString &condition, const TDbParams &params);
};
