// item_api.h — the item table top_item of the seller's own catalogue: one row per item, keyed by its
// merchant code (outer iid), with its titles, category, picture and the shop it was collected from.
#pragma once

#include "data/table_api.h"

#include <QString>

// What the item window writes of an item.
struct TItemRecord {
    QString Title;
    QString ShortTitle;
    QString ItemKind;
    QString ItemSubKind;
    QString PicName;
    QString AdminMemo;
    QString SellerNick;
    QString OuterIid;
    QString PicUrl;
    QString NumIid;
};

class TItemApi : public TMyTableXuanZhongApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemApi(TDbConnection *connection = nullptr);

    // xuanZhong must be a decimal number; the row is free (no holder).
    void Insert(const QString &xuanZhong, const TItemRecord &item);
    // Every value of the record but the picture address, found by its merchant code.
    void UpdateByOuterIid(const TItemRecord &item);
    // Refresh from the data collected from a shop.
    void UpdateByMainCaiJi(const QString &outerIid, const QString &sellerNick, const QString &title,
                           const QString &picName, const QString &picUrl);
    // The item row only; its SKU rows stay.
    void DeleteByOuterIid(const QString &outerIid);

    bool CheckOuterIidExist(const QString &outerIid);
    // True when there is no such item or its stored address differs.
    bool CheckPicUrlChangeByOuterIid(const QString &outerIid, const QString &picUrl);
    bool CheckItemKindExistItem(const QString &itemKind);
    bool CheckItemKindAndSubKindExistItem(const QString &itemKind, const QString &itemSubKind);

    // On the items the current user holds.
    void EditItemKindByXuanTrue(const QString &itemKind);
    void EditItemKindAndSubKindByXuanTrue(const QString &itemKind, const QString &itemSubKind);
    // Renames a category (or a sub-category of one) on every item.
    void EditItemKindBySelfOld(const QString &itemKindOld, const QString &itemKindNew);
    void EditItemSubKindBySelfOld(const QString &itemKind, const QString &itemSubKindOld, const QString &itemSubKindNew);

    QString GetTitleByOuterIid(const QString &outerIid);
    // The SKU's picture address when exactly one SKU row matches, else empty.
    QString GetImageUrlByOuterSid(const QString &outerIid, const QString &outerSid);
    // The item as a compact JSON object of its text members, empty when none.
    QString GetJsonByOuterIid(const QString &outerIid);
    // By code first (when given), then by title (when given).
    QString GetJsonByOuterIidTitle(const QString &outerIid, const QString &title);
    QString GetShortTitleByOuterIid(const QString &outerIid);
    QString GetShortTitleByOuterIidTitle(const QString &outerIid, const QString &title);
    // The SKU short title of the exact item code first, then of items with the same title.
    QString GetShortTitleByOuterSid(const QString &outerIid, const QString &title, const QString &outerSid);
    QString GetShortTitleBySkuPropertis(const QString &outerIid, const QString &title, const QString &propNames);
    QString GetSellerNickByOuterIidMainCaiJi(const QString &outerIid);
    // The distinct shop nicks of the items joined by "?".
    QString GetSellerNickListStr();
    // The distinct values of top_seller_nick (an item's shops, as it stores them).
    QStringList GetSellerNickValues();
    // Every item storing oldValue stores newValue instead.
    void ReplaceSellerNick(const QString &oldValue, const QString &newValue);
    // How many items name this picture file.
    int CountPicNameUsers(const QString &picName);
    void MarkPicNameById(qint64 itemId, const QString &picName);
    // The item dialog's save of an edited row: every value of the record but the picture address and the
    // marketplace item id.
    void UpdateById(qint64 itemId, const TItemRecord &item);

    void MarkPicNameByOuterIid(const QString &outerIid, const QString &picName);
    // The merchant code becomes the short title.
    void MarkShortTitleByOuterIid(const QString &outerIid);
    // The outer ids of the items that have one and no short title, in table order.
    QStringList GetOuterIidsWithoutShortTitle();

private:
    // The first item's column (or JSON) where the column by holds value; both names are our own.
    QString ColumnOf(const QString &column, const QString &by, const QString &value);
    QString ItemJsonBy(const QString &by, const QString &value);
    QString SkuShortTitle(const QString &condition, const QString &outerIid, const QString &title, const QString &value);
};
