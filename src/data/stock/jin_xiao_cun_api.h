// jin_xiao_cun_api.h — stock moves of the seller's own catalogue: the stock-in and stock-out logs
// (top_item_inlog, top_item_outlog) and the posting that writes a log row and moves the SKU's stock, last
// price and average price with it. Bundles are booked out together with their components.
#pragma once

#include "data/table_api.h"
#include "runtime/currency.h"
#include "runtime/json.h"

#include <QString>

// What both logs keep of the SKU booked: its item and SKU codes with the catalogue's texts.
struct TItemLogRecord {
    QString Title, ShortTitle, OuterIid, OuterSid, PropertiesName, ItemKind, ItemSubKind, LocationCode, SupplyCompany,
        ItemHouse, BarCode, DoUser, AdminMemo;
};

// One stock-in row; the numbers go to the statement as numbers, never as locale text.
struct TItemInlogRecord : TItemLogRecord {
    QString InDate;
    qint64 InNum = 0;
    Currency InPrice, InPayment;
};

// One stock-out row. Tid and Oid are empty for a stock-out by hand unless the seller gave them.
struct TItemOutlogRecord : TItemLogRecord {
    QString OutDate;
    qint64 OutNum = 0;
    Currency OutPrice, AvgInPrice, PureProfit, OutPayment;
    QString SellerNick, Tid, Oid, BuyerNick, ReceiverName;
    bool BundlePart = false;  // a bundle's component, booked with the bundle
    // The order line's SKU it books (LineKey); empty makes Insert take the row's own: the line's for a row
    // with tid or oid, one of its own for a stock-out by hand.
    QString LineKey;
};

class TItemInlogApi : public TMyTableComnApi {
public:
    explicit TItemInlogApi(TDbConnection *connection = nullptr);
    void Insert(const TItemInlogRecord &log);
    // Sum of payments over sum of quantities; "0" without records or for a quantity sum ≤ 0.
    QString GetAvgInPriceByOuterIidSid(const QString &outerIid, const QString &outerSid);
    // A wrong record taken back, in one transaction: the record deleted, its SKU's average purchase price
    // worked out again from the records left and its stock lowered by the record's quantity. False when
    // there is no such record.
    bool DeleteRuKuJiLu(qint64 id);
};

class TItemOutlogApi : public TMyTableComnApi {
public:
    explicit TItemOutlogApi(TDbConnection *connection = nullptr);
    void Insert(const TItemOutlogRecord &log);
    bool CheckTidOidOuterIidSidExist(const QString &tid, const QString &oid, const QString &outerIid,
                                     const QString &outerSid);
    // Sum of payments (oversized ones as 0) over sum of quantities; "0" without records, for a zero
    // payment sum or a zero quantity sum. The rows of a SKU booked as a bundle's component have no price
    // of their own and do not count.
    QString GetAvgOutPriceByOuterIidSid(const QString &outerIid, const QString &outerSid);

    // A bundle component's row (top_bundle_part 1) says so in its memo too: "【组合】", the bundle's codes,
    // then the caller's memo.
    static QString ComponentMark();
    static QString ComponentMemo(const QString &bundleIid, const QString &bundleSid, const QString &adminMemo);
    // What top_line_key holds for an order line's SKU; its unique index books a line's SKU once whatever
    // PC or program books it. Stock-outs by hand hold a key of their own each ("#" and a random id).
    static QString LineKey(const QString &tid, const QString &oid, const QString &outerIid, const QString &outerSid);
    // The key two PCs booking the same order line's SKU lock on.
    static QString LineLockKey(const QString &tid, const QString &oid, const QString &outerIid, const QString &outerSid);
    // Gives each row booked before top_line_key existed (an empty key) a key of its own, "#" and its id,
    // so that the unique index can be built over old data that may hold a line booked twice.
    static QString KeyUnkeyedRowsSql();
    // A wrong record taken back, in one transaction: the record deleted, its SKU's average selling price
    // worked out again from the records left and its stock raised by the record's quantity. False when
    // there is no such record.
    bool DeleteChuKuJiLu(qint64 id);
};

enum class TChuKuType { ShouGong = 0, ZiDong = 1 };

class TJinXiaoCunApi {
public:
    explicit TJinXiaoCunApi(TDbConnection *connection = nullptr);

    // {"DoStatus":…,"DoLog":…}. A quantity or price that is no number raises code -2.
    QString RuKuByOuterIidSid(const QString &outerIid, const QString &outerSid, const QString &inNum,
                              const QString &inPrice, const QString &adminMemo);
    // The result array, one entry per SKU booked or refused. duoYongJiage is the unit price by hand and
    // the line's amount paid for ZiDong. A quantity or price that is no number raises code -2; SKUs booked
    // before stay booked.
    QString ChuKuByOuterIidSid(TChuKuType chuKuType, const QString &tid, const QString &oid, const QString &yiJiBianMa,
                               const QString &erJiBianMa, const QString &chuKuNum, const QString &duoYongJiage,
                               const QString &adminMemo);
    static TJson GetFanZiSo(const QString &outerIid, const QString &outerSid, const QString &outNum, bool doStatus,
                            const QString &doLog);

private:
    TDbConnection &Conn() const;
    TDbConnection *FConnection;
};
