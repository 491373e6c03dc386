// account_methods.h — the gateway's account side in the simulator: does an account exist, image codes,
// SMS codes, registration, password change and recovery. State lives in the state member "account":
// the accounts' bound mobiles, the image codes and SMS codes issued (per user and code type).
#pragma once

#include <QString>

class TVendorSim;
struct TSimState;

void RegisterAccountMethods(TVendorSim &sim);

// Records the code an SMS send issued for the user and code type, where the account calls check it (every
// send method of the gateway issues its codes this way once it knows the user).
void SimIssueSmsCode(TSimState &state, const QString &userName, const QString &type, const QString &mobile);

namespace SimAccount {
// Every image code the simulator issues reads this; every SMS code this.
inline constexpr const char *ImageCode = "K7Q2";
inline constexpr const char *SmsCode = "246810";
// The seeded main account's bound mobile.
inline constexpr const char *MainMobile = "13900009999";
} // namespace SimAccount
