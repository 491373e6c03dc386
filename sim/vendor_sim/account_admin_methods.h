// account_admin_methods.h — the gateway's account administration: staff accounts and their rights, adding,
// changing and removing bound mobiles, the SMS sends other than "SendSmsByAes" with the SMS provider's
// refusals, shop authorisation, removal and shop data. The sign-in's own account calls are in
// account_methods.
//
// Shop authorisation: "AuthorizeLoginUrlGet" hands out a login page whose "state" names the authorisation;
// the seller logging into a shop there (the page's authorise button, authorize_page) is
// SimCompleteAuthorization (or the control request
// "/_sim/authorize" {"shopName", "expiresInSeconds", "state"}); "AuthorizeConfirm" with that state then
// binds the shop to the signed-in account (a new shop id from 600, a Taobao shop with orders of its own)
// or renews its token, its end the server's time plus the lifetime. "UserShopDelete" refuses the whole
// list when one shop is not the signed-in account's.
#pragma once

#include "runtime/json.h"

#include <QString>

class TVendorSim;
struct TSimState;

void RegisterAccountAdminMethods(TVendorSim &sim);

// The seller logged into shopName on the login page of the state (empty: the newest one still waiting);
// the refusal text, empty when done.
QString SimCompleteAuthorization(TSimState &state, const QString &shopName, qint64 expiresInSeconds = 0,
                                 const QString &stateName = QString());
// The authorisation a login page's state names ({"shopType","userId","shopName" (empty while it waits),
// "expiresIn"}); null when there is none (never handed out, or confirmed already).
TJson SimAuthorization(TSimState &state, const QString &stateName);
// The seller logs into shopName on the next login page as soon as it is handed out (once).
void SimAuthorizeNextLogin(TSimState &state, const QString &shopName, qint64 expiresInSeconds = 0);

namespace SimAccounts {
// The login page's path on the simulator's port; "accounts.loopbackLoginPage" true hands out its address
// there ("http://127.0.0.1:<port>/authorize?shopType=…&state=…"), else on the vendor's host
// "auth.velmora.test". Every address handed out is kept in "accounts.loginPages" and, with
// "accounts.announceLoginPages", printed on the simulator's output.
inline constexpr const char *LoginPagePath = "authorize";
// A new authorisation's token lifetime unless the login says otherwise, and the first new shop's id.
inline constexpr qint64 TokenLifetimeSeconds = 30LL * 86400;
inline constexpr qint64 FirstAuthorisedShopId = 600;
// The code every "SendSmsByRsa"/"SendSmsByExt" issues for a mobile (state "accounts.smsCodes").
inline constexpr const char *SmsCode = "135790";
// A name the server reports with code 101.
inline constexpr const char *UnknownUser = "no-such-user";
// The provider's code an SMS send to this mobile fails with is state "accounts.smsErrors"[mobile].
} // namespace SimAccounts
