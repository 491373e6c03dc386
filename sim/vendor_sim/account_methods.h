// account_methods.h — the gateway's account side in the simulator: does an account exist, image codes,
// SMS codes, registration, password change and recovery. State lives in the state member "account":
// the accounts' bound mobiles, the image codes and SMS codes issued (per user and code type).
#pragma once

class TVendorSim;

void RegisterAccountMethods(TVendorSim &sim);

namespace SimAccount {
// Every image code the simulator issues reads this; every SMS code this.
inline constexpr const char *ImageCode = "K7Q2";
inline constexpr const char *SmsCode = "246810";
// The seeded main account's bound mobile.
inline constexpr const char *MainMobile = "13900009999";
} // namespace SimAccount
