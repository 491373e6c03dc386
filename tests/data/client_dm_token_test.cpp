// The data module's token hooks on both backends: "Shop.AccessToken.Changed" hands the shop named by the
// signal's data to the registered handler once the connection is up, and a shop's token topic message
// from another client asks for a new sign-in.
#include "db_test.h"

#include "data/client_dm.h"
#include "platform/shop_platform_services.h"
#include "runtime/workers.h"
#include "support/plain_platform.h"

namespace {


class ClientDmTokenTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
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

TEST_P(ClientDmTokenTest, ChangedTokenReachesTheHandlerWithTheShopAndItsPlatform)
{
    QStringList seen;
    Dm().SetTokenChangedHandler([&](const IShopItemPtr &changed, const QString &code) {
        seen << changed->GetPlatformAccount() + u'@' + code;
    });
    Dm().MyOpenCon(Settings());
    DrainWorkers();
    Workers().Signal(QStringLiteral("Shop.AccessToken.Changed"), ShopSignalParams(shop, QString()));
    // Data that names no live shop is left alone.
    Workers().Signal(QStringLiteral("Shop.AccessToken.Changed"), TJson::Object());
    DrainWorkers();
    EXPECT_EQ(seen, QStringList({QStringLiteral("jd-shop@Jop")}));
}

TEST_P(ClientDmTokenTest, AnotherClientsTokenMessageAsksForSignIn)
{
    int relogins = 0;
    Dm().SetReloginHandler([&] { ++relogins; });
    const QString topic = QStringLiteral("/Tokens/Jop/jd-shop");
    EXPECT_TRUE(Dm().HandleTokenMessage(topic, R"({"method":"token.updated","sender":"pc-2"})", QStringLiteral("pc-1")));
    EXPECT_FALSE(Dm().HandleTokenMessage(topic, R"({"method":"token.updated","sender":"pc-1"})", QStringLiteral("pc-1")));
    EXPECT_EQ(relogins, 1);
}

VELMORA_DB_TEST_SUITE(ClientDmTokenTest);

} // namespace
