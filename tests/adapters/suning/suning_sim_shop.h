// suning_sim_shop.h — a Suning shop of vendor-sim as the adapter's own shop: the Suning platform registered,
// its shop list holding only that shop, for this client and ready; and the fixture of the tests that call
// the marketplace through it, signed in at the simulator.
#pragma once

#include "adapters/suning/suning_goods.h"
#include "adapters/suning/suning_order_item.h"
#include "adapters/suning/suning_order_service.h"
#include "adapters/suning/suning_platform_service.h"
#include "adapters/suning/suning_shop_item.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "sim_test.h"
#include "vendor_sim/suning_methods.h"

namespace SunTestShop {
inline constexpr qint64 Id = 901;
inline constexpr const char *Name = "velmora苏宁店";
} // namespace SunTestShop

class SuningSimTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        sim.WithState([](TSimState &state) { SimSuningAddShop(state, SunTestShop::Id, QString::fromUtf8(SunTestShop::Name)); });
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        RegisterSuningPlatform();
        const IShopServicePtr shops = TSuningPlatformService::Instance()->GetShopService();
        shop = std::dynamic_pointer_cast<TSuningShopItem>(shops->Add());
        shop->SetId(SunTestShop::Id);
        shop->SetPlatformAccount(QString::fromUtf8(SunTestShop::Name));
        shop->SetIsClient(true);
        shop->EndLoading();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        UnregisterSuningPlatform();
        ShopPlatformServices().Clear();
        SimTest::TearDown();
    }
    // The parameters of the last call of method; null when there was none.
    TJson Sent(const char *method) const
    {
        const QList<TSimRequest> calls = sim.RequestsFor(QString::fromLatin1(method));
        return calls.isEmpty() ? TJson() : calls.last().params;
    }
    TJson SimShop()
    {
        TJson copy;
        sim.WithState([&](TSimState &state) { copy = state.data["suning"]["shops"][QString::number(SunTestShop::Id)]; });
        return copy;
    }
    template <typename F>
    void ChangeSimShop(F change)
    {
        sim.WithState([&](TSimState &state) { change(state.data.ForcePath(QStringLiteral("suning.shops.") + QString::number(SunTestShop::Id))); });
    }
    QStringList Codes(const QString &status)
    {
        QStringList codes;
        sim.WithState([&](TSimState &state) { codes = SimSuningOrderCodes(state, SunTestShop::Id, status); });
        return codes;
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
    std::shared_ptr<TSuningOrderService> Orders() const { return std::dynamic_pointer_cast<TSuningOrderService>(shop->GetOrderService()); }
    std::shared_ptr<TSuningOrderItem> Order(const QString &code) const
    {
        auto order = std::dynamic_pointer_cast<TSuningOrderItem>(Orders()->CreateOrder(code));
        order->Refresh();
        return order;
    }

    std::shared_ptr<TSuningShopItem> shop;
};
