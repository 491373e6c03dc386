// pdd_waybill_methods.h — Pinduoduo's cloud waybill methods of "pinduoduo-v8": numbers from a per-courier
// range ("pdd.waybill.get"), a parent number and one number per parcel for a multi-parcel order, the same
// numbers again for the same object and parcel (and "取号操作不支持更新" when its receiver changed since),
// updates ("pdd.waybill.update", "PddWaybillUpdate"), cancellations ("PddWaybillCancel"), queries by number
// ("PddWaybillQueryByWaybillcode"), the shop's subscriptions ("PddWaybillSearch") and the standard
// templates ("PddCloudprintStdtemplatesGet"); refused as the marketplace refuses them (no subscription,
// unknown or cancelled number, a courier without templates).
#pragma once

#include "runtime/json.h"

#include <QString>

class TVendorSim;
struct TSimState;

// Shop member "waybill" (seeded the first time a shop is asked):
//   "subscriptions"  wpCode -> the element of "waybillApplySubscriptionCols" ({"wpCode","wpType",
//                    "branchAccountCols": [...]})
//   "templates"      wpCode (upper case) -> the "standardTemplateList" of "PddCloudprintStdtemplatesGet"
//   "ranges"         wpCode -> {"prefix","next"}: the next number issued is prefix + next
//   "issued"         waybill code -> {"wpCode","objectId","packageId","parent","status" ("issued"/"cancelled"),
//                    "recipient","updates"}
//   "packages"       "wpCode|objectId|packageId" -> waybill code
//   "parents"        "wpCode|objectId" -> the parent number of a multi-parcel order
//   "applies"        every apply answered: {"wpCode","objectId","packageId","pddTid","fromShopId","userId",
//                    "waybillCode","parent"}
void RegisterPddWaybillMethods(TVendorSim &sim);

namespace SimPddWaybill {
inline constexpr qint64 RangeStart = 7700000000001;
// The shop's "waybill" member (seeded when absent).
TJson &ShopState(TSimState &state, qint64 shopId);
} // namespace SimPddWaybill
