// pdd_orders.h — the orders and goods of vendor-sim's Pinduoduo shops: generated from a seed in
// Pinduoduo's own JSON (orders of 1–3 lines, receivers with real area names sent as the simulator's
// ciphertext, order numbers of the form "yymmdd-" and 15 digits, amounts in yuan, statuses across
// Pinduoduo's codes, some with delivery promises), on a clock whose ticks add new orders and change some
// existing ones. The same seed gives the same orders. What the seller does to an order (a shipment, an
// address change) is kept in the shop member "orderMarks" {order number: {...}} and wins over the
// generator. Shop members of the actions: "sends" [{"orderSn","logisticsId","trackingNumber",
// "redeliveryType"}], "extraSends", "addressUpdates", "printReports", "quantities".
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

class TVendorSim;
struct TSimState;

// Shop member "orders": {"count" (20 by default), "seed", "clock", "lines" (0: 1–3 at random), "start": the
// creation time of the first order}.
struct TSimPddOrders {
    static constexpr int DefaultCount = 20;
    static constexpr int CreatedStepSeconds = 7;
    static constexpr int TickSeconds = 3600;
    static constexpr int NewPercent = 5;
    static constexpr int ChangedPercent = 10;
    static constexpr int GoodsCount = 200;

    // Sets the shop's order generator (the switch's shop when shopId is 0).
    static void Configure(TSimState &state, int count, quint32 seed = 1, int lines = 0, qint64 shopId = 0);
    static void Advance(TSimState &state, int ticks = 1, qint64 shopId = 0);
    // The orders at the current clock, by confirm time.
    static QStringList OrderSns(const TSimState &state, qint64 shopId = 0);
    static int OrderCount(const TSimState &state, qint64 shopId = 0);
    // The confirm time of the first and of the last order.
    static QString FirstConfirm(const TSimState &state, qint64 shopId = 0);
    static QString LastConfirm(const TSimState &state, qint64 shopId = 0);
    // One order in Pinduoduo's own JSON (snake-case names, with the seller's marks).
    static TJson Order(const TSimState &state, const QString &orderSn, qint64 shopId = 0);
    // Its receiver in plain text: {"name","mobile","address"}.
    static TJson PlainReceiver(const TSimState &state, const QString &orderSn, qint64 shopId = 0);
};

// The order, logistics and goods methods of "pinduoduo-v8": the push database's lists by confirm time and
// by order numbers, the marketplace's own list, promises, statuses and single orders, the online shipment
// and its extra waybill numbers, the address change, the trace, the waybill pre-check, the print report,
// the receiver search and the merge groups, the goods list, detail, stock and authorised categories,
// refusing what Pinduoduo refuses (an unknown order, one shipped already, a window over a day).
void RegisterPddOrderMethods(TVendorSim &sim);
