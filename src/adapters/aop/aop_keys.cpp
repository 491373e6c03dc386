/*
 * Composes the adapter's addresses from named settings. Hosts lose their trailing slashes before
 * they are returned or get a fixed path appended, so a joined address has a single slash at the
 * seam.
 */
#include "adapters/aop/aop_keys.h"

#include "platform/privacy/cipher_settings.h"

namespace {

QString AopKey(const char *name)
{
    return TCipherSettings::Value(QString::fromLatin1(name));
}

// Strips every trailing slash: "host//" becomes "host", and a text of slashes only becomes empty.
QString WithoutTrailingSlash(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

namespace AopKeys {

QString AppKey() { return AopKey("AopAppKey"); }
QString AppSecret() { return AopKey("AopAppSecret"); }

QStringList RelayHosts()
{
    return {WithoutTrailingSlash(AopKey("AopRelayPrimary")), WithoutTrailingSlash(AopKey("AopRelay1")),
            WithoutTrailingSlash(AopKey("AopRelay2"))};
}

QString RelayBase()
{
    return RelayHosts().constFirst() + QStringLiteral("/AopApi.php?");
}

QString AuthorizePage()
{
    return WithoutTrailingSlash(AopKey("AopAuthorizeHost")) + QStringLiteral("/auth/authorize.htm");
}

QString AuthCallback()
{
    return WithoutTrailingSlash(AopKey("AopAuthCallbackHost")) + QStringLiteral("/velmora/Action.php/Action/Api/AopCall/");
}

QString ImageHost()
{
    return WithoutTrailingSlash(AopKey("AopImageHost"));
}

} // namespace AopKeys
