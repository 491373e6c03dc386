// cainiao_pickup_methods.h — Cainiao's parcel pickup (菜鸟裹裹) on the gateway "taobao-v8": the notice and
// advertising, the withholding-contract precheck, the price preview (at most 30 parcels, weights in whole
// grams), the booking of the generated Taobao orders, status, cancel, coupons, tiered prices and payment
// orders. Every answer carries Cainiao's "result" object.
#pragma once

class TVendorSim;

// State member "cainiaoPickup" (TSimState::data), which tests may change:
//   "signed"   false: the seller has not signed the withholding contract (precheck and booking say so)
//   "orders"   object: GuoGuo order id -> {"mailNo","packageId","weight","status" ("CREATE"/"CANCELED"),
//              "taobaoOrderId","receiverName","gotCode","created"} of every booking, and after a cancel its
//              "cancelReasonCode" and "cancelReasonDesc"
//   "retry"    object: method -> number of calls answered with "retry": true before the real answer
//   "serial"   the last GuoGuo order number handed out
void RegisterCainiaoPickupMethods(TVendorSim &sim);

namespace SimCainiaoPickup {
inline constexpr int MaxPackages = 30;
// The first-kilogram price and the price of each further started kilogram, in fen.
inline constexpr int FirstKgFen = 1000;
inline constexpr int NextKgFen = 200;
inline constexpr int CouponFen = 100;
inline constexpr const char *CompanyCode = "YTO";
inline constexpr const char *CourierName = "王师傅";
inline constexpr const char *CourierMobile = "13900001111";
} // namespace SimCainiaoPickup
