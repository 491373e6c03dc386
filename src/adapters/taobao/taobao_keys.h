// taobao_keys.h — the Taobao adapter's deployment values and built-in secrets in one place: the application
// key and secret, the relay and the marketplace's addresses, the field cipher's values and the security
// audit's key and signing text. Each is a setting (TCipherSettings) whose default ships in the keys file
// compiled in from resources/keys/taobao.ini, so no secret stands in the source.
#pragma once

#include <QString>

namespace TaobaoKeys {

QString AppKey();
QString AppSecret();
// The vendor's Taobao relay root, without the "?" the shop item adds.
QString RelayRoot();
QString OAuthUrl();
QString OAuthCallback();
QString ChatUrl();
// The per-shop address pattern; %1 is the marketplace's shop id.
QString ShopUrl();
QString SecretRandomNum();
QString FieldAesIv();
QString YchAppKey();
QString YchSecret();

// The value of a named key: the override, else the shipped default, else empty.
QString Value(const QString &name);

} // namespace TaobaoKeys
