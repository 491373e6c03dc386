// douyin_waybill_methods.h — Douyin's logistics methods of "douyin-v8": the couriers' delivery-range test
// ("DouyinLogisticsGetOutRange"), waybill numbers from each netsite's stock ("DouyinLogisticsNewCreateOrder",
// the same number again for the same order and package, sub-waybill numbers for a cluster package of
// several parcels), the encrypted print data of an issued number ("DouyinLogisticsWaybillApply"),
// cancellations ("DouyinLogisticsCancelOrder"), the shop's netsites ("DouyinLogisticsListShopNetsite") and
// the standard templates ("DouyinLogisticsTemplateList"); refused as the marketplace refuses them (a
// courier without a netsite, an empty stock, a receiver without name or mobile, an unknown number).
#pragma once

#include "runtime/json.h"

#include <QString>

class TVendorSim;
struct TSimState;

// Shop member "waybill" (seeded the first time a shop is asked):
//   "netsites"    logistics code (lower case) -> the "netsites" of "DouyinLogisticsListShopNetsite"; each
//                 netsite's "amount" is its stock, taken by every number issued
//   "outOfRange"  provinces the couriers do not deliver to, with the reason given
//   "next"        the next number: the courier's prefix and this
//   "subWaybills" when above 1, every package's number comes with that many sub-waybill numbers
//   "issued"      waybill code -> {"logisticsCode","orderId","packId","status" ("issued"/"cancelled"),"subs"}
//   "packages"    "code|orderId|packId" -> waybill code
//   "applies"     every order info answered: {"logisticsCode","orderId","packId","orderChannel","userId",
//                 "totalPackCount","items","trackNo","subWaybillCodes"}
//   "queries"     every print-data query: {"logisticsCode","trackNo"}
//   "cancels"     every cancellation: {"logisticsCode","trackNo","success"}
//   (the print data of a number and its signature: print_sim/douyin_print_data.h)
//   "ranges"      every range test: {"logisticsCode","type","province","isOutRange"}
void RegisterDouyinWaybillMethods(TVendorSim &sim);

namespace SimDouyinWaybill {
inline constexpr qint64 FirstNumber = 880000000001;
// The shop's "waybill" member (seeded when absent).
TJson &ShopState(TSimState &state, qint64 shopId);
} // namespace SimDouyinWaybill
