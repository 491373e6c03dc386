// account_methods.h — the gateway's account service: staff accounts and their rights, bound mobiles,
// registration and passwords, SMS codes and captchas, shop authorisation, removal and shop data.
#pragma once

class TVendorSim;

void RegisterAccountMethods(TVendorSim &sim);

namespace SimAccounts {
// The bound mobile of the seeded main account, and the code every SMS send issues.
inline constexpr const char *MainMobile = "13912345678";
inline constexpr const char *SmsCode = "135790";
inline constexpr const char *ImgCode = "X4P9";
// A name the server reports with code 101.
inline constexpr const char *UnknownUser = "no-such-user";
// The provider's code an SMS send to this mobile fails with is state "accounts.smsErrors"[mobile].
} // namespace SimAccounts
