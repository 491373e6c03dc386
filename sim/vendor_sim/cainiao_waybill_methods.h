// cainiao_waybill_methods.h — Cainiao's electronic-waybill methods of "taobao-v8": the shop's subscriptions
// (courier branches with balances, sender addresses and value-added services), waybill numbers from a
// per-courier range with parent and child numbers for multi-parcel orders, updates and cancellations of
// issued numbers, queries by number and by trade, and the couriers' standard templates; refused as the
// marketplace refuses them (no subscription, unknown or cancelled number, unreachable address, stale oaid).
#pragma once

#include "runtime/json.h"

#include <QString>

class TVendorSim;
struct TSimState;

// Shop member "cainiao" (created with the seeded defaults the first time a shop is asked):
//   "subscriptions"  the reply of "CainiaoWaybillIiSearch" for all couriers, in Taobao's shape
//                    ({"cpCode","cpType","branchAccountCols":{"waybillBranchAccountList":[...]}} per courier)
//   "ranges"         courier code -> {"prefix","next"}: the next number issued is prefix + next
//   "issued"         waybill code -> {"cpCode","objectId","packageId","tid","parent","parentCode","status"
//                    ("issued"/"cancelled"),"printData","recipient","updates","lastUpdate"}
//   "packages"       "cpCode|objectId|packageId" -> waybill code (asking again gives the same number)
//   "parents"        "cpCode|objectId" -> the parent number of a multi-parcel order
//   "unreachable"    texts: a recipient whose address holds one of them is out of the courier's reach
//   "unreachableTrades"  trade ids the courier does not take ("PACKAGE_NOT_REACHABLE" naming that id)
// An issued record also keeps "lastUpdate": the last "CainiaoWaybillIiUpdate" request for the number.
// A request with "threePlTiming" must carry a "storeCode" and one order only.
// Taobao member "cainiaoTemplates": the reply list of "CainiaoCloudprintStdtemplatesGet".
void RegisterCainiaoWaybillMethods(TVendorSim &sim);

namespace SimCainiao {
// The first number of each seeded courier range.
inline constexpr qint64 RangeStart = 8800000000001;
// The shop's "cainiao" member (seeded when absent) of the seeded shop or of shopId.
TJson &ShopState(TSimState &state, qint64 shopId = 0);
// The issued number's record; null when the number was never issued.
TJson Issued(TSimState &state, const QString &waybillCode, qint64 shopId = 0);
} // namespace SimCainiao
