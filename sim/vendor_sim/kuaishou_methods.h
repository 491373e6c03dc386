// kuaishou_methods.h — the Kuaishou gateway "kuaishou-v8" of the simulator, answering in Kuaishou's own
// JSON: the seller, the order list by cursor (the last page's cursor "nomore"), the order detail, the
// shipment and the seller note, the catalogue, an item's SKUs and the stock change, and the four batch
// methods of the receiver data (decrypt, encrypt, desensitise, search index), which answer their entries
// in reverse order as Kuaishou may. A shop's receivers are ciphers ("#index#body#01#", "$…$", "~…~" for
// name, mobile and address) whose plain values only the decryption gives away.
//
// State member "kuaishou": "shops" {shop id: {"name","sellerId","openId", "orders" {oid: record},
// "secrets" {cipher: plain}, "items" {kwaiItemId: item}, and what the seller did: "sends" [{"orderId",
// "expressNo","expressCode"}], "notes" [{"orderId","note","flag"}], "stocks" [{"kwaiItemId","skuId",
// "skuChangeStock","changeType"}]}}, "errors" {method: {"times","after","msg"}} (refusals of a method
// after as many calls, SimRefusalDue).
#pragma once

#include "runtime/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class TVendorSim;
struct TSimState;

void RegisterKuaishouMethods(TVendorSim &sim);

struct TSimContext;
// A method of one Kuaishou shop with the gateway's checks (the shop known and authorised, no client token,
// the required parameters, the method's refusal switch); the handler gets the shop's state member.
void AddSimKsMethod(TVendorSim &sim, const char *method, QStringList required,
                    std::function<TJson(TSimContext &, TJson &shop)> handler);
// Kuaishou's refusal, its message as the marketplace words it.
TJson SimKsError(const QString &message);

namespace SimKs {
inline constexpr qint64 ShopId = 901;
inline constexpr const char *ShopName = "velmora快手小店";
inline constexpr qint64 FirstOrderId = 2300000000000000LL;
inline constexpr int DefaultCount = 20;
inline constexpr const char *OrdersStart = "2026-12-10 08:00:00";
// The seller of a shop as "KuaishouUserSellerGet" answers it.
inline constexpr qint64 FirstSellerId = 6600000000000LL;
} // namespace SimKs

// A new Kuaishou shop of the simulated marketplace (one the seller authorises): its seller, items and
// DefaultCount orders of the last day. An existing id is left as it is.
void SimKsAddShop(TSimState &state, qint64 shopId, const QString &name);
// The shop's orders anew: count of them, the first created at start, one every 7 s. Order i is unpaid
// when i % 10 == 9, shipped when i % 10 == 8, refunded when i % 10 == 7, otherwise paid and waiting.
void SimKsConfigureOrders(TSimState &state, qint64 shopId, int count, const QDateTime &start);
// The order numbers of the shop in a Kuaishou status (30 paid and waiting …), oldest first; every number
// for 0.
QStringList SimKsOrderIds(const TSimState &state, qint64 shopId, int status = 0);
// The cipher Kuaishou gives for a plain value of a field type (1 address, 2 name, 3 mobile), and the
// search index of a plain value that the cipher carries.
QString SimKsCipher(const QString &plain, int type);
QString SimKsIndex(const QString &plain);
