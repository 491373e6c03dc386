// views_bench — the order tabs on 200,000 orders and 500,000 order lines: all tab counts, the first page
// of the to-print tab, and a keyword search that reaches lines and the receivers' search encoding.
// SQLite always; PostgreSQL when VELMORA_TEST_PG is set. Medians of the repetitions are the figures.
#include "data/query/bulk_insert.h"
#include "data/client_dm.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_search_index.h"
#include "data/trades/trade_views.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Orders = 200000;
constexpr int Lines = 500000;
constexpr int PageRows = 100;

struct TBackend {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    bool Created = false;
};

void Preload(TDbConnection &c)
{
    TDbTransaction t(c);
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_print_logistics_status", "top_exception_status",
                        "top_shop_kind", "top_seller_nick", "top_buyer_nick", "top_search_recv_name",
                        "top_search_recv_mobile", "top_search_recv_addr", "top_lock_uid", "top_source_tid"});
    for (int i = 0; i < Orders; ++i) {
        const int kind = i % 20;  // 8 to print, 4 printed, 1 exception, 7 finished
        const QString tid = QStringLiteral("T%1").arg(i);
        const QString status = kind < 13 ? QStringLiteral("WAIT_SELLER_SEND_GOODS") : QStringLiteral("TRADE_FINISHED");
        trades.AddRow({tid, qint64(i / 2 + 1), status, kind >= 8 && kind < 12 ? 1 : 0, kind == 12 ? 1 : 0,
                       QStringLiteral("Fix"), QStringLiteral("店铺%1").arg(i % 30), QStringLiteral("买家%1").arg(i),
                       TSimpleComplexSearch::GetSearchKey(QStringLiteral("收件人%1").arg(i % 5000)),
                       TSimpleComplexSearch::GetSearchKey(QStringLiteral("138%1").arg(10000000 + i)),
                       TSimpleComplexSearch::GetSearchKey(QStringLiteral("文三路%1号").arg(i % 7000)),
                       i % 1000 == 0 ? QStringLiteral("u1") : QString(), tid});
    }
    trades.Finish();
    TBulkInsert lines(c, QStringLiteral("top_order"), {"top_tid", "top_xuhao", "top_oid", "top_title", "top_outer_iid"});
    for (int l = 0; l < Lines; ++l) {
        const int i = l * 2 / 5;
        lines.AddRow({QStringLiteral("T%1").arg(i), qint64(i / 2 + 1), QStringLiteral("O%1").arg(l),
                      QStringLiteral("纯棉短袖T恤 款%1").arg(l % 900), QStringLiteral("SKU%1").arg(l % 900)});
    }
    lines.Finish();
    t.Commit();
    TAqApi(c).SetSql(QStringLiteral("ANALYZE")).ExecSql();
    // The keyword search's text index (SQLite), built once here rather than by the first search.
    QElapsedTimer built;
    built.start();
    if (TradeSearchIndex::Prepare(c))
        fprintf(stderr, "text index built in %lld ms\n", built.elapsed());
}

std::unique_ptr<TBackend> &Backend(bool postgres)
{
    static std::unique_ptr<TBackend> backends[2];
    std::unique_ptr<TBackend> &b = backends[postgres ? 1 : 0];
    if (b)
        return b;
    b = std::make_unique<TBackend>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty()) {
            b.reset();
            return b;
        }
        b->Settings = TDbConnectionSettings::FromPgKeywords(env);
        b->Settings.DatabaseName = QStringLiteral("velmora_views_bench_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        // VIEWS_BENCH_DB keeps the seeded file for a look at the plans afterwards.
        const QString keep = qEnvironmentVariable("VIEWS_BENCH_DB");
        b->Settings.SqliteFile = keep.isEmpty() ? b->Dir.filePath(QStringLiteral("bench.db")) : keep;
    }
    b->Connection = std::make_unique<TDbConnection>();
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*b->Connection).MyChuShiHua(source);
    Preload(*b->Connection);
    return b;
}

void DropBackends()
{
    for (bool pg : {false, true}) {
        std::unique_ptr<TBackend> &b = Backend(pg);
        if (!b)
            continue;
        b->Connection.reset();
        if (b->Created) {
            TSqlApi().DeleteDataBaseCon(b->Settings);
            TSqlApi().DeleteDataBaseAndFile(b->Settings);
        }
        b.reset();
    }
}

template <class Step>
void Bench(benchmark::State &state, bool postgres, Step step)
{
    std::unique_ptr<TBackend> &b = Backend(postgres);
    if (!b) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    TTradeApi trades(b->Connection.get());
    trades.SetUserId(QStringLiteral("u1"));
    for (auto _ : state)
        step(trades, *b->Connection);
}

void TabCounts(TTradeApi &trades, TDbConnection &)
{
    benchmark::DoNotOptimize(trades.GetJsonByMainTabTidCount());
}

void TabTips(TTradeApi &trades, TDbConnection &)
{
    for (TMainTabEnum tab : {TMainTabEnum::PrintTab, TMainTabEnum::PiLiangFaHuoTab, TMainTabEnum::ExceptionTab, TMainTabEnum::AllTab})
        benchmark::DoNotOptimize(trades.GetTipByMainTab(tab));
}

void PrintTabFirstPage(TTradeApi &, TDbConnection &c)
{
    TAqApi q(c);
    q.SetSql(TradeViews::TabSql(TMainTabEnum::PrintTab, QString(), QString(), QString()) + c.Dialect().Limit(PageRows)).Open();
    benchmark::DoNotOptimize(q.RecordCount());
}

void KeywordSearch(TTradeApi &trades, TDbConnection &)
{
    trades.TradeShowByTabSou(QString(), QString(), QString(), QString(), QStringLiteral("款17"));
}

void BM_Sqlite_TabCounts(benchmark::State &s) { Bench(s, false, TabCounts); }
void BM_Sqlite_TabTips(benchmark::State &s) { Bench(s, false, TabTips); }
void BM_Postgres_TabTips(benchmark::State &s) { Bench(s, true, TabTips); }
void BM_Sqlite_PrintTabFirstPage(benchmark::State &s) { Bench(s, false, PrintTabFirstPage); }
void BM_Sqlite_KeywordSearch(benchmark::State &s) { Bench(s, false, KeywordSearch); }
void BM_Postgres_TabCounts(benchmark::State &s) { Bench(s, true, TabCounts); }
void BM_Postgres_PrintTabFirstPage(benchmark::State &s) { Bench(s, true, PrintTabFirstPage); }
void BM_Postgres_KeywordSearch(benchmark::State &s) { Bench(s, true, KeywordSearch); }

} // namespace

BENCHMARK(BM_Sqlite_TabCounts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_TabTips)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_PrintTabFirstPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_KeywordSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_TabCounts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_TabTips)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_PrintTabFirstPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_KeywordSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    TfrmClientDm dm;  // holds the order grid the search loads
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBackends();
    return 0;
}
