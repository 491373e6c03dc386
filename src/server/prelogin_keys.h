// prelogin_keys.h — where the cipher of pre-login tokens comes from: a 16-character key text and two
// 32-byte blocks (64 hex digits each) kept in the keys file (TCipherSettings: shipped, deployment and PC
// levels). The blocks are AES-128-ECB under the key text; the first 16 bytes of the first give
// the initialisation vector, the first 16 of the second the key. The gateway reads the same settings.
#pragma once

namespace PreLoginKeys {

inline constexpr const char *KeyTextName = "PreLoginKeyText";
inline constexpr const char *IvBlockName = "PreLoginIvBlock";
inline constexpr const char *KeyBlockName = "PreLoginKeyBlock";

// The shipped keys file holds the values a gateway of a deployment that sets none accepts.

// How long a token is accepted after it was made.
inline constexpr int LifetimeSeconds = 60;

} // namespace PreLoginKeys
