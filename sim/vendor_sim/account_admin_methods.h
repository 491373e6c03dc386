// account_admin_methods.h — the gateway's account administration: staff accounts and their rights, adding,
// changing and removing bound mobiles, the SMS sends other than "SendSmsByAes" with the SMS provider's
// refusals, shop authorisation, removal and shop data. The sign-in's own account calls are in
// account_methods.
#pragma once

class TVendorSim;

void RegisterAccountAdminMethods(TVendorSim &sim);

namespace SimAccounts {
// The code every "SendSmsByRsa"/"SendSmsByExt" issues for a mobile (state "accounts.smsCodes").
inline constexpr const char *SmsCode = "135790";
// A name the server reports with code 101.
inline constexpr const char *UnknownUser = "no-such-user";
// The provider's code an SMS send to this mobile fails with is state "accounts.smsErrors"[mobile].
} // namespace SimAccounts
