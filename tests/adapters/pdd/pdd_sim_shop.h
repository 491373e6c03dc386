// pdd_sim_shop.h — vendor-sim's Pinduoduo shop as the adapter's own shop: the shop bound to the seeded
// seller at the simulator, the Pinduoduo platform registered, its shop list holding only that shop, for this
// client and ready, with a fingerprint and no page code yet.
#pragma once

#include "adapters/pdd/pdd_page_code.h"
#include "adapters/pdd/pdd_platform_service.h"
#include "adapters/pdd/pdd_risk_check.h"
#include "adapters/pdd/pdd_security.h"
#include "adapters/pdd/pdd_shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "sim_test.h"
#include "vendor_sim/pdd_methods.h"

inline const QString SimPati = QStringLiteral("0f3a9c1d2b4e5f60718293a4b5c6d7e8");

inline void BindSimPddShop(TVendorSim &sim)
{
    sim.WithState([](TSimState &state) { SimPddBindShop(state, SimPdd::ShopId, QString::fromUtf8(SimPdd::MallName)); });
}

inline std::shared_ptr<TPinDuoDuoShopItem> AddSimPddShop()
{
    RegisterPddPlatform();
    const IShopServicePtr shops = TPinDuoDuoService::Instance()->GetShopService();
    shops->Clear();
    auto shop = std::dynamic_pointer_cast<TPinDuoDuoShopItem>(shops->Add());
    shop->SetId(SimPdd::ShopId);
    shop->SetPlatformAccount(QString::fromUtf8(SimPdd::MallName));
    shop->SetIsClient(true);
    shop->EndLoading();
    SetPddPati(SimPati);
    ResetPddPageCode();
    return shop;
}

// The end of AddSimPddShop: the shops gone, the platform out of the registry and forgotten by the adapter.
inline void RemoveSimPddPlatform()
{
    if (const auto platform = TPinDuoDuoService::Instance())
        platform->GetShopService()->Clear();
    ShopPlatformServices().Clear();
    UnregisterPddPlatform();
    ResetPddPageCode();
    SetPddPati(QString());
    SetPddRiskCheckBrowser(nullptr);
}

// A shop test against vendor-sim: signed in, the simulator's Pinduoduo shop bound and registered as the
// adapter's own, the request log empty at the start.
class PddShopSimTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        BindSimPddShop(sim);
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        shop = AddSimPddShop();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimPddPlatform();
        SimTest::TearDown();
    }
    // The parameters of the last call of method; null when there was none.
    TJson Sent(const QString &method) const
    {
        const QList<TSimRequest> calls = sim.RequestsFor(method);
        return calls.isEmpty() ? TJson() : calls.last().params;
    }
    void SetPdd(const QString &path, const TJson &value)
    {
        sim.WithState([&](TSimState &state) {
            const qsizetype dot = path.lastIndexOf(u'.');
            TJson &parent = dot < 0 ? state.data.ForcePath(QStringLiteral("pinduoduo"))
                                    : state.data.ForcePath(QStringLiteral("pinduoduo.") + path.left(dot));
            parent.Set(dot < 0 ? path : path.mid(dot + 1), value);
        });
    }
    TJson Pdd(const QString &path) const
    {
        TJson value;
        const_cast<TVendorSim &>(sim).WithState([&](TSimState &state) {
            if (const TJson *found = state.data.ItemByPath(QStringLiteral("pinduoduo.") + path))
                value = *found;
        });
        return value;
    }

    std::shared_ptr<TPinDuoDuoShopItem> shop;
};
