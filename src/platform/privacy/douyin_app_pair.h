// douyin_app_pair.h — the stored form of a Douyin shop's own app pair (its shop attribute 15001): the main
// window's shop-binding tool writes it, the Douyin shop reads it back. "appId=appKey" under AES-256-CBC
// with the keys file's "DouyinAppPairKey" and "DouyinAppPairIv", written as Base64 of the cipher's hex
// digits; pairs already stored stay readable as long as those values are the ones that wrote them.
#pragma once

#include <QString>

// The attribute type of the pair in top_attrs (src_table 'top_shop', src_key the shop's account).
inline constexpr int DouyinAppPairAttribute = 15001;

QString EncryptDouyinAppPair(const QString &appId, const QString &appKey);
// False (the outputs untouched) unless the text decrypts to a non-empty id and a non-empty key: split at
// its first "=", the id the text before it (the whole text without one), the key the text after it.
bool DecryptDouyinAppPair(const QString &stored, QString &appId, QString &appKey);
