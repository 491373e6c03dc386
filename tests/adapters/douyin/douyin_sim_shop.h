// douyin_sim_shop.h — vendor-sim's Douyin shop as the adapter's own shop: a shop of the simulated
// marketplace bound to the seeded seller, the Douyin platform registered, its shop list holding only that
// shop, for this client and ready.
#pragma once

#include "adapters/douyin/douyin_platform_service.h"
#include "adapters/douyin/douyin_shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "sim_test.h"
#include "vendor_sim/douyin_methods.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/vendor_sim.h"

inline constexpr qint64 SimDouyinShopId = 705;
inline const QString SimDouyinShopName = QStringLiteral("velmora抖音小店");

// The shop of the marketplace with its orders, listed among the main account's shops with a token.
inline void BindSimDouyinShop(TVendorSim &sim, int orders = SimDouyin::DefaultOrders)
{
    sim.WithState([orders](TSimState &state) {
        SimDouyinAddShop(state, SimDouyinShopId, SimDouyinShopName, orders);
        TJson &login = state.data.ForcePath(QStringLiteral("login"));
        TJson entry = TJson::Object();
        entry.Add("shopId", SimDouyinShopId);
        entry.Add("shopName", SimDouyinShopName);
        entry.Add("shopType", "douyin");
        entry.Add("status", "Runing");
        entry.Add("expireTime", QString::fromLatin1(SimLogin::SeededTokenEnd));
        login.ForcePath(QStringLiteral("shops")).ForcePath(QString::fromUtf8(SimLogin::MainUser)).Add(std::move(entry));
        login.ForcePath(QStringLiteral("shopTokens")).Set(QString::number(SimDouyinShopId), QStringLiteral("dy-token-705"));
    });
}

inline std::shared_ptr<TDouyinShopItem> AddSimDouyinShop()
{
    RegisterDouyinPlatform();
    const IShopServicePtr shops = TDouyinService::Instance()->GetShopService();
    shops->Clear();
    auto shop = std::dynamic_pointer_cast<TDouyinShopItem>(shops->Add());
    shop->SetId(SimDouyinShopId);
    shop->SetPlatformAccount(SimDouyinShopName);
    shop->SetIsClient(true);
    shop->EndLoading();
    return shop;
}

inline void RemoveSimDouyinPlatform()
{
    if (const auto platform = TDouyinService::Instance())
        platform->GetShopService()->Clear();
    ShopPlatformServices().Clear();
    UnregisterDouyinPlatform();
}

// The Douyin state of the simulator at a dotted path below "douyin.shops.<shop>".
inline TJson SimDouyinShopState(TVendorSim &sim, const QString &path)
{
    TJson value;
    sim.WithState([&](TSimState &state) {
        if (const TJson *found = state.data.ItemByPath(QStringLiteral("douyin.shops.%1.").arg(SimDouyinShopId) + path))
            value = *found;
    });
    return value;
}

// The marketplace refuses method (after its first after calls) times times (-1: always).
inline void RefuseSimDouyin(TVendorSim &sim, const QString &method, int errNo, const QString &message, int times = -1, int after = 0)
{
    TJson error = TJson::Object();
    error.Add("err_no", errNo);
    error.Add("message", message);
    error.Add("times", times);
    error.Add("after", after);
    sim.WithState([&](TSimState &state) { state.data.ForcePath(QStringLiteral("douyin.errors")).Set(method, error); });
}

class DouyinShopSimTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        BindSimDouyinShop(sim);
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        shop = AddSimDouyinShop();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimDouyinPlatform();
        SimTest::TearDown();
    }
    TJson Sent(const QString &method) const
    {
        const QList<TSimRequest> calls = sim.RequestsFor(method);
        return calls.isEmpty() ? TJson() : calls.last().params;
    }

    std::shared_ptr<TDouyinShopItem> shop;
};
