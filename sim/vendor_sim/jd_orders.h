// jd_orders.h — the orders, goods and area tree of vendor-sim's JD shops: orders generated from a seed in
// JD's own JSON on the simulator's clock (each created a step after the one before, from "start"), their
// receivers enciphered under the shop's key service, lines drawn from the shop's wares; what the seller
// does to an order (a shipment, a waybill update, a memo and flag, a new address, a split) is kept in the
// shop member "orderMarks" and wins over the generator. The same seed gives the same orders.
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

class TVendorSim;
struct TSimState;

// Shop member "orders": {"count" (20), "seed", "start" (creation time of the first order, simulator time),
// "stepSeconds" (60), "lines" (0: 1–3 at random), "oaidPercent" (the share of orders whose receiver JD
// keeps behind its buyer key "oaid", masked; 0 by default)}.
// Shop members kept by the methods: "orderMarks" {order number: {"orderState", "waybill", "logisticsId",
// "venderRemark", "flag", "modified", "consignee", "splitInto"}}, "shipments" [{"orderId", "logiCoprId",
// "logiNo", "time"}], "waybillUpdates" [the request], "splits" [{"orderId", "children"}], "children"
// {child number: {"parent", "skus" [skuId]}}, "stock" {skuId: stockNum}, "addressChanges" [the request].
struct TSimJdOrders {
    static constexpr int DefaultCount = 20;
    static constexpr int StepSeconds = 60;
    static constexpr int WareCount = 50;
    static constexpr qint64 FirstWareId = 10000001;
    static constexpr qint64 FirstChildId = 400000000000LL;

    // Sets the shop's order generator (the seeded shop when shopId is 0).
    static void Configure(TSimState &state, int count, quint32 seed = 1, int lines = 0, qint64 shopId = 0);
    // The time by which every order of the shop has been created or changed.
    static QString LastModified(const TSimState &state, qint64 shopId = 0);
    // The order numbers of the shop (split parents left out, their children in), by modification time.
    static QStringList OrderIds(const TSimState &state, qint64 shopId = 0);
    // One order as JD's "orderInfo" object; null for an unknown number.
    static TJson Order(const TSimState &state, const QString &orderId, qint64 shopId = 0);
    // The plain receiver of an order: {"name","mobile","telephone","address","province","city","county","town"}.
    static TJson Receiver(const TSimState &state, const QString &orderId, qint64 shopId = 0);
    // The shipments JD accepted (JingdongPopOrderShipment), oldest first.
    static TJson Shipments(const TSimState &state, qint64 shopId = 0);
};

// The order, goods, stock, split and area methods of "jingdong-v8", refusing what JD refuses (an unknown
// order, a shipment of an order that is not waiting to ship, a split of fewer than two groups or of goods
// the order lacks, an address change of a shipped order).
void RegisterJdOrderMethods(TVendorSim &sim);
