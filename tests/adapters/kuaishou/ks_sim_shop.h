// ks_sim_shop.h — vendor-sim's seeded Kuaishou shop as the adapter's own shop: the Kuaishou platform
// registered, its shop list holding only that shop, for this client and ready; and the fixture of the tests
// that call the marketplace through it, signed in at the simulator.
#pragma once

#include "adapters/kuaishou/ks_goods.h"
#include "adapters/kuaishou/ks_order_service.h"
#include "adapters/kuaishou/ks_platform_service.h"
#include "adapters/kuaishou/ks_shop_item.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "sim_test.h"
#include "vendor_sim/kuaishou_methods.h"

inline std::shared_ptr<TKsShopItem> AddSimKsShop(qint64 id = SimKs::ShopId, const QString &name = QString::fromUtf8(SimKs::ShopName))
{
    RegisterKsPlatform();
    const IShopServicePtr shops = TKsPlatformService::Instance()->GetShopService();
    shops->Clear();
    auto shop = std::dynamic_pointer_cast<TKsShopItem>(shops->Add());
    shop->SetId(id);
    shop->SetPlatformAccount(name);
    shop->SetIsClient(true);
    shop->EndLoading();
    return shop;
}

// The end of AddSimKsShop: the shops gone, the platform out of the registry and forgotten by the adapter.
inline void RemoveSimKsPlatform()
{
    UnregisterKsPlatform();
    ShopPlatformServices().Clear();
}

class KsSimTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        shop = AddSimKsShop();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimKsPlatform();
        SimTest::TearDown();
    }
    // The parameters of the last call of method; null when there was none.
    TJson Sent(const char *method) const
    {
        const QList<TSimRequest> calls = sim.RequestsFor(QString::fromLatin1(method));
        return calls.isEmpty() ? TJson() : calls.last().params;
    }
    // The shop's member of the simulator's state, read under its lock.
    TJson SimShop()
    {
        TJson copy;
        sim.WithState([&](TSimState &state) { copy = state.data["kuaishou"]["shops"][QString::number(SimKs::ShopId)]; });
        return copy;
    }
    template <typename F>
    void ChangeSimShop(F change)
    {
        sim.WithState([&](TSimState &state) {
            change(state.data.ForcePath(QStringLiteral("kuaishou.shops.") + QString::number(SimKs::ShopId)));
        });
    }
    // A method answered by the reply given (for replies the simulator's own data would not give).
    void Answer(const char *method, const TJson &data)
    {
        sim.ReplaceMethod(QStringLiteral("kuaishou-v8"), QString::fromLatin1(method), TSimAuth::Session,
                          [data](TSimContext &) { return SimOk(data); });
    }
    static int CodeOf(const std::function<void()> &call, QString *message = nullptr)
    {
        try {
            call();
        } catch (const EShopException &e) {
            if (message)
                *message = e.Message();
            return e.Code();
        }
        return 0;
    }
    std::shared_ptr<TKsOrderService> Orders() const { return std::dynamic_pointer_cast<TKsOrderService>(shop->GetOrderService()); }

    std::shared_ptr<TKsShopItem> shop;
};
