// gateway_config.cpp — gateway addresses from settings.
#include "server/gateway_config.h"

#include "runtime/http_pool.h"

QStringList TGatewayConfig::KnownGateways()
{
    // ApplyConnectTo walks this list, so a gateway left out is still reached at its real host when
    // connect-to is set.
    return {"oauth-v6",  "core-v4",    "taobao-v8",  "jingdong-v8", "pinduoduo-v8",
            "douyin-v8", "kuaishou-v8", "ali1688-v8", "suning-v8"};
}

TGatewayConfig TGatewayConfig::FromSettings(const TJson &settings)
{
    // Starts with the defaults, and each member is its own fallback below: settings with only
    // "Gateway.Scheme" change nothing but the scheme.
    TGatewayConfig config;
    config.scheme = settings.ValueByPath("Gateway.Scheme", config.scheme);
    config.domain = settings.ValueByPath("Gateway.Domain", config.domain);
    config.secondDomain = settings.ValueByPath("Gateway.SecondDomain", config.secondDomain);
    config.captchaUrl = settings.ValueByPath("Gateway.CaptchaUrl", config.captchaUrl);
    config.connectTo = settings.ValueByPath("Gateway.ConnectTo", config.connectTo);
    config.logisticsUsageUrl = settings.ValueByPath("Gateway.LogisticsUsageUrl", config.logisticsUsageUrl);
    config.auditDomain = settings.ValueByPath("Gateway.AuditDomain", config.auditDomain);
    config.logisticsTraceUrl = settings.ValueByPath("Gateway.LogisticsTraceUrl", config.logisticsTraceUrl);
    return config;
}

TGatewayConfig TGatewayConfig::ForSimulator(int port)
{
    // The ".test" names are reserved and do not resolve publicly, so these hosts are reached
    // through connectTo, once ApplyConnectTo has been called.
    TGatewayConfig config;
    config.scheme = "http";
    config.domain = "gw.velmora.test";
    config.secondDomain = "gw2.velmora.test";
    config.captchaUrl = QStringLiteral("http://127.0.0.1:%1/captcha").arg(port);
    config.connectTo = QStringLiteral("127.0.0.1:%1").arg(port);
    config.logisticsUsageUrl = QStringLiteral("http://127.0.0.1:%1/LogisticsUsageGet").arg(port);
    config.auditDomain = "ych.velmora.test";
    config.logisticsTraceUrl = QStringLiteral("http://127.0.0.1:%1/LogisticsTrace").arg(port);
    return config;
}

QString TGatewayConfig::Host(const QString &gateway) const
{
    return gateway + '.' + (gateway == QLatin1String("douyin-v8") ? secondDomain : domain);
}

void TGatewayConfig::ApplyConnectTo() const
{
    THttpPool &pool = THttpPool::Shared();
    // The last colon separates the port: "localhost:18790" has colon 9, giving host "localhost"
    // and port 18790. The check below also turns away text without a colon (-1) or without a host
    // (0).
    const int colon = connectTo.lastIndexOf(':');
    if (connectTo.isEmpty() || colon <= 0)
        return;
    const QString toHost = connectTo.left(colon);
    const int toPort = connectTo.mid(colon + 1).toInt();
    // Routes are set for a host and port together, and DefaultPort follows the scheme (80 or 443),
    // so scheme and domains must be final before this runs.
    for (const QString &gateway : KnownGateways())
        pool.SetConnectTo(Host(gateway), DefaultPort(), toHost, toPort);
    QStringList hosts = AuditHosts();
    hosts << TraceHost();
    for (const QString &host : hosts)
        pool.SetConnectTo(host, DefaultPort(), toHost, toPort);
}

QString TGatewayConfig::TraceUrl() const
{
    // A configured address is used whole, with its own scheme and path.
    return logisticsTraceUrl.isEmpty() ? scheme + QStringLiteral("://") + TraceHost() + QStringLiteral("/LogisticsTrace")
                                       : logisticsTraceUrl;
}

QStringList TGatewayConfig::AuditHosts() const
{
    return {"account." + auditDomain, "gw." + auditDomain};
}
