// shipping_bench — the road the running program ships by: 1,000 printed Taobao orders (stored by the store
// path, waybill numbers as the print marks leave them) shipped by one run of the shipping centre with its
// eight workers against vendor-sim on 127.0.0.1: each order claimed, its status asked of the marketplace,
// sent, and written back. Counters: the run's wall time, the simulator's own time answering the run
// (summed over its requests), and their ratio. SQLite.
#include "data/client_dm.h"
#include "data/query/database_provider.h"
#include "data/trades/trade_api.h"
#include "orders/pipeline/shipping/fa_huo_centre.h"
#include "platform/helpers/ini_api.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "sim_test.h"
#include "store/store_backend.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

namespace {

// Times TFaHuoCentre::Run shipping orders against a local simulator. ShipRoad builds the whole
// scene once: simulator, session, shop, database, stored orders and their print marks. Each round
// resets both the table and the simulator, gives a new centre the query for printed, unshipped
// orders, and checks that all of them were shipped. Set-up and checking are kept out of the
// timing, and the simulator's busy time is taken as a difference around the run.
constexpr int Shipped = 1000;

struct TShipRoad {
    TVendorSim sim;
    std::shared_ptr<TTestSession> session = std::make_shared<TTestSession>();
    std::shared_ptr<TTaobaoShopItem> shop;
    std::unique_ptr<StoreBench::TBackend> db;
    std::unique_ptr<TDatabaseProviders> providers;
    QTemporaryDir dir;
    std::unique_ptr<TIniApi> ini;
    QStringList tids;

    TShipRoad()
    {
        // The simulator starts first because the gateway configuration below needs its port.
        const quint16 port = sim.Start();
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        TVlmHelper::GetCurrent().SetSwitches(TVlmSwitches());
        TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(port));
        TVlmHelper::GetCurrent().SetSession(session);
        // Signs in after the helper has received its switches, configuration and session.
        session->Relogin();
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimTaobaoShop();
        shop->SetIsTmall(true);
        sim.WithState([this](TSimState &state) {
            TSimTaobaoOrders::Configure(state, 3200, 13, 2);
            // mid cuts the list to 1,000 but returns fewer without complaint if there are fewer,
            // hence the check that follows.
            tids = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).mid(0, Shipped);
        });
        if (tids.size() < Shipped)
            throw std::runtime_error("the simulator has too few paid orders");
        // SQLite in a temporary folder with the shipped tables.
        db = std::make_unique<StoreBench::TBackend>();
        db->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        db->Settings.SqliteFile = db->Dir.filePath(QStringLiteral("bench.db"));
        db->Connection = std::make_unique<TDbConnection>();
        db->Connection->Open(db->Settings);
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(*db->Connection).MyChuShiHua(source);
        // The orders as the download fetches them, a hundred a call.
        std::vector<IOrderItemPtr> orders;
        TTagList params;
        params.SetValue(QStringLiteral("captureInvoice"), QStringLiteral("0"));
        // Ten calls, starting at 0, 100 and so on up to 900; each joins its order numbers with
        // commas.
        for (qsizetype from = 0; from < tids.size(); from += 100) {
            const auto list = shop->GetOrderService()->FetchOrdersByIds(tids.mid(from, 100).join(u','), &params)->ToArray();
            for (const IOrderItemPtr &order : list)
                order->DisableInvoice();
            orders.insert(orders.end(), list.begin(), list.end());
        }
        // Later rounds count on exactly 1,000 stored orders, so a short answer stops the set-up
        // here.
        if (int(orders.size()) != Shipped)
            throw std::runtime_error("the simulator did not give every order");
        StoreBench::StorePath(*db->Connection, orders);
        // Covers the 2,000 marks below, which run on the same connection, so they are committed
        // once instead of one by one.
        TDbTransaction marks(*db->Connection);
        TTradeApi trades(db->Connection.get());
        TAqApi q(*db->Connection);
        for (const QString &tid : tids) {
            // The marking calls take top_xuhao and not the order number, so it is looked up for
            // each order first.
            q.SetSql(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
            const QString xuhao = q.FieldByName(QStringLiteral("top_xuhao")).AsString();
            // The waybill number is YT and the last ten characters of the order number: one ending
            // in 1234567890 gets YT1234567890.
            trades.MarkCompanyCodeNameOutSidByXuHao(xuhao, QStringLiteral("YTO"), QStringLiteral("圆通速递"),
                                                    QStringLiteral("YT") + tid.right(10));
            // This mark is what the benchmark's query later selects by, as
            // top_print_logistics_status = 1.
            trades.MarkPrintLogisticsStatusByXuhao(xuhao, QStringLiteral("1"));
        }
        marks.Commit();
        // The lambda keeps its own copy of the settings, so it does not depend on db staying
        // alive.
        providers = std::make_unique<TDatabaseProviders>([settings = db->Settings] { return settings; });
        ini = std::make_unique<TIniApi>(dir.filePath(QStringLiteral("setup.ini")));
    }
    // Back to unshipped, here and at the marketplace.
    void Reset()
    {
        // Puts back the status alone. Waybill numbers and print marks stay, so the rows match the
        // centre's query again without being marked anew. Rows whose number begins with PRE are
        // left as they are.
        TAqApi(*db->Connection)
            .SetSql(QStringLiteral("UPDATE top_trade SET top_status = 'WAIT_SELLER_SEND_GOODS' WHERE top_tid NOT LIKE 'PRE%'"))
            .ExecSql();
        sim.WithState([](TSimState &state) {
            // The marketplace is asked for each order's status too, so resetting the table is not
            // enough: what the simulator noted about earlier sends has to go as well.
            TJson &s = state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId));
            s.Remove(QStringLiteral("orderMarks"));
            s.Remove(QStringLiteral("sends"));
        });
    }
};

// Built on the first call, which the benchmark makes ahead of its loop so that the set-up is not
// timed.
TShipRoad &ShipRoad()
{
    static TShipRoad road;
    return road;
}

void BM_Sqlite_Ship1000With8Workers(benchmark::State &state)
{
    TShipRoad &road = ShipRoad();
    double wallMs = 0, simMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        road.Reset();
        TFaHuoCentre centre(road.db->Connection.get(), road.providers.get(), road.ini.get());
        centre.FDeselectAfterSent = false;
        centre.SetSqlCode(QStringLiteral("SELECT ") + TFaHuoCentre::Columns()
                          + QStringLiteral(" FROM top_trade WHERE top_print_logistics_status = 1 AND top_status = 'WAIT_SELLER_SEND_GOODS'"));
        // The simulator's counter keeps adding up over its life, so the run's share is the
        // difference between two readings.
        const qint64 busyBefore = road.sim.BusyMicroseconds();
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        centre.Run();
        // Read before the timing is paused, so the pause itself is not counted.
        const qint64 elapsed = wall.nsecsElapsed();
        state.PauseTiming();
        // A run that shipped fewer orders would look fast, so it ends the benchmark with the start
        // of the failure log instead of giving a figure.
        if (centre.SuccessCount() != Shipped)
            throw std::runtime_error("not every order was shipped: " + centre.FalseLog().left(400).toStdString());
        wallMs += elapsed / 1e6;
        simMs += (road.sim.BusyMicroseconds() - busyBefore) / 1e3;
        state.ResumeTiming();
    }
    state.counters["wall_ms"] = wallMs / double(state.iterations());
    state.counters["sim_busy_ms"] = simMs / double(state.iterations());
    // Busy time is summed over requests that overlap, so the ratio can fall below 1: a run of
    // 4,000 ms with 20,000 ms of answering gives 0.2. Zero stands for no measured busy time.
    state.counters["wall_over_sim"] = simMs > 0 ? wallMs / simMs : 0;
}

} // namespace

// Real time is needed because the shipping is done by worker threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_Sqlite_Ship1000With8Workers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped while app still exists; the road itself is static and is destroyed after main
    // returns.
    ShipRoad().sim.Stop();
    return 0;
}
