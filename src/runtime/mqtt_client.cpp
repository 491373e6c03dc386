/*
 * Wraps one libmosquitto client whose network loop runs on the library's own thread. Start builds
 * the handle from the stored settings and starts that thread, on which the broker's events then
 * arrive through the static callbacks, with self as the TMqttClient. Wanted topics are kept in
 * FSubscriptions and sent on every successful connect, so Subscribe may come before the
 * connection. Ids of requests the broker has yet to answer sit in FUnacknowledged, and
 * FConnectedChanged wakes the waits for connection and subscription. Hooks and handlers are copied
 * under FLock and called after its release, so they may call back into the client.
 */
#include "runtime/mqtt_client.h"

#include "runtime/log.h"

#include <QRegularExpression>

#include <mosquitto.h>

#include <chrono>

namespace {

const QString MqttLogTag = QStringLiteral("MQTT");

void InitLibraryOnce()
{
    // The library must be initialised before its first use, however many clients are created and
    // on whichever threads.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Where Debian keeps the system's trusted authorities.
const char SystemCaPath[] = "/etc/ssl/certs";

} // namespace

TMqttClient::TMqttClient()
{
    InitLibraryOnce();
}

TMqttClient::~TMqttClient()
{
    // The network thread must end before the members go, because its callbacks reach them through
    // self.
    Stop();
}

void TMqttClient::SetSettings(const TMqttSettings &settings)
{
    std::lock_guard<std::mutex> guard(FLock);
    FSettings = settings;
}

TMqttSettings TMqttClient::Settings() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FSettings;
}

QString TMqttClient::ClientId() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FSettings.clientId;
}

// True means that the network thread runs, not that the broker has answered; WaitConnected tells
// that.
bool TMqttClient::Start()
{
    // Drops an earlier handle, so Start also serves as a restart, and the way for changed settings
    // to take effect.
    Stop();
    const TMqttSettings settings = Settings();
    if (settings.host.isEmpty() || settings.port <= 0) {
        ReportError(MOSQ_ERR_INVAL, QStringLiteral("no broker address"));
        return false;
    }
    const QByteArray clientId = settings.clientId.toUtf8();
    // With a null id the library makes one up, which it allows only for a clean session; otherwise
    // it returns no client.
    FMosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), settings.cleanSession, this);
    if (!FMosq) {
        ReportError(MOSQ_ERR_NOMEM, QStringLiteral("cannot create the client"));
        return false;
    }
    mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(FMosq, &TMqttClient::OnConnect);
    mosquitto_disconnect_callback_set(FMosq, &TMqttClient::OnDisconnect);
    mosquitto_message_callback_set(FMosq, &TMqttClient::OnMessage);
    mosquitto_subscribe_callback_set(FMosq, &TMqttClient::OnSubscribe);
    mosquitto_unsubscribe_callback_set(FMosq, &TMqttClient::OnUnsubscribe);
    mosquitto_log_callback_set(FMosq, &TMqttClient::OnLog);
    // A configured maximum below the configured minimum is raised to it: 5 and 3 give 5 and 5. The
    // last argument makes the delay grow exponentially between attempts.
    mosquitto_reconnect_delay_set(FMosq, unsigned(qMax(1, settings.reconnectDelayMinSeconds)),
                                  unsigned(qMax(settings.reconnectDelayMinSeconds, settings.reconnectDelayMaxSeconds)),
                                  true);
    if (!settings.userName.isEmpty()) {
        const QByteArray user = settings.userName.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        // A null password sends the user name alone.
        mosquitto_username_pw_set(FMosq, user.constData(), password.isEmpty() ? nullptr : password.constData());
    }
    if (settings.tls) {
        // A configured CA file replaces the system directory; the two are not combined.
        const QByteArray caFile = settings.caFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(FMosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                                         caFile.isEmpty() ? SystemCaPath : nullptr, nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            mosquitto_tls_opts_set(FMosq, 1, nullptr, nullptr);   // the peer's certificate and name are checked
        if (rc != MOSQ_ERR_SUCCESS) {
            ReportError(rc, QStringLiteral("TLS set-up failed: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
            mosquitto_destroy(FMosq);
            // A null FMosq is what marks the client as stopped for the other methods.
            FMosq = nullptr;
            return false;
        }
    }

    // Reset before the thread starts, since OnConnect counts up on that thread.
    FConnectCount.store(0);
    const QByteArray host = settings.host.toUtf8();
    // Returns without waiting for the broker. The keep-alive is at least 5 seconds, whatever is
    // configured.
    const int rc = mosquitto_connect_async(FMosq, host.constData(), settings.port, qMax(5, settings.keepAliveSeconds));
    // A first attempt that fails is retried by the client's thread like any lost connection.
    if (rc != MOSQ_ERR_SUCCESS)
        ReportError(rc, QString::fromUtf8(mosquitto_strerror(rc)));
    const int loop = mosquitto_loop_start(FMosq);
    // Unlike a failed connect this is final: without the thread nothing would be sent, received or
    // retried.
    if (loop != MOSQ_ERR_SUCCESS) {
        ReportError(loop, QString::fromUtf8(mosquitto_strerror(loop)));
        mosquitto_destroy(FMosq);
        FMosq = nullptr;
        return false;
    }
    FStarted = true;
    return true;
}

void TMqttClient::Stop()
{
    if (!FMosq)
        return;
    if (FStarted) {
        // The disconnect request has to come first, because an unforced loop_stop waits for the
        // thread to end, and the thread ends only after a disconnect.
        mosquitto_disconnect(FMosq);
        // FLock must not be held here: OnDisconnect takes it on the thread being waited for, and
        // the two would block each other.
        mosquitto_loop_stop(FMosq, false);
        FStarted = false;
    }
    // Only now can no callback be using the handle any more.
    mosquitto_destroy(FMosq);
    FMosq = nullptr;
    std::lock_guard<std::mutex> guard(FLock);
    FConnected.store(false);
    FUnacknowledged.clear();
    FConnectedChanged.notify_all();
}

bool TMqttClient::WaitConnected(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(FLock);
    // Returns at once when connected. A timeout of zero or below makes this a plain test of the
    // state.
    return FConnectedChanged.wait_for(guard, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                      [this] { return FConnected.load(); });
}

void TMqttClient::OnConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<TMqttClient *>(self);
    // The broker answered but refused, for example over the credentials; FConnected stays false.
    if (rc != 0) {
        client->ReportError(rc, QString::fromUtf8(mosquitto_connack_string(rc)));
        return;
    }
    // Connected first, so that a Subscribe racing with this sends its topics itself.
    client->FConnected.store(true);
    // A clean session forgets subscriptions: they go out again on every connection.
    client->SendSubscriptions();
    client->FConnectCount.fetch_add(1);
    std::function<void(bool)> hook;
    {
        // FConnected was set without the lock. Taking it before the notify means that a waiter has
        // either seen the new value or is already asleep and gets woken; otherwise the wake-up
        // could fall between its test and its sleep.
        std::lock_guard<std::mutex> guard(client->FLock);
        hook = client->FConnectionHook;
        client->FConnectedChanged.notify_all();
    }
    if (hook)
        hook(true);
}

void TMqttClient::OnSubscribe(mosquitto *, void *self, int mid, int, const int *)
{
    auto *client = static_cast<TMqttClient *>(self);
    std::lock_guard<std::mutex> guard(client->FLock);
    // Once the last open id is gone, WaitSubscribed can return.
    client->FUnacknowledged.removeAll(mid);
    client->FConnectedChanged.notify_all();
}

void TMqttClient::OnLog(mosquitto *, void *self, int level, const char *text)
{
    // Some failures, a TLS handshake refused for one, reach the client only as a log line.
    if (level != MOSQ_LOG_ERR)
        return;
    const QString message = QString::fromUtf8(text);
    // The log line carries no error code, so the kind of failure is told from its text.
    const bool tls = message.contains(QLatin1String("SSL")) || message.contains(QLatin1String("TLS"));
    static_cast<TMqttClient *>(self)->ReportError(tls ? MOSQ_ERR_TLS : MOSQ_ERR_UNKNOWN, message);
}

void TMqttClient::OnUnsubscribe(mosquitto *, void *self, int mid)
{
    auto *client = static_cast<TMqttClient *>(self);
    std::lock_guard<std::mutex> guard(client->FLock);
    client->FUnacknowledged.removeAll(mid);
    client->FConnectedChanged.notify_all();
}

bool TMqttClient::WaitSubscribed(int timeoutMs)
{
    // Waits for open unsubscribes as well, since they share the list. Don't wait here from a hook
    // or handler called by the network thread: the answers are handled on that same thread and
    // cannot arrive meanwhile.
    std::unique_lock<std::mutex> guard(FLock);
    return FConnectedChanged.wait_for(guard, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                      [this] { return FConnected.load() && FUnacknowledged.isEmpty(); });
}

int TMqttClient::SendSubscribe(const QString &topic, int qos)
{
    const QByteArray utf8 = topic.toUtf8();
    int mid = 0;
    // The lock covers the call so that the acknowledgement cannot be handled before the id is recorded.
    std::lock_guard<std::mutex> guard(FLock);
    const int rc = mosquitto_subscribe(FMosq, &mid, utf8.constData(), qos);
    if (rc == MOSQ_ERR_SUCCESS)
        FUnacknowledged.append(mid);
    return rc;
}

void TMqttClient::OnDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<TMqttClient *>(self);
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> guard(client->FLock);
        client->FConnected.store(false);
        // Answers to these requests will not come over the lost connection; the next connect sends
        // the topics again under new ids.
        client->FUnacknowledged.clear();
        hook = client->FConnectionHook;
        client->FConnectedChanged.notify_all();
    }
    if (hook)
        hook(false);
    // Zero means that the client itself asked to disconnect, so Stop is not reported as an error.
    if (rc != 0)
        client->ReportError(rc, QStringLiteral("connection lost: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
}

void TMqttClient::OnMessage(mosquitto *, void *self, const mosquitto_message *raw)
{
    auto *client = static_cast<TMqttClient *>(self);
    TMqttMessage message;
    message.topic = QString::fromUtf8(raw->topic);
    // The library frees the message after the callback, so topic and payload are copied. The
    // explicit length keeps payloads that contain zero bytes whole.
    message.payload = QByteArray(static_cast<const char *>(raw->payload), raw->payloadlen);
    message.qos = raw->qos;
    message.retain = raw->retain;

    THandler hook;
    QList<THandler> handlers;
    {
        std::lock_guard<std::mutex> guard(client->FLock);
        hook = client->FMessageHook;
        // Collected first and called without the lock, so a handler may register or unregister
        // others. One that is unregistered at this moment may still receive this message.
        for (const TDispatch &dispatch : std::as_const(client->FDispatch))
            if (TopicMatches(dispatch.pattern, message.topic, dispatch.match))
                handlers.append(dispatch.handler);
    }
    // Exceptions must not travel through the C library that called. One try covers the hook and
    // all handlers, so the first to throw ends the delivery of this message.
    try {
        if (hook)
            hook(message);
        for (const THandler &handler : std::as_const(handlers))
            handler(message);
    } catch (const std::exception &error) {
        TLog::Error(MqttLogTag, QStringLiteral("处理推送主题 %1 出错: %2").arg(message.topic, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        TLog::Error(MqttLogTag, QStringLiteral("处理推送主题 %1 出错").arg(message.topic));
    }
}

void TMqttClient::ReportError(int code, const QString &message)
{
    // The hook runs on the thread that met the error: the network thread for lost connections, the
    // caller's for a failed Publish.
    TErrorHook hook;
    {
        std::lock_guard<std::mutex> guard(FLock);
        hook = FErrorHook;
    }
    TLog::Debug(MqttLogTag, QStringLiteral("错误(%1) %2").arg(code).arg(message));
    if (hook)
        hook(code, message);
}

void TMqttClient::SendSubscriptions()
{
    QList<TSubscription> subscriptions;
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Copied because SendSubscribe takes FLock itself, and the mutex is not recursive.
        subscriptions = FSubscriptions;
        // Ids from before this connection would never be answered and would hold up
        // WaitSubscribed.
        FUnacknowledged.clear();
    }
    for (const TSubscription &subscription : std::as_const(subscriptions)) {
        const int rc = SendSubscribe(subscription.topic, subscription.qos);
        if (rc != MOSQ_ERR_SUCCESS)
            ReportError(rc, QStringLiteral("subscribe %1: %2").arg(subscription.topic, QString::fromUtf8(mosquitto_strerror(rc))));
    }
}

void TMqttClient::Subscribe(const QStringList &topics, int qos)
{
    // MQTT knows the levels 0 to 2, so a 5 is sent as 2.
    qos = qBound(0, qos, 2);
    QStringList added;
    {
        std::lock_guard<std::mutex> guard(FLock);
        for (const QString &topic : topics) {
            if (topic.isEmpty())
                continue;
            bool known = false;
            // Each topic is listed once; subscribing again only changes its QoS.
            for (TSubscription &subscription : FSubscriptions)
                if (subscription.topic == topic) {
                    subscription.qos = qos;
                    known = true;
                }
            if (!known)
                FSubscriptions.append({topic, qos});
            // Known topics are included too, so that a changed QoS reaches the broker.
            added << topic;
        }
    }
    if (!FMosq || !IsConnected())
        return;   // sent when the connection comes
    for (const QString &topic : std::as_const(added)) {
        const int rc = SendSubscribe(topic, qos);
        if (rc != MOSQ_ERR_SUCCESS)
            ReportError(rc, QStringLiteral("subscribe %1: %2").arg(topic, QString::fromUtf8(mosquitto_strerror(rc))));
    }
}

void TMqttClient::Unsubscribe(const QStringList &topics)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Removed even without a connection, so the next connect does not subscribe to it again.
        FSubscriptions.removeIf([&](const TSubscription &subscription) { return topics.contains(subscription.topic); });
    }
    if (!FMosq || !IsConnected())
        return;
    for (const QString &topic : topics) {
        const QByteArray utf8 = topic.toUtf8();
        int mid = 0;
        // Held across the call for the same reason as in SendSubscribe: OnUnsubscribe must find
        // the id recorded.
        std::lock_guard<std::mutex> guard(FLock);
        if (mosquitto_unsubscribe(FMosq, &mid, utf8.constData()) == MOSQ_ERR_SUCCESS)
            FUnacknowledged.append(mid);
    }
}

QStringList TMqttClient::Subscriptions() const
{
    std::lock_guard<std::mutex> guard(FLock);
    QStringList topics;
    for (const TSubscription &subscription : FSubscriptions)
        topics << subscription.topic;
    return topics;
}

bool TMqttClient::Publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    // Messages are not kept for later: without a connection the caller gets false and has to try
    // again.
    if (!FMosq || !IsConnected())
        return false;
    const QByteArray utf8 = topic.toUtf8();
    const int rc = mosquitto_publish(FMosq, nullptr, utf8.constData(), int(payload.size()), payload.constData(),
                                     qBound(0, qos, 2), retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        ReportError(rc, QStringLiteral("publish %1: %2").arg(topic, QString::fromUtf8(mosquitto_strerror(rc))));
        return false;
    }
    // The library has accepted the message; whether the broker received it is not known here.
    return true;
}

int TMqttClient::RegisterDispatch(const QString &pattern, THandler handler, TMqttMatch match)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Ids count upwards and are not given out again, so an old id cannot remove a newer handler.
    const int id = FNextDispatchId++;
    FDispatch.append({id, pattern, match, std::move(handler)});
    return id;
}

void TMqttClient::UnregisterDispatch(int id)
{
    std::lock_guard<std::mutex> guard(FLock);
    FDispatch.removeIf([id](const TDispatch &dispatch) { return dispatch.id == id; });
}

void TMqttClient::SetMessageHook(THandler hook)
{
    std::lock_guard<std::mutex> guard(FLock);
    // An empty hook switches the calls off. A message already being delivered may still reach the
    // previous hook, which was copied before.
    FMessageHook = std::move(hook);
}

void TMqttClient::SetConnectionHook(std::function<void(bool)> hook)
{
    std::lock_guard<std::mutex> guard(FLock);
    FConnectionHook = std::move(hook);
}

void TMqttClient::SetErrorHook(TErrorHook hook)
{
    std::lock_guard<std::mutex> guard(FLock);
    FErrorHook = std::move(hook);
}

bool TMqttClient::TopicMatches(const QString &pattern, const QString &topic, TMqttMatch match)
{
    switch (match) {
    case TMqttMatch::Exact:
        return pattern == topic;
    case TMqttMatch::Regex: {
        // Anchored, so the whole topic must match: "a/b" does not accept "a/b/c". An invalid
        // expression matches nothing.
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
        return expression.isValid() && expression.match(topic).hasMatch();
    }
    case TMqttMatch::Pattern:
        break;
    }
    bool result = false;
    const QByteArray sub = pattern.toUtf8();
    const QByteArray name = topic.toUtf8();
    // MQTT wildcards apply: "shop/+/order" matches "shop/12/order", and "shop/#" matches
    // everything below "shop". A malformed pattern returns an error code and counts as no match.
    return mosquitto_topic_matches_sub(sub.constData(), name.constData(), &result) == MOSQ_ERR_SUCCESS && result;
}
