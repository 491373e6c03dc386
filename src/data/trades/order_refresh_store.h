// order_refresh_store.h — writes an order re-read from its marketplace back over the stored one: status,
// flag, memo, buyer message, privacy key, the receiver while the order has not shipped, the lines'
// statuses and refund states (on request their SKU texts and the seller's own codes) and the attributes
// that differ from their defaults; the whole order in one transaction.
#pragma once

#include "platform/privacy/privacy_values.h"
#include "runtime/date_time.h"

#include <QString>

#include <optional>
#include <vector>

class TDbConnection;

// What the marketplace says of the order's own row.
struct TRefreshedTrade {
    QString Tid;
    TDateTime Modified;
    QString Status;      // the stored status text
    QString SellerFlag;  // "0" … "5"
    QString SellerMemo;
    QString BuyerMessage;
    QString PrivacyKey;
    // The push time of an order read from the push database; not set for one read by the marketplace's
    // own call, and then it takes no part in the change test.
    TDateTime PushedTime;
    // An order not yet shipped takes the marketplace's current receiver: as sent, plain (the masked values
    // as the download stores them), display and search forms, with its region.
    bool WithReceiver = false;
    TPrivacyValues Downloaded, Plain, Search;
    QString ShopKind, State, City, District, Town;
    // A partly shipped order is a split one from now on ('ChaiFen').
    bool PartSent = false;
};

// One line, addressed by order number and line key.
struct TRefreshedLine {
    QString Oid;
    QString Status;
    QString RefundStatus;
    std::optional<QString> SkuPropertiesName;  // with "刷新销售属性"
    std::optional<QString> OuterIid;           // with "刷新商家一级编码"
    std::optional<QString> OuterSid;           // with "刷新商家二级编码" and a SKU found
};

// One attribute row whose value differs from its attribute's default.
struct TRefreshedAttr {
    QString Table;  // "top_trade", "top_order" …
    QString Key;
    int TypeId = 0;
    QString Value;
};

struct TRefreshedOrder {
    TRefreshedTrade Trade;
    std::vector<TRefreshedLine> Lines;
    std::vector<TRefreshedAttr> Attrs;
};

class TOrderRefreshStore {
public:
    // connection nullptr: the data module's main connection.
    explicit TOrderRefreshStore(TDbConnection *connection = nullptr);

    // Writes the order in one transaction: its row only when force is set or its modification time,
    // status, flag, memo or (when it has one) push time differs from the stored row, then its lines and
    // attributes. True when the order's row was rewritten. Raises EDatabaseError with nothing written.
    bool Apply(const TRefreshedOrder &order, bool force);

private:
    TDbConnection &Conn() const;
    bool TradeChanged(const TRefreshedTrade &trade);
    void WriteTrade(const TRefreshedTrade &trade);

    TDbConnection *FConnection;
};
