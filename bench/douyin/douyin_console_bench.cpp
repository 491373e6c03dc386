// douyin_console_bench — a Douyin shop on the road the running program downloads by: 10,000 orders
// created over one day by vendor-sim on 127.0.0.1, walked by the console's incremental download (pages of
// 100 by creation time, the window narrowed to what 50 pages hold) and imported page by page by the order
// import into a trade table that already holds 100,000 orders; SQLite always, PostgreSQL when
// VELMORA_TEST_PG is set.
#include "douyin_sim_shop.h"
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

constexpr int Generated = 10000;

struct TDyRoad {
    TVendorSim sim;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TDouyinShopItem> shop;
    TDateTime start, end;

    TDyRoad()
    {
        const quint16 port = sim.Start();
        THttpPool::Shared().SetDefaultTimeoutMs(30000);
        BindSimDouyinShop(sim, 1);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimDouyinShop();
        qint64 now = 0;
        sim.WithState([&](TSimState &state) {
            now = state.Now().toSecsSinceEpoch();
            SimDouyinSeedOrders(state, SimDouyinShopId, Generated, now - 86400, 86000);
        });
        start = DouyinTimeOf(now - 86400 - 60);
        end = DouyinTimeOf(now);
    }
};

TDyRoad &Road()
{
    static TDyRoad road;
    return road;
}

void ConsoleRun(TDbConnection &c, bool overlapped)
{
    TDyRoad &road = Road();
    RunConsoleDownload(c, road.shop, QStringLiteral("Dou"), road.start, road.end, Generated, overlapped, TTagList());
}

void Overlapped(TDbConnection &c) { ConsoleRun(c, true); }
void Serial(TDbConnection &c) { ConsoleRun(c, false); }

template <void (*Run)(TDbConnection &)>
void Bench(benchmark::State &state, bool postgres)
{
    TimeConsoleRuns(state, postgres, QStringLiteral("douyin_console_bench"), QStringLiteral("Dou"), Road().shop->GetPlatformAccount(),
                    Generated, Run);
}

void BM_Sqlite_Console(benchmark::State &s) { Bench<Overlapped>(s, false); }
void BM_Sqlite_ConsoleSerial(benchmark::State &s) { Bench<Serial>(s, false); }
void BM_Postgres_Console(benchmark::State &s) { Bench<Overlapped>(s, true); }
void BM_Postgres_ConsoleSerial(benchmark::State &s) { Bench<Serial>(s, true); }

} // namespace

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
    RemoveSimDouyinPlatform();
    Road().sim.Stop();
    return 0;
}
