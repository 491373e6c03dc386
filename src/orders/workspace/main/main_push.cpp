/*
 * Prepares the push client for a signed-in user and starts it. Configure fills the connection
 * settings from the stored keys, installs the log hooks, subscribes the user's trace topics and
 * only then connects. Without a broker host it stops before touching the client. Received payloads
 * are masked before they reach the log.
 */
#include "orders/workspace/main/main_push.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/action_log.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"
#include "runtime/mqtt_client.h"
#include "server/push_channel.h"

namespace {

const QString MainPushLogTag = QStringLiteral("MQTT");
const QString TracePrefix = QStringLiteral("/Logistics/Trace/");

QString Key(const char *name)
{
    return TCipherSettings::Value(QString::fromLatin1(name));
}

} // namespace

QStringList TMainPush::TraceTopics(const QString &userId)
{
    QStringList topics;
    if (userId.isEmpty())
        return topics;
    // "12:7" yields /Logistics/Trace/12:7 and then /Logistics/Trace/12; "12" has no colon, so
    // section() returns it whole and it yields one topic.
    if (userId.contains(u':'))
        topics << TracePrefix + userId;
    topics << TracePrefix + userId.section(u':', 0, 0);
    return topics;
}

bool TMainPush::BrokerSettings(TMqttSettings &settings, bool debug)
{
    settings.host = Key("PushHost");
    if (settings.host.isEmpty())
        return false;
    settings.tls = !debug;
    settings.port = Key("PushPort").toInt();
    // toInt() gives 0 for an empty or non-numeric key, so these fall back to the default port as
    // well.
    if (settings.port <= 0)
        settings.port = settings.tls ? TlsPort : PlainPort;
    settings.caFile = settings.tls ? Key("PushCaFile") : QString();
    settings.userName = Key("PushUserName");
    settings.password = Key("PushPassword");
    return true;
}

QString TMainPush::MessageLogText(const QString &topic, const QByteArray &payload)
{
    TJson parsed;
    QString body;
    if (parsed.TryParse(payload))
        body = QString::fromUtf8(TLogMask::MaskedJsonText(parsed));
    else
        body = TLogMask::Scrub(QString::fromUtf8(payload));
    return QStringLiteral("收到推送主题 %1,内容:\r\n%2").arg(topic, body);
}

bool TMainPush::Configure(TMqttPushChannel &channel, const QString &userId, bool debug)
{
    TMqttClient &client = channel.Client();
    // Starts from the client's present settings, so that values BrokerSettings does not set, such
    // as clientId, are kept.
    TMqttSettings settings = client.Settings();
    if (!BrokerSettings(settings, debug)) {
        TLog::Warning(MainPushLogTag, QStringLiteral("ClientId=%1 未设置推送服务器，推送未连接").arg(settings.clientId));
        return false;
    }
    LogAction(MainPushLogTag, QStringLiteral("ClientId=%1").arg(settings.clientId));
    client.SetErrorHook([](int code, const QString &message) {
        TLog::Error(MainPushLogTag, QStringLiteral("错误(%1) %2").arg(code).arg(TLogMask::Scrub(message)));
    });
    client.SetMessageHook([](const TMqttMessage &message) {
        // Tested first to spare parsing and masking each payload when Debug is off.
        if (TLog::IsEnabled(TLogLevel::Debug))
            TLog::Debug(MainPushLogTag, MessageLogText(message.topic, message.payload));
    });
    client.Subscribe(TraceTopics(userId), 0);
    // A connected client keeps its connection: the hooks and topics above are applied, the newly
    // read broker settings are not.
    if (client.IsConnected())
        return true;
    client.SetSettings(settings);
    TLog::Info(MainPushLogTag, QStringLiteral("推送客户端 ClientId=%1 连接 %2:%3（%4）")
                           .arg(settings.clientId, settings.host)
                           .arg(settings.port)
                           .arg(settings.tls ? QStringLiteral("TLS") : QStringLiteral("未加密，Debug")));
    return client.Start();
}
