// shop_api.h — the shop table top_shop: one row per connected shop, named by its kind and seller nick,
// with the seller's address and contact, a few per-shop switches and the poller's place; a shop's
// attributes in "top_attrs" (key kind + "/" + nick) go and move with it.
#pragma once

#include "data/table_api.h"

#include <QString>

// The seller data the shop window and the authorisation write.
struct TShopSellerRecord {
    QString SellerId;
    QString State;
    QString City;
    QString District;
    QString Address;
    QString Zip;
    QString Name;
    QString Phone;
    QString Mobile;
    QString ShopName;
    QString ShopUrl;
};

class TShopApi : public TMyTableXuanZhongApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TShopApi(TDbConnection *connection = nullptr);

    // A new row, last in the polling order. No test for an existing shop: callers ask
    // CheckExistBySellerNickShopKind first. A negative type stores 0.
    // The shop's polling place is the next number of one source (TNumberSource), past every shop's.
    void Insert(const QString &sellerNick, const QString &shopKind, const TShopSellerRecord &seller, int shopType);
    // Sets up that source (the schema upgrade does, once top_shop exists).
    static void PreparePollOrders(TDbConnection &connection);
    // The next polling place of that source: every new shop row takes its place from here.
    static qint64 NextPollOrder(TDbConnection &connection);
    // Two shops trade places in the polling order (by top_shop_id), both or neither.
    void SwapPollOrders(qint64 firstShopId, qint64 firstPollOrder, qint64 secondShopId, qint64 secondPollOrder);
    // The shop's change pollers start again as if it had never been polled (every kind of change).
    void ResetSyncTime(const QString &sellerNick, const QString &shopKind);
    // A negative type leaves the stored one.
    void UpdateBySellerNickShopKind(const QString &sellerNick, const QString &shopKind, const TShopSellerRecord &seller,
                                    int shopType);
    // The shop and its attributes, together.
    void DeleteBySellerNickShopKind(const QString &sellerNick, const QString &shopKind);
    // The shops the current user holds, with their attributes.
    void DeleteByXuanTrue();
    void MarkTraceOnByXuanTrue(bool traceOn);
    void MarkTraceOnBySellerNickShopKind(const QString &sellerNick, const QString &shopKind, bool traceOn);
    void MarkJcodUidBySellerNickShopKind(const QString &sellerNick, const QString &shopKind, const QString &jcodUid);
    void MarkSellerIdBySellerNickShopKind(const QString &sellerId, const QString &sellerNick, const QString &shopKind);
    // Renames the shop; its attributes follow it to the new key in the same transaction, replacing any of the
    // same type already stored under that key.
    void MarkNewSellerNickShopKindByOldSellerNickShopKind(const QString &newSellerNick, const QString &newShopKind,
                                                         const QString &oldSellerNick, const QString &oldShopKind);

    // The first matching row as a compact JSON object, empty when none; an empty kind or "ImportExcel"
    // finds the shop by its nick alone.
    QString GetJsonBySellerNickShopKind(const QString &sellerNick, const QString &shopKind);
    // [{"top_seller_nick","top_shop_kind"}, ...], "[]" when there is no shop.
    QString GetSellerNickShopKindListJson();
    QString GetSellerIdBySellerNickShopKind(const QString &sellerNick, const QString &shopKind);
    // The nicks of the kind (every shop's for an empty kind), sorted, joined by ",".
    QString GetSellerNickListByShopKind(const QString &shopKind);
    // Shops that are not the offline pseudo-shop.
    int GetFeiXianXiaShopListCount();
    int GetShopCountByShopKind(const QString &shopKind);
    bool CheckExistBySellerNickShopKind(const QString &sellerNick, const QString &shopKind);
    bool CheckDataExist();

    // The "top_attrs" key of a shop.
    static QString AttrsKey(const QString &sellerNick, const QString &shopKind) { return shopKind + u'/' + sellerNick; }

private:
    QString ShopCondition() const;
};
