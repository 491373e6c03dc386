// jd_waybill_methods.h — JD's waybill platform in the simulator (gateway "jingdong-v8"): JD Express's
// delivery-range check, waybill numbers with their pre-sort result, the encrypted print data pulled per
// number, cancels, the self-printed waybill registration, the partner couriers' (Alpha) signed branches
// with their number balance, Alpha numbers and their unbinding, JD's standard print templates. Numbers are handed out from one counter per courier and remembered with the order and
// contract number they were issued for, so a cancelled number yields no print data any more.
#pragma once

#include "runtime/json.h"

class TVendorSim;

// State member "jd"."waybills" (tests may change it):
//   "outOfRange"   array of county or city names JD Express does not deliver to (range check rcode 200,
//                  and the receive refuses them); "manual": names that need a manual check (rcode 150)
//   "routeCheck"   true: a receive whose "receiveAddress" does not begin with its "province" is refused
//                  once with "校验不通过,获取路由时效失败" (JD wants the area in front)
//   "pullMisses"   number of coming pulls that answer without print data ("returnType.message")
//   "pullEmpty"    number of coming pulls refused with "无界返回数据不能为空！"
//   "issued"       object: waybill code -> {"orderId","customerCode","provider","cancelled","sent"}
//   "branches"     array of the seller's signed Alpha branches: {"providerCode","branchCode","branchName",
//                  "settlementCode","operationType","amount","address":{...}}
//   "alphaOrders"  array of the "content" of every Alpha receive
//   "templates"    array of {"cpCode","standardTemplates":[...]} JD's template list answers
void RegisterJdWaybillMethods(TVendorSim &sim);

namespace SimJdWaybill {
// The contract number the seeded JD shop signed with JD Express.
inline constexpr const char *CustomerCode = "010K123456";
// The encrypted print data JD hands out for a number (the print program alone can read it).
QString PrintDataOf(const QString &waybillCode);
} // namespace SimJdWaybill
