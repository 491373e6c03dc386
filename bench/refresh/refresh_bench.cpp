// refresh_bench — the road the running program refreshes by: 1,000 Taobao orders, stored as the download
// stores them and held by the user, refreshed by one run of the refresh (batches of 100 on eight workers
// against vendor-sim on 127.0.0.1, written back every 20) — once as the seller usually runs it (only what
// changed is rewritten; here a tenth of the orders changed at the marketplace) and once with "强制刷新"
// (every order rewritten). Counters: the orders written and the simulator's own time answering. SQLite.
#include "data/client_dm.h"
#include "data/schema/schema_upgrade.h"
#include "data/table_api.h"
#include "data/trades/order_store.h"
#include "orders/pipeline/refresh/tong_bu_tid_controller.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

constexpr int Refreshed = 1000;
const QString BenchUser = QStringLiteral("refresher");

struct TRefreshRoad {
    TVendorSim sim;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    TDbConnectionSettings settings;
    QTemporaryDir dir;
    std::unique_ptr<TIniApi> ini;
    std::unique_ptr<TLocalSettings> local;
    QStringList tids;

    TRefreshRoad()
    {
        session = SignInAtSim(sim.Start());
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        TableApiSession::SetUserIdSource([] { return BenchUser; });
        shop = AddSimTaobaoShop();
        shop->SetIsTmall(true);
        sim.WithState([this](TSimState &state) {
            TSimTaobaoOrders::Configure(state, 3200, 13, 2);
            tids = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).mid(0, Refreshed);
        });
        if (tids.size() < Refreshed)
            throw std::runtime_error("the simulator has too few paid orders");
        settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        settings.SqliteFile = dir.filePath(QStringLiteral("bench.db"));
        TfrmClientDm::Instance().MyOpenCon(settings);
        TDbConnection &c = TfrmClientDm::Instance().MainConnection();
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(c).MyChuShiHua(source);
        // The orders as the download stores them, a hundred a call, then held by the user.
        for (qsizetype from = 0; from < tids.size(); from += 100) {
            TTagList options;
            options.SetValue(QStringLiteral("type"), QStringLiteral("fixed"));
            const IOrderItemsPtr orders = shop->GetOrderService()->FetchOrdersByIds(tids.mid(from, 100).join(u','), &options);
            const TOrderStoreResult stored = TOrderStore().StorePage(orders->ToArray());
            if (stored.Failed() != 0)
                throw std::runtime_error("storing failed: " + stored.Errors.join(u'\n').toStdString());
        }
        TAqApi(c).SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = :uid")).Bind(":uid", BenchUser).ExecSql();
        ini = std::make_unique<TIniApi>(dir.filePath(QStringLiteral("setup.ini")));
        local = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
    }
    // A tenth of the orders get a new seller memo at the marketplace, modified now.
    void ChangeSome(int round)
    {
        sim.WithState([this, round](TSimState &state) {
            TJson &marks = state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId) +
                                                QStringLiteral(".orderMarks"));
            for (int i = 0; i < tids.size(); i += 10) {
                TJson mark = TJson::Object();
                mark.Add(QStringLiteral("memo"), QStringLiteral("第%1轮").arg(round));
                mark.Add(QStringLiteral("modified"), TDateTime::Now().ToString());
                marks.Set(tids[i], mark);
            }
        });
    }
};

TRefreshRoad &Road()
{
    static TRefreshRoad road;
    return road;
}

void Refresh(benchmark::State &state, bool force)
{
    TRefreshRoad &road = Road();
    double simMs = 0;
    int written = 0, round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        road.ChangeSome(++round);
        TTongBuTidController controller(road.ini.get(), road.local.get());
        controller.FormShow();
        controller.SetAutoUpdateRefund(false);
        controller.ForceRefresh = force;
        const qint64 busyBefore = road.sim.BusyMicroseconds();
        state.ResumeTiming();
        controller.SyncOrders();
        state.PauseTiming();
        written = controller.Written();
        if (written != Refreshed)
            throw std::runtime_error("not every order was refreshed: " + controller.LogText().right(600).toStdString());
        simMs += (road.sim.BusyMicroseconds() - busyBefore) / 1e3;
        state.ResumeTiming();
    }
    state.counters["written"] = written;
    state.counters["sim_busy_ms"] = simMs / double(state.iterations());
}

void BM_Sqlite_Refresh1000(benchmark::State &state) { Refresh(state, false); }
void BM_Sqlite_Refresh1000Forced(benchmark::State &state) { Refresh(state, true); }

} // namespace

BENCHMARK(BM_Sqlite_Refresh1000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Sqlite_Refresh1000Forced)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    TfrmClientDm dm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TfrmClientDm::Instance().MainConnection().Close();
    TableApiSession::SetUserIdSource(nullptr);
    DisconnectFromSim(Road().sim);
    return 0;
}
