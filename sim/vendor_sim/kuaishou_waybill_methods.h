// kuaishou_waybill_methods.h — Kuaishou's electronic waybills of "kuaishou-v8": numbers from a per-courier
// range for each element of "getEbillOrderRequest" ("KuaishouExpressEbillGet"), the same number again for
// the same courier, order and package code (a reprint takes no new one), each with the print data only the
// Kuaishou print program reads; cancellations ("KuaishouExpressEbillCancel"), the shop's outlets with their
// balances and sender addresses ("KuaishouExpressSubscribeQuery") and the standard templates of every
// courier ("KuaishouExpressStandardTemplateListGet"). An element Kuaishou would refuse (not the shop's
// merchant code, a courier without subscription, a template it does not know, a receiver without name,
// mobile or address, no request id or package code) gets a result whose "baseResponse" says no success
// and whose "data" names the reason ("result" 21, "message").
#pragma once

#include "runtime/json.h"

class TVendorSim;
struct TSimState;

// Shop member "waybill" of the Kuaishou shop (seeded the first time the shop is asked):
//   "subscriptions" courier code -> [outlet ({"netSiteCode","netSiteName","expressCompanyType",
//                   "availableQuantity","usedQuantity","cancelQuantity","senderAddress":[...]})]
//   "next"          courier code -> the next number issued (its prefix from the courier)
//   "issued"        waybill code -> {"expressCompanyCode","packageCode","status" ("issued"/"cancelled")}
//   "packages"      "courier|tradeOrderCode|packageCode" -> waybill code
//   "requests"      every element answered: {"requestId","packageCode","tradeOrderCode","orderChannel",
//                   "expressCompanyCode","netSiteCode","templateUrl","totalPackageQuantity","items",
//                   "expressServices","waybillCode"} (empty "waybillCode" for a refused element)
void RegisterKuaishouWaybillMethods(TVendorSim &sim);

namespace SimKsWaybill {
inline constexpr qint64 RangeStart = 7300000000001;
// The template addresses Kuaishou lists for a courier (one-part 76 x 130).
QString TemplateUrl(const QString &courierCode);
// The shop's "waybill" member (seeded when absent).
TJson &ShopState(TSimState &state, qint64 shopId);
} // namespace SimKsWaybill
