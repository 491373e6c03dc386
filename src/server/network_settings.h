// network_settings.h — what the local settings say about the network at start-up: where the gateway is,
// the HTTP pool's engine and wait time-out, and whether names go to the vendor's look-up first.
#pragma once

#include "runtime/json.h"
#include "server/gateway_config.h"

class THttpPool;
class TVlmHelper;

struct TNetworkSettings {
    static constexpr int DefaultTimeoutSeconds = 15;
    // "HttpEngine": 0 the system's HTTP client, 1 libcurl.
    static constexpr int CurlEngine = 1;

    TGatewayConfig gateway;
    int engine = 0;                                 // as asked; libcurl serves every value
    bool engineAsked = false;                       // "HttpEngine" is in the document
    int timeoutSeconds = DefaultTimeoutSeconds;     // "RequestTimeout"
    bool useHttpDns = false;                        // "Dns.UseHttpDns"
    // "DisableSSLVerify": kept as the seller set it, but certificates are always checked (the gateway
    // and the push channel carry tokens and receivers); the start-up and the settings centre say so.
    bool disableSslVerify = false;
    static inline const QString SslVerifyIgnored =
        QStringLiteral("DisableSSLVerify 已设置，但为保护令牌和收件人信息，网关和推送通道仍验证数字证书");

    static TNetworkSettings FromSettings(const TJson &settings);
    // Points helper at the gateway and sets the pool's time-out; logs what cannot be had as asked.
    void Apply(TVlmHelper &helper, THttpPool &pool) const;
    // The engine a seller chose (the settings centre's save): libcurl serves every value; the choice is
    // logged when it cannot be had as asked.
    static void ApplyEngine(THttpPool &pool, int engine);
};
