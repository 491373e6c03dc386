/*
 * Runs TMqttClient against real brokers and checks delivery, unsubscribing, reconnecting, TLS
 * login and topic matching. Handlers and hooks are registered first, then settings are given and
 * the client is started. Its callbacks run on the client's own thread and put short texts into a
 * TInbox, where the test thread waits for them. Tests that need a broker are skipped when
 * VELMORA_TEST_MQTT is not set, while the topic matching table needs none.
 */
#include "runtime/mqtt_client.h"

#include "http_test_server.h"
#include "support/tls_broker.h"

#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The broker scripts/test starts: VELMORA_TEST_MQTT="127.0.0.1:PORT".
bool TestBroker(QString *host, int *port)
{
    const QString value = qEnvironmentVariable("VELMORA_TEST_MQTT");
    // The split is at the last colon. A position of -1 means there is none and 0 means an empty
    // host, and both are refused.
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    *host = value.left(colon);
    *port = value.mid(colon + 1).toInt();
    // toInt gives 0 for text that is not a number, so a bad port also counts as no broker.
    return *port > 0;
}

// Collects what a client's thread hands over, for the test thread to wait on.
class TInbox {
public:
    void Put(const QString &entry)
    {
        std::lock_guard<std::mutex> guard(FLock);
        FEntries << entry;
        FChanged.notify_all();
    }
    // Waits until count entries are in (10 s at most) and returns them all.
    QStringList WaitFor(int count)
    {
        std::unique_lock<std::mutex> guard(FLock);
        // The predicate is checked before waiting, so entries that came earlier are not missed and
        // a spurious wakeup does no harm. After a timeout the list may be shorter than count, and
        // it may also be longer, so callers must check what they got.
        FChanged.wait_for(guard, std::chrono::seconds(10), [&] { return FEntries.size() >= count; });
        return FEntries;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    QStringList FEntries;
};

// Gives each test the broker's address and a topic root of its own. Topics must be built from
// FRoot, or tests running at the same time would see each other's messages.
class MqttClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, and GoogleTest then leaves out the test body, so no test
        // runs with an empty host.
        if (!TestBroker(&FHost, &FPort))
            GTEST_SKIP() << "VELMORA_TEST_MQTT is not set";
        // Topics of their own, so tests may run side by side on one broker.
        FRoot = QStringLiteral("/velmora-test/%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    TMqttSettings Settings(const QString &clientId = QString()) const
    {
        TMqttSettings settings;
        settings.host = FHost;
        settings.port = FPort;
        settings.clientId = clientId;
        return settings;
    }

    // Starts a client and waits for its connection and subscriptions.
    void Connect(TMqttClient &client, const TMqttSettings &settings)
    {
        // A failed ASSERT only leaves this helper, not the test. That is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        client.SetSettings(settings);
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(client.WaitSubscribed(10000));
    }

    QString FHost;
    int FPort = 0;
    QString FRoot;
};

TEST_F(MqttClientTest, MessagesReachTheHandlersWhosePatternsMatchOnTheClientsThread)
{
    TInbox inbox;
    TMqttClient receiver;
    QThread *testThread = QThread::currentThread();
    std::atomic<bool> onTestThread{false};
    // The hook hears each arriving message, even one that no registered pattern matches, such as
    // /Tokens/Jop/x below.
    receiver.SetMessageHook([&](const TMqttMessage &m) { inbox.Put("hook " + m.topic.mid(FRoot.size())); });
    receiver.RegisterDispatch(FRoot + "/Notification/#", [&](const TMqttMessage &m) {
        // The flag is written on the client's thread and read on the test thread, hence the
        // atomic. Once true it stays true, so a single call on the wrong thread is enough to fail
        // the test.
        onTestThread = onTestThread || QThread::currentThread() == testThread;
        inbox.Put(QStringLiteral("notification %1 %2 q%3").arg(m.topic.mid(FRoot.size()), QString::fromUtf8(m.payload)).arg(m.qos));
    });
    receiver.RegisterDispatch(FRoot + "/Tokens/Top/店铺一", [&](const TMqttMessage &m) {
        inbox.Put(QStringLiteral("exact %1 q%2").arg(QString::fromUtf8(m.payload)).arg(m.qos));
    }, TMqttMatch::Exact);
    // The root is escaped because the whole pattern is read as a regular expression.
    receiver.RegisterDispatch(QRegularExpression::escape(FRoot) + "/Tokens/(Top|Pdd)/.*", [&](const TMqttMessage &m) {
        inbox.Put("regex " + m.topic.mid(FRoot.size()));
    }, TMqttMatch::Regex);
    receiver.Subscribe({FRoot + "/Notification/#", FRoot + "/Tokens/#"}, 2);
    ASSERT_NO_FATAL_FAILURE(Connect(receiver, Settings()));
    EXPECT_EQ(receiver.Subscriptions().size(), 2);

    TMqttClient sender;
    ASSERT_NO_FATAL_FAILURE(Connect(sender, Settings()));
    EXPECT_TRUE(sender.Publish(FRoot + "/Notification/System", QStringLiteral("系统通知").toUtf8(), 0));
    EXPECT_TRUE(sender.Publish(FRoot + "/Notification/u1001", "two", 1));
    // QoS 5 is above MQTT's highest level. The message is still accepted and arrives with QoS 2,
    // as the expected list shows.
    EXPECT_TRUE(sender.Publish(FRoot + "/Tokens/Top/店铺一", R"({"method":"token.updated","sender":"c1"})", 5));
    EXPECT_TRUE(sender.Publish(FRoot + "/Other", "never", 0));   // nobody subscribed
    EXPECT_TRUE(sender.Publish(FRoot + "/Tokens/Jop/x", "last", 2));

    // Eight entries are due: two each for System and u1001, three for the shop topic, which both
    // the exact and the regex handler match, and one for Jop. The list is compared in order, so it
    // also fixes that the hook runs before the handlers and that handlers run in the order they
    // were registered.
    const QStringList got = inbox.WaitFor(8);
    EXPECT_EQ(got, (QStringList{
                       "hook /Notification/System", QStringLiteral("notification /Notification/System 系统通知 q0"),
                       "hook /Notification/u1001", "notification /Notification/u1001 two q1",
                       QStringLiteral("hook /Tokens/Top/店铺一"), R"(exact {"method":"token.updated","sender":"c1"} q2)",
                       QStringLiteral("regex /Tokens/Top/店铺一"),
                       "hook /Tokens/Jop/x",
                   }));
    EXPECT_FALSE(onTestThread.load());
    // The flag is declared after the receiver and so is destroyed before it. Stopping here ends
    // the client's work while what its handlers capture still exists.
    receiver.Stop();
    sender.Stop();
}

TEST_F(MqttClientTest, UnsubscribedTopicsStopArriving)
{
    TInbox inbox;
    TMqttClient receiver;
    // This pattern goes on matching both topics after the unsubscribe, so only the broker's
    // subscription decides what arrives.
    receiver.RegisterDispatch(FRoot + "/#", [&](const TMqttMessage &m) { inbox.Put(QString::fromUtf8(m.payload)); });
    receiver.Subscribe({FRoot + "/Shops/Top/a", FRoot + "/Shops/Top/b"});
    ASSERT_NO_FATAL_FAILURE(Connect(receiver, Settings()));
    receiver.Unsubscribe({FRoot + "/Shops/Top/a"});
    EXPECT_EQ(receiver.Subscriptions(), QStringList{FRoot + "/Shops/Top/b"});
    ASSERT_TRUE(receiver.WaitSubscribed(10000));

    TMqttClient sender;
    ASSERT_NO_FATAL_FAILURE(Connect(sender, Settings()));
    // The message to the dropped topic goes out first. Were it still delivered, it would be
    // expected ahead of "b" and spoil the comparison.
    EXPECT_TRUE(sender.Publish(FRoot + "/Shops/Top/a", "a", 1));
    EXPECT_TRUE(sender.Publish(FRoot + "/Shops/Top/b", "b", 1));
    EXPECT_EQ(inbox.WaitFor(1), QStringList{"b"});
}

TEST_F(MqttClientTest, AfterALostConnectionItReconnectsAndSubscribesAgain)
{
    const QString clientId = "velmora-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The inboxes outlive the client whose thread fills them.
    TInbox inbox;
    TInbox connections;
    TInbox errors;
    TMqttClient receiver;
    receiver.SetConnectionHook([&](bool connected) { connections.Put(connected ? "up" : "down"); });
    receiver.SetErrorHook([&](int, const QString &message) { errors.Put(message); });
    receiver.RegisterDispatch(FRoot + "/Logistics/Trace/#", [&](const TMqttMessage &m) { inbox.Put(QString::fromUtf8(m.payload)); });
    receiver.Subscribe({FRoot + "/Logistics/Trace/u1001"});
    ASSERT_NO_FATAL_FAILURE(Connect(receiver, Settings(clientId)));
    EXPECT_EQ(receiver.ClientId(), clientId);

    // A second connection with the same client id makes the broker drop the first one.
    {
        TMqttClient intruder;
        ASSERT_NO_FATAL_FAILURE(Connect(intruder, Settings(clientId)));
        // The intruder has to go for good, or the two clients would keep throwing each other off
        // the shared id.
        intruder.Stop();
    }
    // The states are the first connection, the loss and the return. mid cuts off further changes,
    // which may follow if the id changes hands once more.
    EXPECT_EQ(connections.WaitFor(3).mid(0, 3), (QStringList{"up", "down", "up"}));
    EXPECT_FALSE(errors.WaitFor(1).isEmpty()) << "the loss is reported";
    // The message below is sent with QoS 0 and is not kept for a late subscriber, so the new
    // subscription must be in place before it goes out.
    ASSERT_TRUE(receiver.WaitSubscribed(10000));
    EXPECT_GE(receiver.ConnectCount(), 2);

    TMqttClient sender;
    ASSERT_NO_FATAL_FAILURE(Connect(sender, Settings()));
    EXPECT_TRUE(sender.Publish(FRoot + "/Logistics/Trace/u1001", "after reconnect", 0));
    EXPECT_EQ(inbox.WaitFor(1), QStringList{"after reconnect"});
}

TEST_F(MqttClientTest, WithoutABrokerItKeepsTryingAndReportsWhy)
{
    TInbox errors;
    TMqttClient client;
    client.SetErrorHook([&](int code, const QString &message) { errors.Put(QStringLiteral("%1 %2").arg(code).arg(message)); });
    TMqttSettings settings = Settings();
    settings.port = UnusedPort();
    client.SetSettings(settings);
    // Start succeeds although nothing listens on the port, because connecting goes on in the
    // background and failures come through the error hook. Only settings without a host make Start
    // itself fail, as the end of the test shows.
    EXPECT_TRUE(client.Start());
    EXPECT_FALSE(client.WaitConnected(300));
    EXPECT_FALSE(errors.WaitFor(1).isEmpty());
    // Without a connection a message is refused at once, not queued for later.
    EXPECT_FALSE(client.Publish(FRoot + "/x", "lost", 0));
    client.Stop();

    settings.host.clear();
    client.SetSettings(settings);
    EXPECT_FALSE(client.Start());
}

// A broker of the test's own with a TLS listener and a password file: the broker of scripts/test is plain
// and anonymous.
class MqttTlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TTlsBroker::Wanted())
            GTEST_SKIP() << "VELMORA_TEST_MQTT is not set";
        QString error;
        ASSERT_TRUE(FBroker.Start(&error)) << error.toStdString();
    }

    TMqttSettings Settings() const { return FBroker.ClientSettings(); }

    // A member of the fixture, so each test gets a fresh broker that goes away with it.
    TTlsBroker FBroker;
};

TEST_F(MqttTlsTest, ConnectsOverTlsWithUserAndPasswordAndRefusesOtherwise)
{
    TInbox inbox;
    TMqttClient client;
    client.RegisterDispatch("/Notification/#", [&](const TMqttMessage &m) { inbox.Put(QString::fromUtf8(m.payload)); });
    client.Subscribe({"/Notification/System"});
    client.SetSettings(Settings());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitSubscribed(10000));
    EXPECT_TRUE(client.Publish("/Notification/System", QStringLiteral("加密通道").toUtf8(), 1));
    EXPECT_EQ(inbox.WaitFor(1), QStringList{QStringLiteral("加密通道")});
    client.Stop();

    // Each case starts from the settings that just worked and spoils one aspect of them, so the
    // refusal can only come from that change.
    struct Refusal {
        const char *name;
        std::function<void(TMqttSettings &)> change;
        const char *firstError;   // the start of the first error the hook hears; empty: any
    };
    const Refusal refusals[] = {
        {"WrongPassword", [](TMqttSettings &s) { s.password = "wrong"; }, "5 Connection Refused: not authorised"},
        {"NoUser", [](TMqttSettings &s) { s.userName.clear(); s.password.clear(); }, "5 Connection Refused: not authorised"},
        {"UntrustedCertificate", [](TMqttSettings &s) { s.caFile.clear(); }, "8 OpenSSL Error"},
        {"PlainToTlsPort", [](TMqttSettings &s) { s.tls = false; }, ""},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        TInbox errors;
        TMqttClient refused;
        // The code comes before the message, which is why the expected beginnings start with a
        // number.
        refused.SetErrorHook([&](int code, const QString &message) { errors.Put(QStringLiteral("%1 %2").arg(code).arg(message)); });
        TMqttSettings settings = Settings();
        refusal.change(settings);
        refused.SetSettings(settings);
        // Starting works even with wrong credentials, since the refusal comes only once the broker
        // or the TLS handshake has answered.
        ASSERT_TRUE(refused.Start());
        const QStringList heard = errors.WaitFor(1);
        // Has to stop the test here, because first() must not be called on an empty list.
        ASSERT_FALSE(heard.isEmpty());
        EXPECT_TRUE(heard.first().startsWith(QString::fromUtf8(refusal.firstError))) << heard.first().toStdString();
        EXPECT_FALSE(refused.IsConnected());
        refused.Stop();
    }
}

struct MatchCase {
    const char *name;
    const char *pattern;
    const char *topic;
    TMqttMatch match;
    bool matches;
};
void PrintTo(const MatchCase &c, std::ostream *os) { *os << c.name; }

// The hash also takes the level above it, so /Tokens/# matches /Tokens, while the plus takes
// exactly one level. A leading slash makes an empty first level, so Notification/# misses
// /Notification/System. A regex must cover the whole topic, so /Shops/Top does not match
// /Shops/Top/a.
const MatchCase kMatchCases[] = {
    {"HashTakesTheRest", "/Notification/#", "/Notification/System", TMqttMatch::Pattern, true},
    {"HashTakesDeepLevels", "/Logistics/Trace/#", "/Logistics/Trace/seller:staff/1", TMqttMatch::Pattern, true},
    {"HashTakesTheParentLevel", "/Tokens/#", "/Tokens", TMqttMatch::Pattern, true},
    {"PlusTakesOneLevel", "/Tokens/+/nick", "/Tokens/Top/nick", TMqttMatch::Pattern, true},
    {"PlusNotTwoLevels", "/Tokens/+", "/Tokens/Top/nick", TMqttMatch::Pattern, false},
    {"LeadingSlashCounts", "Notification/#", "/Notification/System", TMqttMatch::Pattern, false},
    {"CaseCounts", "/shops/#", "/Shops/Top/a", TMqttMatch::Pattern, false},
    {"ExactIsExact", "/Shops/Top/a", "/Shops/Top/a", TMqttMatch::Exact, true},
    {"ExactKnowsNoWildcards", "/Shops/#", "/Shops/Top/a", TMqttMatch::Exact, false},
    {"RegexOverTheWholeTopic", "/Shops/(Top|Pdd)/.+", "/Shops/Pdd/店铺", TMqttMatch::Regex, true},
    {"RegexIsAnchored", "/Shops/Top", "/Shops/Top/a", TMqttMatch::Regex, false},
};

class MqttTopicMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MqttTopicMatchTest, FollowsTheWildcardRules)
{
    const MatchCase &c = GetParam();
    // The patterns and topics are UTF-8 literals and one holds Chinese text, so they are decoded
    // explicitly.
    EXPECT_EQ(TMqttClient::TopicMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.topic), c.match), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Table, MqttTopicMatchTest, testing::ValuesIn(kMatchCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
