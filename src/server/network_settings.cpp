// network_settings.cpp — network settings of the start-up.
#include "server/network_settings.h"

#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "server/vlm_helper.h"

namespace {

const QString NetworkSettingsLogTag = QStringLiteral("网络");

}  // namespace

TNetworkSettings TNetworkSettings::FromSettings(const TJson &settings)
{
    TNetworkSettings result;
    result.gateway = TGatewayConfig::FromSettings(settings);
    const TJson *engine = settings.ItemByPath(QStringLiteral("HttpEngine"));
    // A key that is there but null counts as not asked, just like a missing one.
    result.engineAsked = engine && !engine->IsNull();
    result.engine = int(settings.IntByPath(QStringLiteral("HttpEngine"), 0));
    // Kept in 64 bits until the range test is done: narrowed to int first, 4294967297 would turn
    // into 1 and pass.
    const qint64 timeout = settings.IntByPath(QStringLiteral("RequestTimeout"), DefaultTimeoutSeconds);
    // No wait at all, or one of more than a day, is a typing error: keep the default.
    result.timeoutSeconds = timeout > 0 && timeout <= 86400 ? int(timeout) : DefaultTimeoutSeconds;
    result.useHttpDns = settings.BoolByPath(QStringLiteral("Dns.UseHttpDns"), false);
    result.disableSslVerify = settings.BoolByPath(QStringLiteral("DisableSSLVerify"), false);
    return result;
}

void TNetworkSettings::Apply(TVlmHelper &helper, THttpPool &pool) const
{
    // The product fits an int for any value FromSettings lets through: 86400 seconds make 86400000
    // milliseconds.
    pool.SetDefaultTimeoutMs(timeoutSeconds * 1000);
    // Without the key, engine is 0, which is not CurlEngine, so an unguarded call would log a
    // refused choice that nobody made.
    if (engineAsked)
        ApplyEngine(pool, engine);
    if (disableSslVerify)
        TLog::Warning(NetworkSettingsLogTag, SslVerifyIgnored);
    if (useHttpDns)
        TLog::Info(NetworkSettingsLogTag, QStringLiteral("Dns.UseHttpDns 已开启, 但没有可用的域名查询服务, 使用系统解析"));
    helper.SetConfig(gateway);
}

void TNetworkSettings::ApplyEngine(THttpPool &, int engine)
{
    if (engine != CurlEngine)
        TLog::Info(NetworkSettingsLogTag, QStringLiteral("HttpEngine=%1 不可用, 使用 libcurl").arg(engine));
}
