// The push client as the sign-in sets it up, on a real mosquitto of the test's own (TLS on a free port
// with a certificate made for the run, the deployment's user and password): the trace topics of the
// account subscribed under this computer's client id, a shop's token announcement on "/Tokens/…" reaching
// the session with no token in the log, a "/Notification/<uid>" message reaching the notification centre;
// TLS unless "Debug", never a fall-back to the plain port.
#include "db_test.h"
#include "orders/workspace/main/main_push.h"
#include "platform/helpers/local_settings.h"
#include "platform/session/notify_windows.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "runtime/mqtt_client.h"
#include "runtime/workers.h"
#include "schema_test_support.h"
#include "server/push_channel.h"
#include "server/session_wiring.h"
#include "support/fixture_platform.h"
#include "support/tls_broker.h"
#include "support/wait_until.h"
#include "tasks/notify_centre.h"

#include <QTemporaryDir>
#include <QUuid>

#include <mutex>

namespace {

// Checks what the push set-up derives from the account and the environment, then lets a real
// client connect and receive. The first tests call TMainPush directly; the MainPushBrokerTest ones
// are skipped unless a broker is wanted. There the fixture exports the broker's keys to the
// environment, TMainPush::Configure reads them, and messages from a second client pass through the
// channel to the session, the notify centre and a trace handler. Handlers and subscriptions are
// put on the channel before Configure. Environment, log sink and shop platforms are process-wide,
// so they have to be undone after a test.
struct TTopicCase {
    const char *name;
    const char *userId;
    QStringList topics;
};
void PrintTo(const TTopicCase &c, std::ostream *os) { *os << c.name; }

// The account before the colon is the main one: velmora:packer gives its own topic first, then
// velmora's. The order counts, since the lists are compared as they stand.
const TTopicCase TopicCases[] = {
    {"MainAccount", "velmora", {"/Logistics/Trace/velmora"}},
    {"StaffAccount", "velmora:packer", {"/Logistics/Trace/velmora:packer", "/Logistics/Trace/velmora"}},
    {"NobodySignedIn", "", {}},
};

class TraceTopicTest : public testing::TestWithParam<TTopicCase> {};

TEST_P(TraceTopicTest, AStaffAccountHearsItsOwnAndItsMainAccountsTraces)
{
    EXPECT_EQ(TMainPush::TraceTopics(QString::fromUtf8(GetParam().userId)), GetParam().topics);
}

INSTANTIATE_TEST_SUITE_P(Topics, TraceTopicTest, testing::ValuesIn(TopicCases),
                         [](const testing::TestParamInfo<TTopicCase> &i) { return std::string(i.param.name); });

// The deployment's keys in the environment, put back afterwards.
class TPushKeys {
public:
    // Holds for one block: leaving it removes the names, so the CA file of the first block does
    // not reach the second.
    explicit TPushKeys(std::initializer_list<std::pair<const char *, QString>> keys)
    {
        for (const auto &[name, value] : keys) {
            FNames << name;
            qputenv(name, value.toUtf8());
        }
    }
    ~TPushKeys()
    {
        for (const QByteArray &name : FNames)
            qunsetenv(name.constData());
    }

private:
    QList<QByteArray> FNames;
};

TEST(MainPushTest, TlsOn8883UnlessDebugAndNothingWithoutABroker)
{
    {
        // The empty port leaves the choice to the code: 8883 with TLS, 1883 with debug on.
        TPushKeys keys{{"VELMORA_PUSHHOST", "mqtt.velmora.test"}, {"VELMORA_PUSHPORT", ""}, {"VELMORA_PUSHCAFILE", "/etc/velmora/ca.pem"}};
        TMqttSettings settings;
        ASSERT_TRUE(TMainPush::BrokerSettings(settings, false));
        EXPECT_EQ(settings.host, QStringLiteral("mqtt.velmora.test"));
        EXPECT_TRUE(settings.tls);
        EXPECT_EQ(settings.port, 8883);
        EXPECT_EQ(settings.caFile, QStringLiteral("/etc/velmora/ca.pem"));
        // The user and password come from the keys file, not from the program.
        EXPECT_EQ(settings.userName, QStringLiteral("velmora_client"));
        EXPECT_FALSE(settings.password.isEmpty());
        // The same settings object is filled again, so the CA path from the first call has to be
        // cleared, not just left alone.
        ASSERT_TRUE(TMainPush::BrokerSettings(settings, true));
        EXPECT_FALSE(settings.tls);
        EXPECT_EQ(settings.port, 1883);
        EXPECT_TRUE(settings.caFile.isEmpty());
    }
    {
        TPushKeys keys{{"VELMORA_PUSHHOST", "mqtt.velmora.test"}, {"VELMORA_PUSHPORT", "18883"}};
        TMqttSettings settings;
        ASSERT_TRUE(TMainPush::BrokerSettings(settings, false));
        EXPECT_EQ(settings.port, 18883);
        EXPECT_TRUE(settings.tls);
    }
    // An empty host counts as no broker, and the false result tells the caller there is nothing to
    // connect to.
    TPushKeys none{{"VELMORA_PUSHHOST", ""}};
    TMqttSettings settings;
    EXPECT_FALSE(TMainPush::BrokerSettings(settings, false));
}

TEST(MainPushTest, AMessagesLogLineHasItsSecretsMasked)
{
    // The method stays readable while both tokens and the mobile number are gone, so the log still
    // tells which message came.
    const QString line = TMainPush::MessageLogText(
        QStringLiteral("/Tokens/Top/shop-1"),
        QByteArray(R"({"method":"token.updated","sender":"pc-2","access_token":"at-secret-1","refresh_token":"rt-secret-2",)"
                   R"("receiver_mobile":"13812345678"})"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("收到推送主题 /Tokens/Top/shop-1,内容:\r\n")));
    EXPECT_TRUE(line.contains(QStringLiteral("token.updated")));
    for (const char *secret : {"at-secret-1", "rt-secret-2", "13812345678"})
        EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << secret;
    // A payload that is no JSON is scrubbed of the registered secrets.
    EXPECT_EQ(TMainPush::MessageLogText(QStringLiteral("/x"), QByteArray("plain")), QStringLiteral("收到推送主题 /x,内容:\r\nplain"));
}

// Notes what the notify centre asks to open as Id|Caption|Url and shows nothing; BringToTop
// reports that it brought nothing up. The lock covers Open running on another thread than the test
// that reads the list.
class TNoWindows : public INotifyWindows {
public:
    bool BringToTop(const QString &) override { return false; }
    void Open(const TNotifyWindowSpec &spec) override
    {
        std::lock_guard lock(FLock);
        opened << spec.Id + u'|' + spec.Caption + u'|' + spec.Url;
    }
    QStringList Opened() const
    {
        std::lock_guard lock(FLock);
        return opened;
    }

private:
    mutable std::mutex FLock;
    QStringList opened;
};

// The log lines of the test, kept for the checks.
class TLogLines {
public:
    TLogLines()
    {
        TLog::SetLevel(TLogLevel::Debug);
        // The sink holds this object's address, so it has to be taken off before the members go;
        // the destructor does that first. Lines may come from other threads, hence the lock.
        TLog::SetLineSink([this](TLogLevel, const QString &line) {
            std::lock_guard lock(FLock);
            FLines << line;
        });
    }
    ~TLogLines()
    {
        TLog::SetLineSink(nullptr);
        TLog::SetLevel(TLogLevel::Info);
    }
    QString Text() const
    {
        std::lock_guard lock(FLock);
        return FLines.join(u'\n');
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
};

class MainPushBrokerTest : public DbTestBase {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp here but TearDown still runs, which is why it checks channel for
        // null.
        if (!TTlsBroker::Wanted())
            GTEST_SKIP() << "VELMORA_TEST_MQTT is not set";
        QString error;
        ASSERT_TRUE(broker.Start(&error)) << error.toStdString();
        OpenBackend(TTestBackend::Sqlite);
        UpgradeTo(Db(), ShippedDocument());
        // Puts the broker's host, port and CA file into the environment, where BrokerSettings
        // looks for them; TearDown unsets the same three names.
        broker.ExportPushKeys();
        // Twelve hex digits of a fresh UUID, so the id found in the broker's log can only be this
        // run's.
        clientId = QStringLiteral("vlm-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        channel = TMqttPushChannel::Create(clientId);
    }
    void TearDown() override
    {
        if (channel)
            channel->Client().Stop();
        ShopPlatformServices().Clear();
        for (const char *name : {"VELMORA_PUSHHOST", "VELMORA_PUSHPORT", "VELMORA_PUSHCAFILE"})
            qunsetenv(name);
        DbTestBase::TearDown();
    }
    // A second client of the seller, on the same broker, that publishes.
    std::unique_ptr<TMqttClient> Publisher()
    {
        auto client = std::make_unique<TMqttClient>();
        TMqttSettings settings;
        EXPECT_TRUE(TMainPush::BrokerSettings(settings, false));
        // Must differ from clientId, or the broker would close the channel's connection when this
        // one arrives under the same id.
        settings.clientId = QStringLiteral("publisher-") + clientId;
        client->SetSettings(settings);
        EXPECT_TRUE(client->Start());
        EXPECT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
        return client;
    }

    TTlsBroker broker;
    QString clientId;
    std::shared_ptr<TMqttPushChannel> channel;
};

TEST_F(MainPushBrokerTest, TheAccountsTopicsReachItsHandlersOverTls)
{
    TLogLines log;
    auto platform = std::make_shared<TFixturePlatform>(QStringLiteral("Top"));
    ShopPlatformServices().Register(platform);
    platform->AddShop(QStringLiteral("seller-one"), 11)->SetAccessToken(QStringLiteral("old-token"));
    TSessionWiring wiring(Dm(), channel);
    QTemporaryDir settingsDir;
    TLocalSettings settings(settingsDir.filePath("config.settings"));
    auto windows = std::make_shared<TNoWindows>();
    TNotifyCentre centre(Dm(), settings, windows);
    centre.SubscribePush(channel, QStringLiteral("velmora:packer"));
    channel->Subscribe({QStringLiteral("/Tokens/Top/seller-one")}, 0);
    QStringList traces;
    std::mutex traceLock;
    // The pattern also covers someone-else; it only routes what arrives. That account's message
    // stays away because nothing here subscribed to its topic.
    channel->RegisterDispatch(QStringLiteral("/Logistics/Trace/#"), [&](const QString &topic, const QByteArray &payload) {
        std::lock_guard lock(traceLock);
        traces << topic + u'=' + QString::fromUtf8(payload);
    });
    QString licence;
    // Catches the signal that ends the token announcement's way through the session. The lambda
    // holds a reference to a local, so Clear at the end removes it.
    Workers().Wait(QStringLiteral("Shop.License.Done"), [&](TJob &job) { licence = job.Params().StringValue(); }, this, true);

    ASSERT_TRUE(TMainPush::Configure(*channel, QStringLiteral("velmora:packer"), false));
    // A broker delivers an unretained message only to subscriptions that already stand, so nothing
    // may be published before this returns.
    ASSERT_TRUE(channel->Client().WaitSubscribed(10000));
    EXPECT_TRUE(channel->Client().Settings().tls);
    EXPECT_EQ(channel->Client().Settings().port, broker.Port());
    // Connected under this computer's client id, with the deployment's user.
    EXPECT_TRUE(WaitUntil([&] { return broker.Log().contains(QStringLiteral(" as %1 ").arg(clientId)); }))
        << broker.Log().toStdString();
    EXPECT_TRUE(broker.Log().contains(QStringLiteral("u'velmora_client'"))) << broker.Log().toStdString();
    EXPECT_TRUE(log.Text().contains(QStringLiteral("ClientId=") + clientId));

    const std::unique_ptr<TMqttClient> other = Publisher();
    other->Publish(QStringLiteral("/Logistics/Trace/velmora"), QByteArray(R"({"tid":"T1"})"), 1);
    other->Publish(QStringLiteral("/Logistics/Trace/velmora:packer"), QByteArray(R"({"tid":"T2"})"), 1);
    other->Publish(QStringLiteral("/Logistics/Trace/someone-else"), QByteArray(R"({"tid":"T3"})"), 1);
    other->Publish(QStringLiteral("/Tokens/Top/seller-one"),
                   QByteArray(R"({"method":"token.updated","sender":"pc-2","state":"authorised","access_token":"new-secret-token"})"), 1);
    other->Publish(QStringLiteral("/Notification/velmora"),
                   QByteArray(R"({"id":"n-42","title":"系统维护通知","url":"https://www.velmora.net/notice/42"})"), 1);

    // The message for someone-else went out before the token and the notification. Waiting for
    // those two gives it time to show up as a third trace, which would break the count of 2.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(traceLock);
        return traces.size() == 2 && !licence.isEmpty() && !windows->Opened().isEmpty();
    })) << log.Text().toStdString();
    {
        std::lock_guard lock(traceLock);
        // Arrival order is not fixed. After sorting, velmora:packer comes first because ':' sorts
        // before '='.
        traces.sort();
        EXPECT_EQ(traces, (QStringList{"/Logistics/Trace/velmora:packer={\"tid\":\"T2\"}", "/Logistics/Trace/velmora={\"tid\":\"T1\"}"}));
    }
    EXPECT_EQ(licence, QStringLiteral("authorised"));
    EXPECT_EQ(windows->Opened(), QStringList{"n-42|系统维护通知|https://www.velmora.net/notice/42"});
    // Every message was logged, its token masked.
    EXPECT_TRUE(log.Text().contains(QStringLiteral("收到推送主题 /Tokens/Top/seller-one")));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("new-secret-token")));
    other->Stop();
    Workers().Clear(this, true);
}

TEST_F(MainPushBrokerTest, WithoutTheBrokersCertificateThereIsNoConnectionAndNoPlainFallBack)
{
    TLogLines log;
    // Replaces the path set in SetUp, before Configure reads it. Without that CA the certificate
    // made for the run cannot be verified and the handshake fails.
    qputenv("VELMORA_PUSHCAFILE", "");
    ASSERT_TRUE(TMainPush::Configure(*channel, QStringLiteral("velmora"), false));
    EXPECT_TRUE(WaitUntil([&] { return log.Text().contains(QStringLiteral("[MQTT] 错误(")); }, 10000)) << log.Text().toStdString();
    EXPECT_FALSE(channel->Client().IsConnected());
    // The settings still name TLS and the broker's port after the failure: the client did not
    // switch to another way in.
    EXPECT_TRUE(channel->Client().Settings().tls);
    EXPECT_EQ(channel->Client().Settings().port, broker.Port());
}

} // namespace
