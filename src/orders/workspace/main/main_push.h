// main_push.h — the push client as the sign-in sets it up: TLS on port 8883 (plain 1883 only with the
// switch "Debug", never as a fall-back), the broker, its user and password and the trusted authorities from
// the deployment's keys, this computer's client id, the logistics trace topics of the signed-in account,
// and the hooks that log errors and every message received with its secrets masked.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TMqttPushChannel;
struct TMqttSettings;

class TMainPush {
public:
    static constexpr int TlsPort = 8883;
    static constexpr int PlainPort = 1883;

    // The trace topics of a user id: a staff account ("seller:staff") gets its own and its main
    // account's, a main account one.
    static QStringList TraceTopics(const QString &userId);
    // The connection settings: the broker from the keys ("PushHost", "PushPort", "PushUserName",
    // "PushPassword", "PushCaFile"), TLS unless debug, the port by TLS unless the keys name one. False
    // when no broker host is set.
    static bool BrokerSettings(TMqttSettings &settings, bool debug);
    // The line logged for a received message: the topic and the payload with tokens, passwords and
    // receiver data masked.
    static QString MessageLogText(const QString &topic, const QByteArray &payload);

    // Configures the channel for the signed-in user and starts its connection; false when there is no
    // broker or the connection cannot start (the reason is logged).
    static bool Configure(TMqttPushChannel &channel, const QString &userId, bool debug);
};
