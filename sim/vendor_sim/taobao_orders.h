// taobao_orders.h — the orders of vendor-sim's Taobao shops: generated from a seed in Taobao's own JSON
// (trades with 1–5 lines, Chinese receivers with real area names sent masked with the oaid that decrypts
// them (or, in the older form, encrypted under the shop's secret),
// 19-digit ids, amounts to the fen, statuses across Taobao's vocabulary) and a change clock: each tick adds
// new orders and changes some existing ones (status, memo, address, refund), so that an incremental
// download sees new and changed orders. The same seed gives the same orders. What the seller does to an
// order (a shipment, a memo and flag) is kept in the shop member "orderMarks" {order number: {"status",
// "outSid", "companyCode", "consignTime", "sendType", "memo", "flag", "modified"}}; it wins over the
// generator and makes the order changed at the time of the action. What a test wants of the buyer is kept
// there too: "buyerMessage" (the buyer's remark) and "refundStatus" (the first line's refund status).
// Shop members of the sends: "sends" [{"tid", "outSid", "companyCode"}] lists every accepted online and
// offline send; "sendFailPercent" N refuses every (100/N)-th online send as an outage of the logistics
// service ("sendCalls" counts them), and the offline send of that order that follows it as well.
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

class TVendorSim;
struct TSimState;

// Shop member "orders": {"count": initial orders (20 by default), "seed", "clock": ticks so far, "lines":
// lines per order (0: 1–5 at random), "start": creation time of the first order, "distributors" and
// "dealers": initial distributor purchase orders and dealer requisition orders (none by default),
// "receiverForm": "masked" (the default: masked name, mobile, phone and address with the oaid) or "cipher"
// (the older form: name, mobile and phone encrypted with the shop's secret, the address plain)}. The
// distributor and dealer orders go by the same clock and shares as the trades.
struct TSimTaobaoOrders {
    static constexpr int DefaultCount = 20;
    // Of the orders that exist at a tick, this share in percent is changed by it.
    static constexpr int ChangedPercent = 10;
    // Orders added by each tick, in percent of the initial count (at least 1).
    static constexpr int NewPercent = 5;
    static constexpr int CreatedStepSeconds = 7;
    static constexpr int TickSeconds = 3600;
    // The shop's goods: the items and SKUs the generated lines are drawn from.
    static constexpr qint64 FirstItemId = 600000000000LL;
    static constexpr int ItemCount = 800;
    static constexpr qint64 FirstSkuId = 4000000000000LL;
    static constexpr int SkuCount = 5000;

    // Sets the shop's order generator (the seeded shop when shopId is 0).
    static void Configure(TSimState &state, int count, quint32 seed = 1, int lines = 0, qint64 shopId = 0);
    // Gives the shop distributor and dealer orders besides its trades (Configure keeps them).
    static void ConfigureDistribution(TSimState &state, int distributors, int dealers, qint64 shopId = 0);
    // The trades' receivers in the older cipher form (true) or masked with their oaid (false, the default).
    static void UseCipherReceivers(TSimState &state, bool cipher = true, qint64 shopId = 0);
    static void Advance(TSimState &state, int ticks = 1, qint64 shopId = 0);
    // The time by which every order of the current clock has been created or changed.
    static QString LastModified(const TSimState &state, qint64 shopId = 0);
    // The number of orders of every kind at the current clock, and of those changed by the last tick.
    static int OrderCount(const TSimState &state, qint64 shopId = 0);
    static int ChangedByLastTick(const TSimState &state, qint64 shopId = 0);
    // One trade as Taobao's "trade" object (for tests that look at a single order).
    static TJson Trade(const TSimState &state, const QString &tid, qint64 shopId = 0);
    // The order ids at the current clock, by modification time.
    static QStringList OrderIds(const TSimState &state, qint64 shopId = 0);
    // The order numbers of the trades in that status and of that type ("fixed", "step"), oldest change first.
    static QStringList Tids(const TSimState &state, const QString &status, const QString &type = QStringLiteral("fixed"),
                            qint64 shopId = 0);
};

// The order methods of the gateway "taobao-v8": the sold-trades list, the full trade, the distributor
// and dealer order lists, the push-database lists of the three kinds by modified time and by order numbers;
// the online, offline, resend and bulky-goods shipments, the memo and flag of trades, distributor and dealer
// orders, the refunds the seller received (refunded lines by modification time), the trace and shipping
// records of sent orders and the buyer's invoice applications ("invoices"
// {order number: [application]}), refusing what Taobao refuses (an unknown order, one already shipped or not
// yet paid, a memo over 1000 characters).
void RegisterTaobaoOrderMethods(TVendorSim &sim);
