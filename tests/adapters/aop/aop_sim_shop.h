// aop_sim_shop.h — vendor-sim's seeded 1688 shop as the adapter's own shop: the 1688 platform registered,
// its shop list holding only that shop, for this client and ready; and the fixture of the tests that call
// the marketplace through it, signed in at the simulator.
#pragma once

#include "adapters/aop/aop_order_item.h"
#include "adapters/aop/aop_order_service.h"
#include "adapters/aop/aop_platform_service.h"
#include "adapters/aop/aop_shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "sim_test.h"
#include "vendor_sim/ali1688_methods.h"
#include "vendor_sim/ali1688_orders.h"

inline std::shared_ptr<T1688ShopItem> AddSimAopShop(qint64 id = SimAli1688::ShopId, const QString &nick = QString::fromLatin1(SimAli1688::Nick))
{
    RegisterAopPlatform();
    const IShopServicePtr shops = T1688PlatformService::Instance()->GetShopService();
    auto shop = std::dynamic_pointer_cast<T1688ShopItem>(shops->Add());
    shop->SetId(id);
    shop->SetPlatformAccount(nick);
    shop->SetIsClient(true);
    shop->EndLoading();
    return shop;
}

// The end of AddSimAopShop: the shops gone, the platform out of the registry and forgotten by the adapter.
inline void RemoveSimAopPlatform()
{
    UnregisterAopPlatform();
    ShopPlatformServices().Clear();
}

class AopSimTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        shop = AddSimAopShop();
        // Each test starts from an empty goods cache and leaves none behind.
        shop->GetGoodsService()->ResetGoodsCache();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop->GetGoodsService()->ResetGoodsCache();
        shop.reset();
        RemoveSimAopPlatform();
        SimTest::TearDown();
    }
    // The parameters of the last call of method; null when there was none.
    TJson Sent(const char *method) const
    {
        const QList<TSimRequest> calls = sim.RequestsFor(QString::fromLatin1(method));
        return calls.isEmpty() ? TJson() : calls.last().params;
    }
    // The shop's member of the simulator's state, read under its lock.
    TJson SimShop(qint64 id = SimAli1688::ShopId)
    {
        TJson copy;
        sim.WithState([&](TSimState &state) { copy = state.data["ali1688"]["shops"][QString::number(id)]; });
        return copy;
    }
    template <typename F>
    void ChangeSimShop(F change, qint64 id = SimAli1688::ShopId)
    {
        sim.WithState([&](TSimState &state) { change(state.data.ForcePath(QStringLiteral("ali1688.shops.") + QString::number(id))); });
    }
    // The error code of call, 0 when it did not raise; its message in message.
    static int CodeOf(const std::function<void()> &call, QString *message = nullptr, QString *help = nullptr)
    {
        try {
            call();
        } catch (const EShopException &e) {
            if (message)
                *message = e.Message();
            if (help)
                *help = e.ErrorData().Help;
            return e.Code();
        }
        return 0;
    }
    std::shared_ptr<T1688OrderService> Orders() const { return std::dynamic_pointer_cast<T1688OrderService>(shop->GetOrderService()); }

    std::shared_ptr<T1688ShopItem> shop;
};
