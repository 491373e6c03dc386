/*
 * Looks each value up by its setting name at every call and keeps no copy here, trimming the two
 * addresses that must not end in a slash.
 */
#include "adapters/suning/suning_keys.h"

#include "platform/privacy/cipher_settings.h"

namespace {

QString SunKey(const char *name)
{
    return TCipherSettings::Value(QString::fromLatin1(name));
}

QString SunWithoutTrailingSlash(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

namespace SunKeys {

QString AppKey() { return SunKey("SunAppKey"); }
QString AppSecret() { return SunKey("SunAppSecret"); }
QString ItemCode() { return SunKey("SunItemCode"); }
QString RelayBaseUrl() { return SunWithoutTrailingSlash(SunKey("SunRelayBaseUrl")); }
// Without the trimming, a host set as "host/" would give "host//api/oauth/authorize".
QString AuthorizePage() { return SunWithoutTrailingSlash(SunKey("SunAuthorizeHost")) + QStringLiteral("/api/oauth/authorize"); }
QString ShopPage() { return SunKey("SunShopPage"); }

} // namespace SunKeys
