// push_channel.h — the push connection to the vendor's message broker as the session sees it: this
// client's id, publishing, subscriptions and delivery by topic pattern. The main window registers the
// connection it starts; the MQTT client is the one implementation.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMqttClient;

class IPushChannel {
public:
    using THandler = std::function<void(const QString &topic, const QByteArray &payload)>;

    virtual ~IPushChannel() = default;
    // Names this client in the messages it publishes.
    virtual QString ClientId() const = 0;
    // False when the message could not be handed to the connection.
    virtual bool Publish(const QString &topic, const QByteArray &payload, int qos) = 0;
    virtual void Subscribe(const QStringList &topics, int qos) = 0;
    virtual void Unsubscribe(const QStringList &topics) { (void)topics; }
    // Delivers every message whose topic matches the MQTT pattern ("/Tokens/#"); returns the handler's id.
    virtual int RegisterDispatch(const QString &pattern, THandler handler) = 0;
    virtual void UnregisterDispatch(int id) = 0;

    // The registered channel; nullptr before start-up registered one.
    static std::shared_ptr<IPushChannel> Current();
    static void Register(std::shared_ptr<IPushChannel> channel);
};
using IPushChannelPtr = std::shared_ptr<IPushChannel>;

class TMqttPushChannel : public IPushChannel {
public:
    // A client without an id of its own is given one (used from its next start on).
    explicit TMqttPushChannel(std::shared_ptr<TMqttClient> client);
    // A channel over a new client named clientId, not yet connected: the login sequence connects it,
    // and until then the id already names this client (in exception reports, say).
    static std::shared_ptr<TMqttPushChannel> Create(const QString &clientId);

    QString ClientId() const override;
    bool Publish(const QString &topic, const QByteArray &payload, int qos) override;
    void Subscribe(const QStringList &topics, int qos) override;
    void Unsubscribe(const QStringList &topics) override;
    int RegisterDispatch(const QString &pattern, THandler handler) override;
    void UnregisterDispatch(int id) override;

    TMqttClient &Client() { return *FClient; }

private:
    std::shared_ptr<TMqttClient> FClient;
};
