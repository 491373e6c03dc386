/*
 * Keeps the process's one registered push channel behind a mutex and adapts an MQTT client to the
 * channel interface. Publishing, subscriptions and dispatch go on to the client, which the channel
 * shares with whoever passed it in. The constructor sees to it that the client has an id before
 * the channel is used.
 */
#include "server/push_channel.h"

#include "runtime/mqtt_client.h"

#include <QUuid>

#include <mutex>

namespace {

std::mutex ChannelLock;
IPushChannelPtr RegisteredChannel;

} // namespace

IPushChannelPtr IPushChannel::Current()
{
    // The caller gets a shared reference of its own, so a channel in use outlives a later
    // Register.
    std::lock_guard lock(ChannelLock);
    return RegisteredChannel;
}

void IPushChannel::Register(IPushChannelPtr channel)
{
    std::lock_guard lock(ChannelLock);
    RegisteredChannel = std::move(channel);
}

TMqttPushChannel::TMqttPushChannel(std::shared_ptr<TMqttClient> client) : FClient(std::move(client))
{
    // Clients tell their own announcements from others' by this id: without one of its own every client
    // would send, and ignore, the same empty sender.
    TMqttSettings settings = FClient->Settings();
    if (settings.clientId.isEmpty()) {
        settings.clientId = QStringLiteral("velmora-") + QUuid::createUuid().toString(QUuid::Id128);
        // The whole changed copy goes back, so the client's other settings keep their values.
        FClient->SetSettings(settings);
    }
}

std::shared_ptr<TMqttPushChannel> TMqttPushChannel::Create(const QString &clientId)
{
    auto client = std::make_shared<TMqttClient>();
    TMqttSettings settings;
    settings.clientId = clientId;
    client->SetSettings(settings);
    return std::make_shared<TMqttPushChannel>(std::move(client));
}

QString TMqttPushChannel::ClientId() const
{
    return FClient->ClientId();
}

bool TMqttPushChannel::Publish(const QString &topic, const QByteArray &payload, int qos)
{
    return FClient->Publish(topic, payload, qos);
}

void TMqttPushChannel::Subscribe(const QStringList &topics, int qos)
{
    if (!topics.isEmpty())
        FClient->Subscribe(topics, qos);
}

void TMqttPushChannel::Unsubscribe(const QStringList &topics)
{
    if (!topics.isEmpty())
        FClient->Unsubscribe(topics);
}

int TMqttPushChannel::RegisterDispatch(const QString &pattern, THandler handler)
{
    // The handler moves into the wrapper, which hands it just the topic and payload of the
    // message.
    return FClient->RegisterDispatch(
        pattern, [handler = std::move(handler)](const TMqttMessage &message) { handler(message.topic, message.payload); },
        TMqttMatch::Pattern);
}

void TMqttPushChannel::UnregisterDispatch(int id)
{
    FClient->UnregisterDispatch(id);
}
