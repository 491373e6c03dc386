// douyin_methods.h — the simulated Douyin gateway "douyin-v8": the seller's Douyin shops with their orders,
// products and after-sale records, answering as the vendor's gateway relays Douyin (member names in camel
// case; a refusal as code 4 whose message is Douyin's {"err_no","message"}). Receivers travel as the
// simulator's own cipher texts ("#…#…#"), which its masking, decryption and search-form encryption read;
// the batch calls answer their entries in reverse order, as Douyin may.
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>

class TVendorSim;
struct TSimState;
struct TSimContext;

// State member "douyin" (TSimState::data), which tests may change:
//   "shops"   object: shop id -> {"shopName", "orders" [...records...], "sends" [...], "remarks" [...],
//             "reports" [...], "stocks" [...], "products" [...], "afterSales" [...], "addressChanged" [...]}
//   "errors"  object: method -> {"err_no","message","times","after"}: after answering "after" calls the
//             marketplace refuses that many (-1: every call); "malformed": true answers a reply that is no
//             JSON object
//   "calls"   array of {"method","params"} of every douyin-v8 call
void RegisterDouyinMethods(TVendorSim &sim);

// One method of "douyin-v8" as the others: the caller's own authorised Douyin shop ("shopId"), its token,
// the required parameters, the faults of "errors" and the record in "calls" come first; the handler answers
// for the shop (an object with "err_no" is refused with it).
using TSimDouyinHandler = std::function<TJson(TSimContext &context, TJson &shop)>;
void SimDouyinAddMethod(TVendorSim &sim, const QString &method, QStringList required, TSimDouyinHandler handler);

namespace SimDouyin {
inline constexpr int DefaultOrders = 30;
inline constexpr qint64 FirstOrderId = 6920000000000100000LL;
} // namespace SimDouyin

// A Douyin shop of the simulated marketplace (one the seller authorises) with count orders created over
// the last day, a product and no after-sale records; an existing id is left as it is.
void SimDouyinAddShop(TSimState &state, qint64 shopId, const QString &shopName, int count = SimDouyin::DefaultOrders);
// The shop's orders replaced by count new ones created evenly from start over spanSeconds.
void SimDouyinSeedOrders(TSimState &state, qint64 shopId, int count, qint64 startUnix, qint64 spanSeconds);
// The simulator's cipher of a receiver value, its plain text (empty for anything else) and its mask.
QString SimDouyinEncrypt(const QString &plain);
QString SimDouyinDecrypt(const QString &cipher);
QString SimDouyinMask(const QString &plain);
// The virtual number ("1", ten digits, "-", four digits) a mobile decrypts to until its order is on the
// real-number list ("DouyinOrderOrdeReportList").
QString SimDouyinVirtualMobile(const QString &mobile);
