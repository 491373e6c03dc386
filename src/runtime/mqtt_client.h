// mqtt_client.h — the push client: one connection to an MQTT broker (plain or TLS, user and password) that
// reconnects by itself, keeps its subscriptions across reconnects and dispatches messages by topic pattern.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

struct TMqttSettings {
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile;          // TLS: the trusted authorities; empty: the system's
    QString userName;
    QString password;
    QString clientId;        // empty: the broker's library makes one up
    int keepAliveSeconds = 60;
    bool cleanSession = true;
    int reconnectDelayMinSeconds = 1;   // doubled after each failed attempt, up to the maximum
    int reconnectDelayMaxSeconds = 30;
};

struct TMqttMessage {
    QString topic;
    QByteArray payload;
    int qos = 0;
    bool retain = false;
};

enum class TMqttMatch {
    Exact,     // the topic as it is
    Pattern,   // MQTT wildcards: "+" one level, "#" the rest ("/Notification/#")
    Regex,     // a regular expression over the whole topic
};

class TMqttClient {
public:
    using THandler = std::function<void(const TMqttMessage &)>;
    using TErrorHook = std::function<void(int code, const QString &message)>;

    TMqttClient();
    ~TMqttClient();
    TMqttClient(const TMqttClient &) = delete;
    TMqttClient &operator=(const TMqttClient &) = delete;

    // Settings take effect at the next Start.
    void SetSettings(const TMqttSettings &settings);
    TMqttSettings Settings() const;
    QString ClientId() const;

    // Starts connecting on the client's own thread; the client keeps reconnecting until Stop. False when the
    // settings cannot be used (no host, a TLS file that does not load); the reason goes to the error hook.
    bool Start();
    void Stop();
    bool IsConnected() const { return FConnected.load(); }
    // Waits up to timeoutMs for the connection (the broker's acknowledgement).
    bool WaitConnected(int timeoutMs);
    // Successful connections since Start (a reconnect counts again).
    int ConnectCount() const { return FConnectCount.load(); }

    // Subscriptions are kept and sent again after every reconnect; quality of service is clamped to 0..2.
    void Subscribe(const QStringList &topics, int qos = 0);
    void Unsubscribe(const QStringList &topics);
    QStringList Subscriptions() const;
    // Waits up to timeoutMs until connected with every subscription and unsubscription acknowledged.
    bool WaitSubscribed(int timeoutMs);
    // Sends a message; false when it could not be handed to the connection (not connected, say).
    bool Publish(const QString &topic, const QByteArray &payload, int qos = 0, bool retain = false);

    // Handlers run on the client's thread, in registration order, for every message whose topic matches.
    int RegisterDispatch(const QString &pattern, THandler handler, TMqttMatch match = TMqttMatch::Pattern);
    void UnregisterDispatch(int id);
    // Runs for every message before its handlers.
    void SetMessageHook(THandler hook);
    // Connection refusals, losses and failed calls.
    void SetErrorHook(TErrorHook hook);
    // Every connection made (true) or lost (false), on the client's thread.
    void SetConnectionHook(std::function<void(bool connected)> hook);

    static bool TopicMatches(const QString &pattern, const QString &topic, TMqttMatch match = TMqttMatch::Pattern);

private:
    struct TDispatch {
        int id;
        QString pattern;
        TMqttMatch match;
        THandler handler;
    };
    struct TSubscription {
        QString topic;
        int qos;
    };

    static void OnConnect(mosquitto *, void *self, int rc);
    static void OnDisconnect(mosquitto *, void *self, int rc);
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void OnSubscribe(mosquitto *, void *self, int mid, int count, const int *grantedQos);
    static void OnUnsubscribe(mosquitto *, void *self, int mid);
    static void OnLog(mosquitto *, void *self, int level, const char *text);
    int SendSubscribe(const QString &topic, int qos);
    void ReportError(int code, const QString &message);
    void SendSubscriptions();

    mosquitto *FMosq = nullptr;
    std::atomic<bool> FConnected{false};
    std::atomic<int> FConnectCount{0};
    bool FStarted = false;

    mutable std::mutex FLock;   // guards everything below
    std::condition_variable FConnectedChanged;
    TMqttSettings FSettings;
    QList<TSubscription> FSubscriptions;
    QList<int> FUnacknowledged;   // message ids of (un)subscriptions the broker has not acknowledged yet
    QList<TDispatch> FDispatch;
    int FNextDispatchId = 1;
    THandler FMessageHook;
    TErrorHook FErrorHook;
    std::function<void(bool)> FConnectionHook;
};
