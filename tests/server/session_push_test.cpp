// The seller's clients kept in step through the push broker (the real mosquitto of VELMORA_TEST_MQTT):
// a shop's new tokens announced on its topic, and another client's announcement answered by signing in
// again at the legacy simulator; the data module's rule for which messages do that.
#include "session_test.h"

#include "data/client_dm.h"
#include "platform/shops/shop_service.h"
#include "runtime/mqtt_client.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/push_channel.h"
#include "server/session_wiring.h"

#include <QUuid>

#include <atomic>
#include <mutex>

namespace {

// Splits the value at its last colon, so "localhost:1883" gives host "localhost" and port 1883. A
// port that isn't a number becomes 0 and counts as no broker, though *host and *port have been
// written by then.
bool TestBroker(QString *host, int *port)
{
    const QString value = qEnvironmentVariable("VELMORA_TEST_MQTT");
    const int colon = value.lastIndexOf(u':');
    // Catches the unset variable (no colon, -1) as well as a value such as ":1883" whose host
    // would be empty (0).
    if (colon <= 0)
        return false;
    *host = value.left(colon);
    *port = value.mid(colon + 1).toInt();
    return *port > 0;
}

// Collects what message and job handlers report while the test polls it, possibly from another
// thread. Both sides take the lock, and Entries hands out a copy that later Puts can't change.
class TInbox {
public:
    void Put(const QString &entry)
    {
        std::lock_guard guard(FLock);
        FEntries << entry;
    }
    QStringList Entries() const
    {
        std::lock_guard guard(FLock);
        return FEntries;
    }

private:
    mutable std::mutex FLock;
    QStringList FEntries;
};

// The shop list of the seeded account with one Top shop whose nick is unique to the test, so tests
// sharing the broker never hear each other.
TJson LoginReplyFor(const QString &nick, const QString &token)
{
    TJson reply = TLegacySim::SeedLoginReply();
    TJson shops = TJson::Array();
    TJson entry = reply["ShopList"][0];
    entry.Set("top_seller_nick", nick);
    entry.Set("top_session_key", token);
    shops.Add(entry);
    reply.Set("ShopList", shops);
    return reply;
}

// Two clients on one broker: "own" carries the session's registered push channel, while "other"
// plays a second installation that listens or announces. Without a broker the tests are skipped,
// not failed.
class SessionPushTest : public SessionTest {
protected:
    void SetUp() override
    {
        // The base fixture resets the session and starts the simulator first, as UseSeededAccount
        // then writes into that session. The skip below leaves "own" null, and TearDown still
        // runs.
        SessionTest::SetUp();
        if (!TestBroker(&host, &port))
            GTEST_SKIP() << "VELMORA_TEST_MQTT is not set";
        UseSeededAccount();
        // Id128 is 32 hex digits without braces or dashes. It goes into the nick, the topic and
        // both client ids; a broker drops the older of two connections that share an id, so these
        // have to differ.
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        nick = "tb-" + id;
        topic = "/Tokens/Top/" + nick;
        own = std::make_shared<TMqttClient>();
        own->SetSettings(Settings("velmora-own-" + id));
        ASSERT_TRUE(own->Start());
        ASSERT_TRUE(own->WaitConnected(10000));
        channel = std::make_shared<TMqttPushChannel>(own);
        IPushChannel::Register(channel);
        other.SetSettings(Settings("velmora-other-" + id));
        ASSERT_TRUE(other.Start());
        ASSERT_TRUE(other.WaitConnected(10000));
    }
    void TearDown() override
    {
        // Both clients stop before the base fixture resets the session and the channel
        // registration, so they are no longer delivering messages while that state is taken down.
        other.Stop();
        if (own)
            own->Stop();
        SessionTest::TearDown();
    }
    TMqttSettings Settings(const QString &clientId) const
    {
        TMqttSettings settings;
        settings.host = host;
        settings.port = port;
        settings.clientId = clientId;
        return settings;
    }

    QString host;
    int port = 0;
    QString nick, topic;
    std::shared_ptr<TMqttClient> own;
    IPushChannelPtr channel;
    TMqttClient other;
};

TEST_F(SessionPushTest, NewTokensArePublishedOnTheShopsTopic)
{
    legacy.SetLoginReply(LoginReplyFor(nick, "first-token"));
    TGlobalApi::Relogin();
    TInbox inbox;
    // The handler is in place before the subscription, and the subscription is confirmed before
    // the token changes; a message published earlier would not reach this client.
    other.RegisterDispatch(topic, [&](const TMqttMessage &m) { inbox.Put(m.topic + ' ' + QString::fromUtf8(m.payload)); });
    other.Subscribe({topic});
    ASSERT_TRUE(other.WaitSubscribed(10000));

    TGlobalApi::UpdateShopToken(nick, "Top", "second-token", "", TDateTime::Now().AddDays(30), TDateTime(), true);
    ASSERT_TRUE(WaitForCondition([&] { return !inbox.Entries().isEmpty(); }));
    // The sender is the publishing client's own id, which lets that client recognise its
    // announcement when the broker sends it back.
    EXPECT_EQ(inbox.Entries().first(),
              topic + R"( {"method":"token.updated","sender":")" + own->ClientId() + R"("})");
    // Read without another wait: by the time the announcement has come through the broker, the
    // report must have reached the simulator too.
    EXPECT_EQ(legacy.CountFor("UpdateShopProp"), 1);
    EXPECT_EQ(Shop("Top", nick)->GetAccessToken(), "second-token");
}

TEST_F(SessionPushTest, AnotherClientsAnnouncementReloadsTheShopsThroughTheLegacyServer)
{
    legacy.SetLoginReply(LoginReplyFor(nick, "first-token"));
    TGlobalApi::Relogin();
    TfrmClientDm dm;
    TSessionWiring wiring(dm, channel);
    // The data module's shop loader hands over the topics of the shops it loads.
    own->Subscribe({topic});
    ASSERT_TRUE(own->WaitSubscribed(10000));
    // Forgets the sign-in made by Relogin above, so the single UserLogin expected at the end can
    // only come from an announcement.
    legacy.ClearRequests();

    // Its own announcement and one that carries a licence state change nothing.
    other.Publish(topic, R"({"method":"token.updated","sender":")" + own->ClientId().toUtf8() + R"("})");
    other.Publish(topic, R"({"method":"token.updated","sender":"velmora-other","state":"s-1"})");
    // From here a sign-in returns a different token, so the shop's token shows that the shop list
    // was really loaded again.
    legacy.SetLoginReply(LoginReplyFor(nick, "renewed-token"));
    other.Publish(topic, R"({"method":"token.updated","sender":"velmora-other"})");

    ASSERT_TRUE(WaitForCondition([&] { return Shop("Top", nick)->GetAccessToken() == "renewed-token"; }));
    // One sign-in for three messages: had the own announcement or the one with a state led to a
    // sign-in of its own, the count would be higher.
    EXPECT_EQ(legacy.CountFor("UserLogin"), 1);
    EXPECT_TRUE(legacy.RequestsFor("UserLogin").first().signatureOk);
}

TEST_F(SessionPushTest, RepeatedForeignAnnouncementsSignInOnceAndTradeChangesBecomeASignal)
{
    legacy.SetLoginReply(LoginReplyFor(nick, "first-token"));
    TGlobalApi::Relogin();
    TfrmClientDm dm;
    TSessionWiring wiring(dm, channel);
    std::atomic<int> relogins{0};
    // The handler only counts and signs nobody in, so the shop keeps "first-token" during the
    // whole flood. The counter is atomic because the test thread reads it while messages are being
    // handled.
    dm.SetReloginHandler([&] { ++relogins; });
    const QString shopTopic = "/Shops/Top/" + nick;
    own->Subscribe({topic, shopTopic});
    ASSERT_TRUE(own->WaitSubscribed(10000));
    TInbox changes;
    // Only the address of this variable matters: it identifies the job handler below so that Clear
    // can remove it.
    int owner = 0;
    Workers().Wait(QStringLiteral("Shop.Trade.Changed"), [&](TJob &job) {
        // A signal whose shop can't be found yields an entry with an empty account, which fails
        // the comparison below instead of crashing on a null shop.
        const IShopItemPtr shop = ShopOfSignal(job.Params());
        changes.Put((shop ? shop->GetPlatformAccount() : QString()) + ' ' + job.Params().ValueByName("changes"));
    }, &owner, false);

    // A flood of the same announcement while the shop's token stays the same signs in once; a token
    // announcement on the shop's order topic counts for nothing.
    const QByteArray foreign = R"({"method":"token.updated","sender":"velmora-other"})";
    for (int i = 0; i < 5; ++i)
        other.Publish(topic, foreign);
    other.Publish(shopTopic, foreign);
    // The client's own trade change, sent ahead of the foreign one. If it raised a signal, the
    // entries compared below would hold one too many.
    other.Publish(shopTopic, R"({"method":"trade.changed","sender":")" + own->ClientId().toUtf8() + R"("})");
    const QByteArray change = R"({"method":"trade.changed","sender":"velmora-other","tids":["T1"]})";
    other.Publish(shopTopic, change);
    // Messages of one connection arrive in order: once the change is in, the announcements were handled.
    ASSERT_TRUE(WaitForCondition([&] { return !changes.Entries().isEmpty(); }));
    EXPECT_EQ(relogins.load(), 1);
    // Exactly one entry, with the payload passed on unchanged, including the "tids" that the
    // handler of the signal needs.
    EXPECT_EQ(changes.Entries(), QStringList({nick + ' ' + QString::fromUtf8(change)}));

    // A new token (this client's own sign-in brought it) lets the next announcement through again.
    Shop("Top", nick)->SetAccessToken("second-token");
    other.Publish(topic, foreign);
    other.Publish(shopTopic, change);
    // The trade change again marks the end: sent after the announcement, its second entry means
    // the announcement has been dealt with and the count can be read.
    ASSERT_TRUE(WaitForCondition([&] { return changes.Entries().size() == 2; }));
    EXPECT_EQ(relogins.load(), 2);
    // The job handler holds a reference to the local "changes", so it has to be removed before the
    // test returns.
    Workers().Clear(&owner, true);
}

// Announcements are told apart by sender alone, so two clients without a configured id must not
// share one, while a configured id is kept as it is. No broker is needed, as the clients are never
// started.
TEST(PushChannelTest, ClientWithoutIdGetsOneOfItsOwn)
{
    auto first = std::make_shared<TMqttClient>();
    auto second = std::make_shared<TMqttClient>();
    TMqttPushChannel a(first), b(second);
    EXPECT_FALSE(a.ClientId().isEmpty());
    EXPECT_NE(a.ClientId(), b.ClientId());
    auto named = std::make_shared<TMqttClient>();
    TMqttSettings settings;
    settings.clientId = QStringLiteral("velmora-pc-7");
    named->SetSettings(settings);
    EXPECT_EQ(TMqttPushChannel(named).ClientId(), "velmora-pc-7");
}

// The data module alone: which messages sign in again.
struct TMessageCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    const char *topic;
    const char *payload;
    bool relogin;
};
// googletest finds this by the argument's namespace and prints the case name on failure instead of
// the struct's raw bytes.
void PrintTo(const TMessageCase &c, std::ostream *os) { *os << c.name; }

class TokenMessageTest : public SessionTest, public testing::WithParamInterface<TMessageCase> {};

TEST_P(TokenMessageTest, ReloginsOnlyForAnotherClientsUpdate)
{
    // The shop is added straight to the platform's service, without a sign-in, so "tb-main" under
    // "Top" is the only shop a topic can match.
    const IShopItemPtr shop = top->GetShopService()->Add();
    shop->SetPlatformAccount("tb-main");
    TfrmClientDm dm;
    int relogins = 0;
    dm.SetReloginHandler([&] { ++relogins; });
    // "me" stands for this client's id. The return value and the handler must agree: true goes
    // with exactly one call, false with none.
    EXPECT_EQ(dm.HandleTokenMessage(GetParam().topic, GetParam().payload, "me"), GetParam().relogin);
    EXPECT_EQ(relogins, GetParam().relogin ? 1 : 0);
}

// The first row is the plain accepted message, and each later row changes one thing about it. The
// second shows that the leading slash and the case of "tokens" don't matter; the rest each break
// one condition and must be refused.
const TMessageCase kMessageCases[] = {
    {"OtherSender", "/Tokens/Top/tb-main", R"({"method":"token.updated","sender":"you"})", true},
    {"TopicWithoutLeadingSlash", "tokens/Top/tb-main", R"({"method":"token.updated","sender":"you"})", true},
    {"OwnSender", "/Tokens/Top/tb-main", R"({"method":"token.updated","sender":"me"})", false},
    {"WithState", "/Tokens/Top/tb-main", R"({"method":"token.updated","sender":"you","state":"x"})", false},
    {"OtherMethod", "/Tokens/Top/tb-main", R"({"method":"trade.changed","sender":"you"})", false},
    {"NotJson", "/Tokens/Top/tb-main", "token.updated", false},
    {"UnknownShop", "/Tokens/Top/nobody", R"({"method":"token.updated","sender":"you"})", false},
    {"UnknownKind", "/Tokens/Xyz/tb-main", R"({"method":"token.updated","sender":"you"})", false},
    {"OtherTopic", "/Shops/Top/tb-main", R"({"method":"token.updated","sender":"you"})", false},
};
INSTANTIATE_TEST_SUITE_P(Table, TokenMessageTest, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<TMessageCase> &i) { return std::string(i.param.name); });

} // namespace
