/*
 * Brings up a signed-in seller for each test and takes that state down again. The simulator starts
 * first because its port configures the gateway helper, and the platform is registered with an
 * empty shop list before the sign-in fills it. The helper, HTTP pool, global state and area tree
 * are process-wide, so teardown resets or restores them for the next test. The two helper methods
 * then add a shop row or complete a shop authorization in the simulator.
 */
#include "shop_windows_test.h"

#include "adapters/taobao/taobao_platform_service.h"
#include "data/shops/shop_api.h"
#include "platform/areas/area_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/http_pool.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/login_methods.h"

void ShopWindowsTest::SetUp()
{
    ShippedDbTest::SetUp();
    // A skip in the base fixture only returns from its own SetUp, so it is checked again here.
    if (IsSkipped())
        return;
    port = sim.Start();
    ASSERT_NE(port, 0);
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    THttpPool::Shared().SetDefaultTimeoutMs(5000);
    TGlobalApi::Reset();
    // The seller's address splits on a small area tree: 浙江省 杭州市 西湖区.
    FOldRoot = TAreaItem::Root();
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince)
        ->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity)
        ->Add(QStringLiteral("330106"), QStringLiteral("西湖区"), ailCounty);
    TAreaItem::SetRoot(root);
    RegisterTaobaoPlatform();
    TTaobaoShopPlatformService::Instance()->GetShopService()->Clear();
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    helper.SetConfig(TGatewayConfig::ForSimulator(port));
    helper.SetSession(TVlmHelper::NewLoginSession(helper));
    ASSERT_TRUE(helper.Login(SimLogin::MainUser, SimLogin::MainPassword, QString(), QString(), false, QString()));
}

void ShopWindowsTest::TearDown()
{
    // GoogleTest runs TearDown even after a SetUp that was skipped or failed, when the platform
    // may not be registered.
    if (const auto platform = TTaobaoShopPlatformService::Instance())
        platform->GetShopService()->Clear();
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    TGlobalApi::Reset();
    TAreaItem::SetRoot(FOldRoot);
    sim.Stop();
    ShippedDbTest::TearDown();
}

qint64 ShopWindowsTest::AddShopRow(const QString &kind, const QString &nick)
{
    TShopSellerRecord seller;
    seller.ShopName = nick;
    TShopApi(&Db()).Insert(nick, kind, seller, 0);
    // The id is read back by nick and kind, so a test should add each such pair once.
    return Value(QStringLiteral("SELECT top_shop_id FROM top_shop WHERE top_seller_nick = :nick AND top_shop_kind = :kind"),
                 {{QStringLiteral(":nick"), nick}, {QStringLiteral(":kind"), kind}})
        .toLongLong();
}

void ShopWindowsTest::LogIntoShop(const QString &shopName, qint64 lifetimeSeconds)
{
    // An empty string means success; ASSERT_EQ leaves only the lambda, so the calling test runs on
    // after a failure.
    sim.WithState([&](TSimState &state) { ASSERT_EQ(SimCompleteAuthorization(state, shopName, lifetimeSeconds), ""); });
}
