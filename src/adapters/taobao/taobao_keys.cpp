/*
 * Fetches each of the adapter's deployment values by name from TCipherSettings, anew on every
 * call, through the one function Value; nothing is stored here.
 */
#include "adapters/taobao/taobao_keys.h"

#include "platform/privacy/cipher_settings.h"

namespace TaobaoKeys {

QString Value(const QString &name)
{
    return TCipherSettings::Value(name);
}

// The literals here and below are the keys of the settings and must match them letter for letter;
// a changed one looks up another entry.
QString AppKey() { return Value(QStringLiteral("TaobaoAppKey")); }
QString AppSecret() { return Value(QStringLiteral("TaobaoAppSecret")); }
QString RelayRoot() { return Value(QStringLiteral("TaobaoRelayRoot")); }
QString OAuthUrl() { return Value(QStringLiteral("TaobaoOAuthUrl")); }
QString OAuthCallback() { return Value(QStringLiteral("TaobaoOAuthCallback")); }
QString ChatUrl() { return Value(QStringLiteral("TaobaoChatUrl")); }
QString ShopUrl() { return Value(QStringLiteral("TaobaoShopUrl")); }
QString SecretRandomNum() { return Value(QStringLiteral("TaobaoSecretRandomNum")); }
QString FieldAesIv() { return Value(QStringLiteral("TaobaoFieldAesIv")); }
QString YchAppKey() { return Value(QStringLiteral("YchAppKey")); }
QString YchSecret() { return Value(QStringLiteral("YchSecret")); }

} // namespace TaobaoKeys
