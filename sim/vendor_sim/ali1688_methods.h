// ali1688_methods.h — the 1688 gateway "ali1688-v8" of the simulator, answering in 1688's own JSON and
// refusing with its "errorCode"/"errorMessage" as the marketplace does: the account, the sender addresses,
// the order lists (by creation and by modification), the order, the receiver and invoice decryptions,
// the order numbers by receiver and the mergeable ones, the buyer's open id, the products and their stock,
// the shipment, the memo and flag and the batch rating, besides the calls of the older 1688 client. The
// vendor's 1688 token service "/AopRefreshToken.php" checks the renewal digest with its own copy of the
// deployment's texts, and the vendor's relay "/AopApi.php" checks "_aop_signature" with its own HMAC-SHA1.
//
// State member "ali1688": "shops" {shop id: {"nick","memberId","userId","companyName","email","shopUrl",
// "domains", "addresses", the orders of ali1688_orders.h, "products", and what the seller did: "sends"
// [{"orderId","mailNo","cpCode","entries"}], "memos" [{"orderId","memo","remarkIcon"}], "rates"
// [{"orderId","starLevel","content"}], "stocks" [{"productId","specId","quantity"}]; switches "invokeFail"
// N (the next N shipments fail inside the marketplace with "SERVICE:INVOKE_FAIL") and "busy" N (the next
// N calls of any method answer 1688's busy text)}}, "refreshTokens" {token: nick}, "renewals" (the count),
// "relayCalls" (accepted relay requests).
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class TVendorSim;
struct TSimState;

void RegisterAli1688Methods(TVendorSim &sim);

// The digest the token service expects for a random text and a refresh token.
QString SimAopDigest(const QString &random, const QString &refreshToken);
// The "_aop_signature" the relay expects of a path and its decoded query parameters.
QString SimAopSignature(const QString &path, const QList<QPair<QString, QString>> &params);

// A new 1688 shop of the simulated marketplace (a shop the seller authorises): its account, sender
// addresses, products, and orders of its own created over the last day. An existing id is left as it is.
void SimAli1688AddShop(TSimState &state, qint64 shopId, const QString &nick);

namespace SimAli1688 {
inline constexpr qint64 ShopId = 801;
inline constexpr const char *Nick = "aop-main";
// The refresh token the seeded 1688 shop holds; each renewal replaces it.
inline constexpr const char *RefreshToken = "aop-refresh-1";
inline constexpr int ExpiresIn = 36000;
// The seeded shop's account as "Ali1688AccountBasic" answers it.
inline constexpr qint64 UserId = 2200000801;
inline constexpr const char *Company = "维尔莫拉贸易";
inline constexpr const char *SenderName = "王店长";
inline constexpr const char *SenderMobile = "13900001111";
// The seeded shop's orders begin here.
inline constexpr const char *OrdersStart = "2026-12-10 08:00:00";
} // namespace SimAli1688
