// suning_methods.h — the Suning gateway "suning-v8" of the simulator, answering as the vendor's gateway
// relays Suning: every answer of the marketplace API X at "snBody.X", list totals at "snHead.totalSize", and
// refusals as the marketplace's "sn_responseContent.sn_error" {"error_code","error_msg"} in the message of a
// code-4 reply; an empty result is the marketplace's "biz.handler.data-get:no-result". The two order lists
// are held to 120 calls a minute per shop on the simulator's clock, and a call beyond that is refused with
// the marketplace's flow-control code. Receivers come masked with the order's privacy key ("sid"), which the
// decryption reads back.
//
// State member "suning": "shops" {shop id: {"shopName", "shopId" (the marketplace's text), "orders" {code:
// order}, "secrets" {code: {"customerName","mobNum","customerAddress","userName"}}, "notes" {code:
// {"colorMarkFlag","noteContent","noteFlag"}}, "products" {productCode: product}, "inventories"
// {productCode: n}, and what the seller did: "sends" [{"orderCode","expressCompanyCode","expressNo",
// "orderLineNumbers"}], "stockSets" [{"productCode","destInvNum"}], "decrypts" [order codes]; switches
// "busy" N (the next N calls of any method answer flow control), "refuseStock" N (the next N stock sets
// answer without their confirmation)}}, "callMinutes" {shop|method: {"minute","count"}}.
#pragma once

#include <QString>

class TVendorSim;
struct TSimState;

void RegisterSuningMethods(TVendorSim &sim);

namespace SimSuning {
inline constexpr int DefaultOrders = 12;
inline constexpr int CallsPerMinute = 120;
inline constexpr const char *NoResult = "biz.handler.data-get:no-result";
inline constexpr const char *FlowControl = "sys.flow.control-limited";
inline constexpr qint64 FirstOrderCode = 30000000000LL;
} // namespace SimSuning

// A Suning shop of the simulated marketplace (one the seller authorises): its shop information, products and
// orders of its own, created over the last day, every fourth one without its flag. An existing id is left
// as it is.
void SimSuningAddShop(TSimState &state, qint64 shopId, const QString &shopName, int orders = SimSuning::DefaultOrders);
// A marketplace token of Suning's form (32 lower-case hexadecimal characters).
QString SimSuningToken(qint64 shopId, qint64 serial);
// The order codes of a shop in a status ("10" paid, "20" shipped …), oldest first.
QStringList SimSuningOrderCodes(const TSimState &state, qint64 shopId, const QString &status);
