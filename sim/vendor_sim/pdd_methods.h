// pdd_methods.h — the Pinduoduo gateway "pinduoduo-v8" of the simulator, answering in the shape the
// vendor's gateway gives Pinduoduo's replies (member names in camel case, Pinduoduo's refusals as its
// "error_response" in the message of a code-4 reply), from the seller's Pinduoduo shops. Every call must
// come with the shop's id, a page code the simulator issued ("X-PDD-PageCode", not expired) and a
// fingerprint ("X-PDD-Pati"); the receivers travel as the simulator's own ciphertext, which its masking,
// decryption (15 a minute per shop, with the risk check on "riskChecks") and search-form encryption read.
// The risk check's page is served on the simulator's own port ("/service-market/are-you-robot").
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>

class TVendorSim;
struct TSimState;
struct TSimContext;

// State member "pinduoduo" (TSimState::data), which tests may change:
//   "shops"       object: shop id -> {"mallId","mallName","owner","refundAddresses" [...], "orders" (the
//                 generator, pdd_orders.h), "orderMarks", "sends", "extraSends", "addressUpdates",
//                 "printReports", "quantities", "goods" [...] }
//   "pageCodes"   object: issued page code -> its expiry on the server's clock
//   "pageCodeLifetime" seconds a new page code lives (default 28800)
//   "clientTokens" object: token of "PddDecryptTokenGet" -> {"shopId","passed"}
//   "riskChecks"  number of decryptions still to be answered with 54001 (-1: every one until a check passed)
//   "decrypts"    array of {"shopId","orderSn","type","passed"} of every decryption answered
//   "decryptLimit" decryptions per minute and shop the marketplace allows (default 15)
//   "errors"      object: method -> {"error_code","error_msg","sub_code","sub_msg","times","after"}: after
//                 answering "after" calls the marketplace refuses that many (-1: every call)
//   "calls"       array of {"method","params","pageCode","pati"} of every pinduoduo-v8 call
void RegisterPddMethods(TVendorSim &sim);

namespace SimPdd {
// The seeded seller's Pinduoduo shop: listed among the account's shops without a token; the switch
// "--pdd-shop" (SimPddBindShop) gives it one.
inline constexpr qint64 ShopId = 503;
inline constexpr const char *MallName = "velmora拼多多店";
inline constexpr qint64 FirstMallId = 880000000;
} // namespace SimPdd

// A Pinduoduo shop of the simulated marketplace (one the seller authorises): its mall, refund address and
// an order generator of its own, orders created over the last day. An existing id is left as it is.
void SimPddAddShop(TSimState &state, qint64 shopId, const QString &mallName);
// The same shop listed among the main account's shops (when it is not) with a marketplace token of its own
// (handed out with the next sign-in), its token ending with the seeded ones.
void SimPddBindShop(TSimState &state, qint64 shopId, const QString &mallName);
// A marketplace token of Pinduoduo's form (40 lower-case letters and digits).
QString SimPddToken(qint64 shopId, qint64 serial);
// What the vendor's server relays of an authorisation: {"code":0,"result":{owner, tokens, ends}}.
void SimPddAuthorisation(TSimState &state, qint64 shopId, const QString &owner, const QString &token,
                         const QString &end, TJson &data);

// The simulator's ciphertext of a receiver value ("~…~" for names and addresses, "$…$" for numbers),
// the same for the same value; its plain text (empty for anything else); its masked form.
QString SimPddEncrypt(const QString &plain, bool number);
QString SimPddDecrypt(const QString &cipher);
QString SimPddMask(const QString &plain, bool number);

// A marketplace method of "pinduoduo-v8" for one of the signed-in seller's Pinduoduo shops ("shopId"),
// with the call log, the page code and fingerprint check, the required parameters and the refusals of
// "errors". A handler answers the data, or a refusal made by SimPddRefusal.
using TSimPddHandler = std::function<TJson(TSimContext &context, TJson &shop)>;
void AddSimPddMethod(TVendorSim &sim, const QString &method, QStringList required, TSimPddHandler handler);
TJson SimPddRefusal(int code, const QString &msg, const QString &subMsg, const QString &subCode = QString());
// The signed-in seller's Pinduoduo shop of an id; nullptr for another seller's or an unknown one.
TJson *SimPddShop(TSimContext &context, qint64 shopId);
