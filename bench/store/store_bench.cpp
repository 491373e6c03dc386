// store_bench — 10,000 downloaded fixture orders of 3 lines each through the whole store path (change test,
// merge test, trade insert, line upsert, attributes, one transaction per page of 100) into a trade table
// that already holds 100,000 orders, side by side with bare prepared inserts of the same rows (the trade
// insert and the line inserts alone, same pages). SQLite always; PostgreSQL when VELMORA_TEST_PG is set.
#include "runtime/log.h"
#include "store/store_backend.h"
#include "support/order_pages.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

using namespace StoreBench;

constexpr int Stored = 10000;

std::shared_ptr<TFixturePlatform> &Platform()
{
    static auto platform = std::make_shared<TFixturePlatform>();
    return platform;
}

const std::vector<IOrderItemPtr> &Orders()
{
    static const std::vector<IOrderItemPtr> orders = [] {
        const IShopItemPtr shop = Platform()->AddShop(QStringLiteral("基准店"));
        std::vector<IOrderItemPtr> out;
        for (int i = 0; i < Stored; ++i) {
            TOrderSpec s;
            s.Tid = QStringLiteral("B%1").arg(i, 6, 10, QChar(u'0'));
            s.Buyer = QStringLiteral("bench-buyer-%1").arg(i / 2);
            s.Name = QStringLiteral("收件人%1").arg(i / 2);
            s.Address = QStringLiteral("文三路%1号").arg(i / 2);
            s.Lines = 3;
            out.push_back(MakeFixtureOrder(shop, s));
            out.back()->GetAreaCode();
        }
        return out;
    }();
    return orders;
}

void Forget(TDbConnection &c)
{
    for (const char *sql : {"DELETE FROM top_order WHERE top_tid LIKE 'B%'", "DELETE FROM top_trade WHERE top_tid LIKE 'B%'",
                            "DELETE FROM top_attrs"})
        TAqApi(c).SetSql(QLatin1String(sql)).ExecSql();
}

void StorePath(TDbConnection &c) { StoreBench::StorePath(c, Orders()); }
void BareInserts(TDbConnection &c) { StoreBench::BareInserts(c, Orders()); }

template <void (*Run)(TDbConnection &)>
void Bench(benchmark::State &state, bool postgres)
{
    Orders();
    RunOnBackend(state, postgres, QStringLiteral("store_bench"), QStringLiteral("Fix"), QStringLiteral("基准店"), Stored, Run, Forget);
}

void BM_Sqlite_StorePath(benchmark::State &s) { Bench<StorePath>(s, false); }
void BM_Sqlite_BareInserts(benchmark::State &s) { Bench<BareInserts>(s, false); }
void BM_Postgres_StorePath(benchmark::State &s) { Bench<StorePath>(s, true); }
void BM_Postgres_BareInserts(benchmark::State &s) { Bench<BareInserts>(s, true); }

} // namespace

// orders/s counts wall-clock time, as the goals do.
BENCHMARK(BM_Sqlite_StorePath)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Sqlite_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Postgres_StorePath)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Postgres_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The per-order log line is the same on both sides; the benchmark measures the database work.
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
