// ks_console_bench — a Kuaishou shop on the road the running program downloads by: 10,000 orders generated
// by vendor-sim on 127.0.0.1, walked by the console's incremental download (Kuaishou's cursor pages of 50,
// the flag of the orders whose page left it out read from their detail) and imported page by page by the
// order import into a trade table that already holds 100,000 orders; SQLite always, PostgreSQL when
// VELMORA_TEST_PG is set.
#include "ks_sim_shop.h"
#include "console/bench_console.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "store/store_backend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace {

using namespace StoreBench;

constexpr int KsGenerated = 10000;

// vendor-sim, the signed-in gateway client and the Kuaishou shop, once per process.
struct TKsRoad {
    TVendorSim sim;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TKsShopItem> shop;
    TDateTime start, end;
    int downloaded = 0;

    TKsRoad()
    {
        const quint16 port = sim.Start();
        ConsoleBenchSim() = &sim;
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimKsShop();
        const QDateTime first = QDateTime::fromString(QString::fromLatin1(SimKs::OrdersStart), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        sim.WithState([&](TSimState &state) {
            SimKsConfigureOrders(state, SimKs::ShopId, KsGenerated, first);
            downloaded = int(SimKsOrderIds(state, SimKs::ShopId).size());
        });
        start = TDateTime::FromQDateTime(first).AddSeconds(-60);
        end = TDateTime::FromQDateTime(first).AddSeconds(KsGenerated * 7 + 60);
    }
};

TKsRoad &KsRoad()
{
    static TKsRoad road;
    return road;
}

void KsConsoleRun(TDbConnection &c, bool overlapped)
{
    TKsRoad &road = KsRoad();
    RunConsoleDownload(c, road.shop, QStringLiteral("Ks"), road.start, road.end, road.downloaded, overlapped, TTagList());
}

void KsOverlapped(TDbConnection &c) { KsConsoleRun(c, true); }
void KsSerial(TDbConnection &c) { KsConsoleRun(c, false); }

template <void (*Run)(TDbConnection &)>
void KsBench(benchmark::State &state, bool postgres)
{
    TKsRoad &road = KsRoad();
    TimeConsoleRuns(state, postgres, QStringLiteral("ks_console_bench"), QStringLiteral("Ks"), road.shop->GetPlatformAccount(),
                    road.downloaded, Run);
}

void BM_Sqlite_Console(benchmark::State &s) { KsBench<KsOverlapped>(s, false); }
void BM_Sqlite_ConsoleSerial(benchmark::State &s) { KsBench<KsSerial>(s, false); }
void BM_Postgres_Console(benchmark::State &s) { KsBench<KsOverlapped>(s, true); }
void BM_Postgres_ConsoleSerial(benchmark::State &s) { KsBench<KsSerial>(s, true); }

// The marketplace's side alone: every page of the range listed by cursor and read into orders, nothing
// stored.
void BM_ListPages(benchmark::State &state)
{
    TKsRoad &road = KsRoad();
    int orders = 0;
    for (auto _ : state) {
        orders = 0;
        TTagList options;
        const IOrderServicePtr service = road.shop->GetOrderService();
        for (int page = 1;; ++page) {
            TDateTime start = road.start;
            int size = service->GetPageSize();
            const IOrderSummaryItemsPtr list = service->ListOrders(osAny, start, road.end, page, size, 4, &options);
            if (!list)
                break;
            orders += list->GetCount();
        }
    }
    if (orders != road.downloaded)
        throw std::runtime_error("the pages did not give every order");
    state.counters["orders/s"] = benchmark::Counter(double(orders) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ListPages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_Console)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_ConsoleSerial)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_Console)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_ConsoleSerial)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveSimKsPlatform();
    KsRoad().sim.Stop();
    return 0;
}
