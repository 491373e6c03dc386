// ali1688_methods.h — the 1688 gateway "ali1688-v8" of the simulator (the calls of the older 1688 client,
// for the 1688 shops in state "ali1688.shops") and the vendor's 1688 token service
// "/AopRefreshToken.php", which checks the renewal digest with its own copy of the deployment's texts.
#pragma once

#include <QString>

class TVendorSim;

void RegisterAli1688Methods(TVendorSim &sim);

// The digest the token service expects for a random text and a refresh token.
QString SimAopDigest(const QString &random, const QString &refreshToken);

namespace SimAli1688 {
inline constexpr qint64 ShopId = 801;
inline constexpr const char *Nick = "aop-main";
// The refresh token the seeded 1688 shop holds; each renewal replaces it.
inline constexpr const char *RefreshToken = "aop-refresh-1";
inline constexpr int ExpiresIn = 36000;
} // namespace SimAli1688
