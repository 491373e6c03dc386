// prelogin_keys.h — where the cipher of pre-login tokens comes from: a 16-character key text and two
// 32-byte blocks (64 hex digits each) kept as deployment settings (TCipherSettings: VELMORA_<NAME> or
// keys.ini [Keys]). The blocks are AES-128-ECB under the key text; the first 16 bytes of the first give
// the initialisation vector, the first 16 of the second the key. The gateway reads the same settings.
#pragma once

namespace PreLoginKeys {

inline constexpr const char *KeyTextName = "PreLoginKeyText";
inline constexpr const char *IvBlockName = "PreLoginIvBlock";
inline constexpr const char *KeyBlockName = "PreLoginKeyBlock";

// Built-in defaults: the gateway of a deployment that sets none accepts tokens made with these.
inline constexpr const char *DefaultKeyText = "Vlm6#Gw!PreLogin";
inline constexpr const char *DefaultIvBlock = "4e42bbfccc954192803f6d31f511545f3270384564451e103c7aef6a04090597";
inline constexpr const char *DefaultKeyBlock = "e4eef29faa112a7304518f12f7c3ccc65c3fcf79eb546dd9e11292bc4c1bcdb2";

// How long a token is accepted after it was made.
inline constexpr int LifetimeSeconds = 60;

} // namespace PreLoginKeys
