// pipeline_test_support.h — what the engine tests share: a console that keeps what the engine shows, and
// vendor-sim's seeded Taobao shop, signed in over a real socket, as the run's shop.
#pragma once

#include "data/schema_test_support.h"
#include "orders/pipeline/download/console_download_support.h"
#include "orders/pipeline/download/download_run.h"
#include "platform/shops/shop_platform_services.h"
#include "support/fixture_platform.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"

#include <QStringList>

#include <atomic>
#include <mutex>

// vendor-sim with its seeded Taobao shop of count generated orders, the gateway client signed in there.
class TSimTaobaoShop {
public:
    void Start(int count)
    {
        port = sim.Start();
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimTaobaoShop();
        shop->SetIsTmall(true);
        sim.WithState([count](TSimState &state) { TSimTaobaoOrders::Configure(state, count, 7, 0); });
    }
    void Stop()
    {
        ClearTaobaoShops();
        shop.reset();
        TVlmHelper::DestroyCurrent();
        sim.Stop();
    }
    QString LastModified()
    {
        QString last;
        sim.WithState([&](TSimState &state) { last = TSimTaobaoOrders::LastModified(state); });
        return last;
    }
    // A run of the console on this shop.
    void Prepare(TDownloadRun &run, TTestConsole &console)
    {
        run.Console = &console;
        run.Shop = shop;
        run.ShopKind = QStringLiteral("Top");
        run.SellerNick = shop->GetPlatformAccount();
        run.CreateJobs();
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
};

// The fixture marketplace under a platform code the console knows ("Jop", "Pdd", …), registered once per
// process (the registry keeps the first of a code); each suite's shops are its own accounts.
inline std::shared_ptr<TFixturePlatform> PipelinePlatform(const char *code)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    const QString name = QString::fromLatin1(code);
    if (!ShopPlatformServices().ByCode(name))
        ShopPlatformServices().Register(std::make_shared<TFixturePlatform>(name));
    return std::dynamic_pointer_cast<TFixturePlatform>(ShopPlatformServices().ByCode(name));
}
