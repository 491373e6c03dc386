#include "adapters/taobao/taobao_keys.h"

#include "platform/cipher_settings.h"
#include "platform/ini_file.h"

namespace TaobaoKeys {

namespace {

QString Shipped(const QString &name)
{
    static const TIniFile shipped(QStringLiteral(":/keys/taobao.ini"));
    return shipped.ReadString(QStringLiteral("Keys"), name);
}

} // namespace

QString Value(const QString &name)
{
    return TCipherSettings::Value(name, Shipped(name));
}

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
