// jd_methods.h — the JD gateway "jingdong-v8" of the simulator, answering in JD's JSON shape from a seeded
// JD shop: the seller, ship addresses and warehouses, the key service with its voucher (signed by a test
// certificate authority the simulator makes once per process with OpenSSL) and keys that rotate on the
// simulator's clock, the buyers' numbers, the receiver search, the merge check, and JD's access and
// key-security logs. A refusal travels as the gateway's code 4 with JD's "error_response" in "msg".
#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class TVendorSim;
struct TSimState;
struct TSimContext;

// State member "jd" (TSimState::data), which tests may change:
//   "shops"    object: shop id -> {"venderId","shopName","shopId","cateMain","addresses" (JD's ship addresses),
//              "warehouses" [{"seqNum","name"}], "numbers" {orderId: {"customerPhone","consMobilePhone"}},
//              "receivers" [{"orderId","name","mobile","created"}], "sessionExpired" (every call refused as an
//              expired token, code 19)}
//   "kms"      {"service", "epoch" (sim time of version 1), "periodSeconds" (one version's turn), "revoked"
//              [versions with status 2], "corrupt" [versions whose digest does not match], "badSignature"
//              (the voucher's signature is wrong), "noVoucher", "encryptVersion" (fields are enciphered with
//              this version instead of the current one; one the list lacks gives JD's 205 at the client),
//              "futureFields" (fields carry the id that announces newer keys)}
//   "errors"   object: method -> {"code","zh_desc","times","after","resultCode"}: after answering "after"
//              calls the marketplace refuses "times" of them (-1: every one) with "error_response", or,
//              with "resultCode", with a response whose "code" is 0 and whose "result" holds the code
//   "answers"  object: method -> the data every call of that method answers instead (an array: one
//              element per call in turn, the last one answering the calls after it)
//   "calls"    array of {"method","params"} of every jingdong-v8 call of a shop
//   "isvLogs"  array of {"method","body"} of the ISV logs; "securityReports" array of the record bodies
void RegisterJdMethods(TVendorSim &sim);

using TSimJdHandler = std::function<TJson(TSimContext &context, TJson &shop)>;
// A marketplace method of "jingdong-v8" for one of the signed-in seller's JD shops ("shopId"), with the
// call log, the required parameters and the refusal switches of "errors".
void AddSimJdMethod(TVendorSim &sim, const QString &method, QStringList required, TSimJdHandler handler);
// What a handler answers to refuse the call with JD's "error_response".
TJson SimJdRefusal(const QString &code, const QString &message);

// A new JD shop of the simulated marketplace (a shop the seller authorises), with the seeded shop's data
// under its own name and ids. An existing id is left as it is.
void SimJdAddShop(TSimState &state, qint64 shopId, const QString &name);

// The certificate authority of the vouchers: its certificate as PEM, made once per process.
QByteArray SimJdVoucherCaPem();
// The key service's current version on the simulator's clock.
int SimJdCurrentKeyVersion(const TSimState &state);
// A field as JD enciphers it for the state's key service: with the version given, else the one "kms"
// names, else the current one.
QString SimJdEncrypt(const TSimState &state, const QString &text, int version = 0);
// The id of a key version, as Base64 of its 16 bytes.
QByteArray SimJdKeyId(const TSimState &state, int version);

namespace SimJd {
inline constexpr qint64 ShopId = 502;
inline constexpr const char *ShopName = "velmora京东店";
inline constexpr qint64 VenderId = 20000502;
inline constexpr const char *JdShopId = "1000502";
inline constexpr const char *Service = "velmora-sim-kms";
} // namespace SimJd
