// taobao_methods.h — the Taobao gateway "taobao-v8" of the simulator, answering in Taobao's JSON shape from
// a seeded Taobao shop, and Taobao's security-audit service ("account."/"gw." hosts of the audit domain)
// with its signed form requests, checked with the simulator's own signing.
#pragma once

#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TVendorSim;
struct TSimState;
struct TSimContext;

// State member "taobao" (TSimState::data), which tests may change:
//   "shops"    object: shop id -> {"nick","sid","title","userId","type" ("B"/"C"), "fenxiao" (userType or
//              absent), "secret", "fenxiaoSecret" (Base64 of 16 bytes), "interval", "addresses",
//              "modifyAddresses", "modifySkus", "skus" {skuId: propertiesName}, "urges",
//              "trades" [{"tid","orderType","receiverMobile","receiverName","receiverPhone"}],
//              "stores" {"0": [...], "1": [...]}, "addressService" (text of "model.status"),
//              "secretRoot" (the member the secret answer comes in; "top_secret_get_response"),
//              "sessionExpired" (true: every call of the shop is refused as an expired session, code 27)}
//   "errors"   object: method -> {"code","msg","sub_code","sub_msg","times","after"}: after answering
//              "after" calls (default 0) the marketplace refuses that many (-1: every call) with an "error_response"
//   "retired"  array of method names the gateway answers with its code -98 "方法不再受支持"
//   "answers"  object: method -> the data every call of that method answers instead of the marketplace's
//              own (a reply Taobao should not give, say one without its success member)
//   "calls"    array of {"method","params"} of every taobao-v8 call
//   "ychOrders", "ychSends", "ychLogins"  arrays of the parameters of the audit reports
//   "risk"     the risk level "computeRisk" answers
void RegisterTaobaoMethods(TVendorSim &sim);

struct TSimContext;
// A marketplace method of "taobao-v8" for one of the signed-in seller's Taobao shops ("shopId"), with
// the call log, the required parameters and the refusal switches of "errors".
using TSimTopHandler = std::function<TJson(TSimContext &context, TJson &shop)>;
void AddSimTopMethod(TVendorSim &sim, const QString &method, QStringList required, TSimTopHandler handler);
// The Taobao shops of the signed-in seller (the push database answers for all of them).
QList<TJson *> SimSessionTaobaoShops(TSimContext &context);
// What a handler of AddSimTopMethod answers to refuse the call with Taobao's "error_response".
TJson SimTopRefusal(const QString &code, const QString &msg, const QString &subCode, const QString &subMsg);

// A new Taobao shop of the simulated marketplace (a shop the seller authorises): the seeded shop's data
// under its own nick, id and seller id, with orders of its own created over the last day. An existing id
// is left as it is.
void SimTaobaoAddShop(TSimState &state, qint64 shopId, const QString &nick);
// A second (third …) Taobao shop the seeded seller authorised long ago: the new shop of SimTaobaoAddShop,
// listed among the main account's shops with a marketplace token of its own (handed out with the next
// sign-in), its token ending with the seeded ones. Its calls name its id and see only its own orders; the
// push database serves it beside the others.
void SimTaobaoBindShop(TSimState &state, qint64 shopId, const QString &nick);

namespace SimTaobao {
inline constexpr qint64 ShopId = 501;
inline constexpr const char *Nick = "velmora旗舰店";
// The seller's second Taobao shop, as the seller's-day tests and scripts bind it.
inline constexpr qint64 SecondShopId = 511;
inline constexpr const char *SecondNick = "velmora童装店";
inline constexpr qint64 UserId = 2200000501;
// 16 bytes of each seeded secret (hex), so tests can encrypt what the marketplace would send.
inline constexpr const char *SecretHex = "8b1c2d3e4f5a69788796a5b4c3d2e1f0";
inline constexpr const char *FenxiaoSecretHex = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
} // namespace SimTaobao

// The audit service's signature of form fields (without "sign"), as the audit service computes it.
QString SimYchSign(const QList<QPair<QString, QString>> &fields);
