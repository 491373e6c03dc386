// The data module's token hooks on both backends: "Shop.AccessToken.Changed" hands the shop named by the
// signal's data to the registered handler once the connection is up, and a shop's token topic message
// from another client asks for a new sign-in.
#include "db_test.h"

#include "data/client_dm.h"
#include "platform/base_shop_item.h"
#include "platform/shop_platform_services.h"
#include "platform/shop_service.h"
#include "runtime/workers.h"

namespace {

class TTokenShop : public TBaseShopItem {
public:
    explicit TTokenShop(const IShopServicePtr &shops) : TBaseShopItem(shops, false) {}
    QString GetPlatformCommonParams() const override { return QString(); }
    void RetrieveToken() override {}
};

class TTokenShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;

protected:
    IShopItemPtr CreateShop() override
    {
        return std::make_shared<TTokenShop>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
    }
};

class TTokenPlatform : public TBaseShopPlatformService {
public:
    TTokenPlatform() : TBaseShopPlatformService(QStringLiteral("Jop"), QStringLiteral("京东")) {}
    QString SignUrl(const QString &params) override { return params; }
    QString BuildAuthorizeUrl(const QString &) override { return QString(); }
    QString GetAppKey() const override { return QString(); }
    QString GetAppSecret() const override { return QString(); }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override { return nullptr; }

protected:
    IShopServicePtr CreateShopService() override
    {
        return std::make_shared<TTokenShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
    }
    void HandleAuthResult(const TJson &) override {}
};

class ClientDmTokenTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        ShopPlatformServices().Clear();
        platform = std::make_shared<TTokenPlatform>();
        ShopPlatformServices().Register(platform);
        shop = platform->GetShopService()->Add();
        shop->SetPlatformAccount(QStringLiteral("jd-shop"));
    }
    void TearDown() override
    {
        ShopPlatformServices().Clear();
        DbTest::TearDown();
    }

    std::shared_ptr<TTokenPlatform> platform;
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
