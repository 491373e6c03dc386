// login_methods.h — the gateway's sign-in side: "UserLogin" with its captcha and SMS steps, rotating
// "RefreshToken", the rights of main and staff accounts and the account's shop list, with seed accounts.
#pragma once

#include <QString>

class TJson;
class TVendorSim;
struct TSimState;

void RegisterLoginMethods(TVendorSim &sim);

// Whether token is a pre-login token made with the deployment's key settings and not yet expired
// (on the runtime clock).
bool SimPreLoginTokenValid(const QString &token);
// Whether the shop's marketplace token ("expireTime" of its entry in "login.shops") has run out
// on the server's clock.
bool SimShopTokenExpired(const TSimState &state, const TJson &shop);
// The entry of a shop id among every seller's shops ("login.shops"), with the seller it belongs to; nullptr
// when no seller has it.
const TJson *SimAccountShop(const TSimState &state, qint64 shopId, QString *owner = nullptr);
// The account a sign-in's pending SMS step belongs to when token is its login-session token; else empty.
QString SimPendingLoginUser(TSimState &state, const QString &token);

// Seed data the tests refer to.
namespace SimLogin {
inline constexpr const char *MainUser = "velmora";
inline constexpr const char *MainPassword = "velmora-pass";
inline constexpr const char *StaffUser = "velmora:staff";
inline constexpr const char *StaffPassword = "staff-pass";
inline constexpr const char *CaptchaUser = "captcha-user";
inline constexpr const char *CaptchaPassword = "captcha-pass";
inline constexpr const char *CaptchaCode = "K7Q2";
inline constexpr const char *SmsUser = "sms-user";
inline constexpr const char *SmsPassword = "sms-pass";
inline constexpr const char *SmsCode = "246810";
inline constexpr const char *SmsMobiles = "13812341234,13956785678";
// Answers with bare texts: the access token on success, the login-session token when SMS is needed.
inline constexpr const char *BareUser = "bare-user";
inline constexpr const char *BarePassword = "bare-pass";
inline constexpr const char *LockedUser = "locked-user";
inline constexpr const char *LockedPassword = "locked-pass";
inline constexpr const char *LockedMessage = "账号已被冻结，请联系客服";
// The end of the seeded shops' marketplace tokens; a shop authorised later gets the server's time plus its
// lifetime (account_admin_methods).
inline constexpr const char *SeededTokenEnd = "2099-12-31 23:59:59";
} // namespace SimLogin
