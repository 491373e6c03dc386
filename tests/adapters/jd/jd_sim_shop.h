// jd_sim_shop.h — the seeded JD shop of vendor-sim as the adapter's own shop: the JD platform registered,
// its shop list holding only that shop, for this client and ready, and the simulator's voucher authority
// as the certificates the shop trusts.
#pragma once

#include "adapters/jd/jd_platform_service.h"
#include "adapters/jd/jd_shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/http_pool.h"
#include "server/vlm_helper.h"
#include "sim_test.h"
#include "vendor_sim/jd_methods.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Writes the simulator's voucher authority into dir and names it as the certificate file.
inline void TrustSimJdVouchers(const QTemporaryDir &dir)
{
    const QString path = QDir(dir.path()).filePath(QStringLiteral("jd-voucher-ca.pem"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(SimJdVoucherCaPem());
    qputenv("VELMORA_JDVOUCHERCERTFILE", path.toUtf8());
}

inline std::shared_ptr<TJDShopItem> AddSimJdShop(qint64 id = SimJd::ShopId, const QString &nick = QString::fromUtf8(SimJd::ShopName),
                                                 bool clearFirst = true)
{
    RegisterJdPlatform();
    const IShopServicePtr shops = TJDPlatformService::Instance()->GetShopService();
    if (clearFirst)
        shops->Clear();
    auto shop = std::dynamic_pointer_cast<TJDShopItem>(shops->Add());
    shop->SetId(id);
    shop->SetPlatformAccount(nick);
    shop->SetIsClient(true);
    shop->EndLoading();
    return shop;
}

// The end of AddSimJdShop: the shops gone and the JD platform out of the registry and forgotten.
inline void RemoveSimJdPlatform()
{
    if (const auto platform = TJDPlatformService::Instance())
        platform->GetShopService()->Clear();
    ShopPlatformServices().Clear();
    UnregisterJdPlatform();
    qunsetenv("VELMORA_JDVOUCHERCERTFILE");
}

// The parameters of the calls of a JD method the simulator logged, oldest first.
inline QList<TJson> SimJdCalls(TVendorSim &sim, const QString &method)
{
    QList<TJson> calls;
    sim.WithState([&](TSimState &state) {
        const TJson &all = state.data["jd"]["calls"];
        for (int i = 0; i < all.Count(); ++i)
            if (all[i].ValueByName(QStringLiteral("method")) == method)
                calls << all[i]["params"];
    });
    return calls;
}

// The bodies of the simulator's JD logs of that method (ISV logs) or of the key-security reports.
inline QList<TJson> SimJdLogs(TVendorSim &sim, const QString &method)
{
    QList<TJson> logs;
    sim.WithState([&](TSimState &state) {
        const TJson &all = state.data["jd"]["isvLogs"];
        for (int i = 0; i < all.Count(); ++i)
            if (all[i].ValueByName(QStringLiteral("method")) == method)
                logs << all[i]["body"];
    });
    return logs;
}

inline QList<TJson> SimJdSecurityReports(TVendorSim &sim)
{
    QList<TJson> reports;
    sim.WithState([&](TSimState &state) {
        const TJson &all = state.data["jd"]["securityReports"];
        for (int i = 0; i < all.Count(); ++i)
            reports << TJson::Parse(all[i].ValueByName(QStringLiteral("attribute")));
    });
    return reports;
}

// Tests of a JD shop's calls against vendor-sim: signed in, the seeded shop the adapter's own, the
// request log empty at the start.
class JdShopSimTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        TrustSimJdVouchers(caDir);
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        shop = AddSimJdShop();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimJdPlatform();
        SimTest::TearDown();
    }
    TJson Sent(const char *method) const
    {
        const QList<TSimRequest> calls = sim.RequestsFor(QString::fromLatin1(method));
        return calls.isEmpty() ? TJson() : calls.last().params;
    }
    void SetJd(const QString &path, const TJson &value)
    {
        sim.WithState([&](TSimState &state) { state.data.ForcePath(QStringLiteral("jd.") + path) = value; });
    }

    QTemporaryDir caDir;
    std::shared_ptr<TJDShopItem> shop;
};
