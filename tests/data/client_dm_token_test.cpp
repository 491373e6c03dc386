// The data module's token hooks on both backends: "Shop.AccessToken.Changed" hands the shop named by the
// signal's data to the registered handler once the connection is up, and a shop's token topic message
// from another client asks for a new sign-in.
#include "db_test.h"

#include "data/client_dm.h"
#include "platform/helpers/local_settings.h"

#include <QTemporaryDir>
#include "platform/shops/shop_platform_services.h"
#include "runtime/workers.h"
#include "support/plain_platform.h"

namespace {


// Each test starts with one platform "Jop" and one shop that has an account but neither id nor
// token, and adds what its case needs.
class ClientDmTokenTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        // Removes what may be left in the global registry, so the shop is looked up among this
        // fixture's platform alone.
        ShopPlatformServices().Clear();
        platform = std::make_shared<TPlainPlatform>(QStringLiteral("Jop"), QStringLiteral("京东"));
        ShopPlatformServices().Register(platform);
        shop = platform->GetShopService()->Add();
        shop->SetPlatformAccount(QStringLiteral("jd-shop"));
    }
    void TearDown() override
    {
        ShopPlatformServices().Clear();
        DbTest::TearDown();
    }

    std::shared_ptr<TPlainPlatform> platform;
    IShopItemPtr shop;
};

// The signal is sent with an empty platform name, yet the handler must be told "Jop", so the code
// has to come from the shop's own platform.
TEST_P(ClientDmTokenTest, ChangedTokenReachesTheHandlerWithTheShopAndItsPlatform)
{
    QStringList seen;
    Dm().SetTokenChangedHandler([&](const IShopItemPtr &changed, const QString &code) {
        seen << changed->GetPlatformAccount() + u'@' + code;
    });
    // The handler is set before connecting, and the drain lets the module finish its connection
    // work before the signals are sent.
    Dm().MyOpenCon(Settings());
    DrainWorkers();
    Workers().Signal(QStringLiteral("Shop.AccessToken.Changed"), ShopSignalParams(shop, QString()));
    // Data that names no live shop is left alone.
    Workers().Signal(QStringLiteral("Shop.AccessToken.Changed"), TJson::Object());
    DrainWorkers();
    // One entry for two signals: the object without a shop did not reach the handler.
    EXPECT_EQ(seen, QStringList({QStringLiteral("jd-shop@Jop")}));
}

// The last argument is this client's own id. A message from pc-2 is acted on, while one sent by
// pc-1 itself is its own echo and returns false.
TEST_P(ClientDmTokenTest, AnotherClientsTokenMessageAsksForSignIn)
{
    int relogins = 0;
    Dm().SetReloginHandler([&] { ++relogins; });
    const QString topic = QStringLiteral("/Tokens/Jop/jd-shop");
    EXPECT_TRUE(Dm().HandleTokenMessage(topic, R"({"method":"token.updated","sender":"pc-2"})", QStringLiteral("pc-1")));
    EXPECT_FALSE(Dm().HandleTokenMessage(topic, R"({"method":"token.updated","sender":"pc-1"})", QStringLiteral("pc-1")));
    EXPECT_EQ(relogins, 1);
}

// "Orders.Push.Settings.Changed": on, the shops with an id and a live token get their order topic; off,
// exactly the subscribed ones lose it.
TEST_P(ClientDmTokenTest, PushSettingsSubscribeOnlyLiveShopsAndUnsubscribeTheSubscribed)
{
    // Four rows, of which one may be subscribed: jd-expired has an old token, jd-new has no id on
    // its object, and jd-unloaded has no object at all.
    Exec(QStringLiteral("CREATE TABLE top_shop (top_shop_id INTEGER, top_shop_kind VARCHAR(50), top_seller_nick VARCHAR(200))"));
    Exec(QStringLiteral("INSERT INTO top_shop VALUES (1, 'Jop', 'jd-shop'), (2, 'Jop', 'jd-expired'), (3, 'Jop', 'jd-new'), "
                        "(4, 'Jop', 'jd-unloaded')"));
    shop->SetId(1);
    shop->SetAccessTokenExpireTime(TDateTime::Now().AddDays(10));
    const IShopItemPtr expired = platform->GetShopService()->Add();
    expired->SetPlatformAccount(QStringLiteral("jd-expired"));
    expired->SetId(2);
    expired->SetAccessTokenExpireTime(TDateTime::Now().AddDays(-1));
    const IShopItemPtr unsaved = platform->GetShopService()->Add();
    unsaved->SetPlatformAccount(QStringLiteral("jd-new"));
    // Has a live token but no SetId call, so the missing id is the one reason to leave it out.
    unsaved->SetAccessTokenExpireTime(TDateTime::Now().AddDays(10));
    QStringList sunk;
    Dm().SetShopTopicsSink([&](const QStringList &topics, bool subscribe) {
        // One entry per call: plus or minus, then the topics. This shows both the direction and
        // how often the module called.
        sunk << (subscribe ? QStringLiteral("+") : QStringLiteral("-")) + topics.join(u' ');
    });
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    // The global pointer now refers to a local object, so it is set back to null before that
    // object is destroyed.
    TLocalSettings::SetCurrent(&settings);
    settings.SetByPath(QStringLiteral("Trade.Push.Jop.Accept"), TJson(true));
    Dm().MyOpenCon(Settings());
    TJson data = TJson::Object();
    data.Add(QStringLiteral("platform"), QStringLiteral("Jop"));
    Workers().Signal(QStringLiteral("Orders.Push.Settings.Changed"), data);
    DrainWorkers();
    // The tag on the shop records the subscription, so that switching off can later find exactly
    // the shops that have one.
    EXPECT_EQ(shop->GetTags().Values(QStringLiteral("Subscribed")), QStringLiteral("1"));
    settings.SetByPath(QStringLiteral("Trade.Push.Jop.Accept"), TJson(false));
    // Returns the topics it dropped. The second call finds no subscribed shop, returns an empty
    // list and does not call the sink again.
    EXPECT_EQ(Dm().ApplyPushSettings(QStringLiteral("Jop")), QStringList({QStringLiteral("/Shops/Jop/jd-shop")}));
    EXPECT_EQ(Dm().ApplyPushSettings(QStringLiteral("Jop")), QStringList());
    TLocalSettings::SetCurrent(nullptr);
    EXPECT_EQ(sunk, QStringList({QStringLiteral("+/Shops/Jop/jd-shop"), QStringLiteral("-/Shops/Jop/jd-shop")}));
}

// Another client's announcement asks for one sign-in per token the shop has; a licence state raises
// "Shop.License.Done" instead, and an application key of another application counts for nothing.
TEST_P(ClientDmTokenTest, AnnouncementsSignInOncePerTokenAndALicenceStateIsASignal)
{
    int relogins = 0;
    Dm().SetReloginHandler([&] { ++relogins; });
    using O = TfrmClientDm::TPushOutcome;
    const QString topic = QStringLiteral("/Tokens/Jop/jd-shop");
    shop->SetAccessToken(QStringLiteral("token-1"));
    // The first announcement for token-1 asks for a sign-in. The next one comes from another
    // client, but the shop still has token-1, so it is dropped.
    EXPECT_EQ(Dm().DoShopDataChanged(topic, R"({"method":"token.updated","sender":"pc-2"})", QStringLiteral("pc-1")), O::Relogin);
    EXPECT_EQ(Dm().DoShopDataChanged(topic, R"({"method":"token.updated","sender":"pc-3"})", QStringLiteral("pc-1")), O::Dropped);
    shop->SetAccessToken(QStringLiteral("token-2"));
    // Dropped for its foreign application key, and this must not use up token-2: the announcement
    // after it still leads to a sign-in.
    EXPECT_EQ(Dm().DoShopDataChanged(topic, R"({"method":"token.updated","sender":"pc-3","appKey":"other-app"})",
                                      QStringLiteral("pc-1")),
              O::Dropped);
    EXPECT_EQ(Dm().DoShopDataChanged(topic, R"({"method":"token.updated","sender":"pc-3","appKey":""})", QStringLiteral("pc-1")),
              O::Relogin);
    // One for token-1 and one for token-2, out of four announcements.
    EXPECT_EQ(relogins, 2);
    QStringList states;
    int owner = 0;
    Workers().Wait(QStringLiteral("Shop.License.Done"), [&](TJob &job) { states << job.Params().AsString(); }, &owner, true);
    // Also shows that the topic is accepted without the leading slash and in lower case. The state
    // makes it a licence message, so no sign-in is asked for.
    EXPECT_EQ(Dm().DoShopDataChanged(QStringLiteral("tokens/Jop/jd-shop"),
                                      R"({"method":"token.updated","sender":"pc-2","state":"auth-9"})", QStringLiteral("pc-1")),
              O::LicenseDone);
    // The message is the same as the next one, but no live shop has this account, so it is
    // dropped.
    EXPECT_EQ(Dm().DoShopDataChanged(QStringLiteral("/Shops/Jop/nobody"), R"({"method":"trade.changed","sender":"pc-2"})",
                                      QStringLiteral("pc-1")),
              O::Dropped);
    EXPECT_EQ(Dm().DoShopDataChanged(QStringLiteral("/Shops/Jop/jd-shop"), R"({"method":"trade.changed","sender":"pc-2"})",
                                      QStringLiteral("pc-1")),
              O::TradeChanged);
    // The state is collected on a worker, so the queue has to run empty before the handler is
    // removed and the list is read.
    DrainWorkers();
    Workers().Clear(&owner, true);
    EXPECT_EQ(states, QStringList({QStringLiteral("auth-9")}));
    EXPECT_EQ(relogins, 2);
}

VELMORA_DB_TEST_SUITE(ClientDmTokenTest);

} // namespace
