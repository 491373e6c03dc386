// gateway_config.h — where the gateway lives: scheme, the two gateway domains, the captcha server and an
// optional connect-to target, read from the local settings so the program can be pointed at a simulator.
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

struct TGatewayConfig {
    QString scheme = "https";
    QString domain = "gw.velmora.net";         // every gateway but "douyin-v8"
    QString secondDomain = "gw2.velmora.net";  // "douyin-v8"
    QString captchaUrl = "https://captcha.velmora.net";
    // "host:port" every gateway host is connected to instead (the simulator); empty for none.
    QString connectTo;
    // The legacy courier-account service that answers an outlet's waybill usage.
    QString logisticsUsageUrl = "https://api.velmora.net/ApiCal.php/GetWangDianUsage/";
    // Taobao's security-audit service: its services are "<label>." + this domain ("account", "gw").
    QString auditDomain = "ych.velmora.net";
    // The vendor's logistics trace service; empty: "/LogisticsTrace" on the host "logistics." + the domain.
    QString logisticsTraceUrl;

    // The gateways the client knows; connect-to routes are set for each of them.
    static QStringList KnownGateways();

    // From the local settings document: "Gateway.Scheme", "Gateway.Domain", "Gateway.SecondDomain",
    // "Gateway.CaptchaUrl", "Gateway.ConnectTo", "Gateway.LogisticsUsageUrl",
    // "Gateway.AuditDomain", "Gateway.LogisticsTraceUrl"; missing members keep the defaults above.
    static TGatewayConfig FromSettings(const TJson &settings);
    // The port vendor-sim listens on unless told otherwise (scripts/run starts it there).
    static constexpr int SimulatorPort = 18790;
    // The settings the simulator answers for (scheme http, its domain, connect-to 127.0.0.1:port).
    static TGatewayConfig ForSimulator(int port = SimulatorPort);

    QString Host(const QString &gateway) const;
    int DefaultPort() const { return scheme.compare("http", Qt::CaseInsensitive) == 0 ? 80 : 443; }
    // The audit service's hosts.
    QStringList AuditHosts() const;
    // Where trace requests go.
    QString TraceUrl() const;
    QString TraceHost() const { return QStringLiteral("logistics.") + domain; }
    // Installs the connect-to routes of every known gateway host, the audit and trace hosts on the shared HTTP pool (none when
    // connect-to is empty; routes set before stay).
    void ApplyConnectTo() const;
};
