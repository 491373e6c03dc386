// taobao_sim_shop.h — the seeded Taobao shop of vendor-sim as the adapter's own shop: the Taobao platform
// registered, its shop list holding only that shop, for this client and ready.
#pragma once

#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/http_pool.h"
#include "server/vlm_helper.h"
#include "sim_test.h"
#include "vendor_sim/taobao_methods.h"

inline std::shared_ptr<TTaobaoShopItem> AddSimTaobaoShop()
{
    RegisterTaobaoPlatform();
    const IShopServicePtr shops = TTaobaoShopPlatformService::Instance()->GetShopService();
    shops->Clear();
    auto shop = std::dynamic_pointer_cast<TTaobaoShopItem>(shops->Add());
    shop->SetId(SimTaobao::ShopId);
    shop->SetPlatformAccount(QString::fromUtf8(SimTaobao::Nick));
    shop->SetIsClient(true);
    shop->EndLoading();
    return shop;
}

inline void ClearTaobaoShops()
{
    if (const auto platform = TTaobaoShopPlatformService::Instance())
        platform->GetShopService()->Clear();
}

// The end of AddSimTaobaoShop: the shops gone and the Taobao platform out of the process's registry and
// forgotten by the adapter, so that the next test's AddSimTaobaoShop registers a fresh one and a test's
// own "Top" stand-in is the one found. The registry is emptied whole: a test's other stand-ins go too.
inline void RemoveSimTaobaoPlatform()
{
    ClearTaobaoShops();
    ShopPlatformServices().Clear();
    UnregisterTaobaoPlatform();
}

// The end of SignInAtSim: the shops gone, the gateway client ended, the simulator stopped.
inline void DisconnectFromSim(TVendorSim &sim)
{
    ClearTaobaoShops();
    EndSimSession(sim);
}
