// selection_bench — ticking orders on 200,000 orders: "select all" of a basic-filter list of 3,000 orders,
// and 3,000 highlighted rows ticked by key, each after the user's rows were released (not timed).
// SQLite always; PostgreSQL when VELMORA_TEST_PG is set. Medians of the repetitions are the figures.
#include "data/query/bulk_insert.h"
#include "data/client_dm.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "data/trades/basic_filter.h"
#include "data/trades/trade_api.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Compares two ways of ticking the same kind of rows, by a filter statement and by a list of keys,
// on one or two databases. Backend builds and fills a database the first time it is asked for and
// then hands out the same one. Bench releases the user's rows outside the timing, then times one
// step, which returns its row count. main calls DropBackends after the benchmarks to close the
// connections and delete the PostgreSQL database.
constexpr int Orders = 200000;
constexpr int Ticked = 3000;
const QString HotShop = QStringLiteral("热卖店");

struct TBackend {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    // Set once the PostgreSQL database has been created, so DropBackends deletes no database that
    // was not made here.
    bool Created = false;
    QList<qint64> Keys;  // 3,000 to-print orders of the hot shop
};

// 8 in 20 orders wait for printing; the first 7,500 orders belong to one shop, so its to-print list holds
// 3,000 orders. Every 1,000th order is held by another user.
void Preload(TDbConnection &c)
{
    TDbTransaction t(c);
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_print_logistics_status", "top_exception_status",
                        "top_shop_kind", "top_seller_nick", "top_company_name", "top_type", "top_lock_uid",
                        "top_xuanzhong", "top_source_tid"});
    for (int i = 0; i < Orders; ++i) {
        // Kinds 0 to 7 wait for printing, 8 to 11 are printed, 12 has an exception and 13 to 19
        // are finished. The hot shop's 7,500 orders are 375 blocks of 20 with 8 to print in each,
        // which gives the 3,000.
        const int kind = i % 20;
        const QString tid = QStringLiteral("T%1").arg(i);
        // The remainder 999 is always kind 19, as 1,000 is a multiple of 20. The 200 held orders
        // are therefore finished ones and take nothing from the 3,000 to print.
        const bool held = i % 1000 == 999;
        trades.AddRow({tid, qint64(i + 1), kind < 13 ? QStringLiteral("WAIT_SELLER_SEND_GOODS") : QStringLiteral("TRADE_FINISHED"),
                       kind >= 8 && kind < 12 ? 1 : 0, kind == 12 ? 1 : 0, QStringLiteral("Top"),
                       i < 7500 ? HotShop : QStringLiteral("店铺%1").arg(i % 30), QStringLiteral("中通"), QStringLiteral("fixed"),
                       held ? QStringLiteral("u2") : QString(), held ? 1 : 0, tid});
    }
    trades.Finish();
    t.Commit();
    TAqApi(c).SetSql(QStringLiteral("ANALYZE")).ExecSql();
}

// Returns the slot itself, so that DropBackends can empty it. The slot is null when PostgreSQL is
// asked for without VELMORA_TEST_PG, and callers have to test for that.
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
        // The process id keeps two runs on the same server from sharing a database.
        b->Settings.DatabaseName = QStringLiteral("velmora_selection_bench_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    }
    b->Connection = std::make_unique<TDbConnection>();
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*b->Connection).MyChuShiHua(source);
    Preload(*b->Connection);
    TAqApi q(*b->Connection);
    // Repeats in SQL what Preload laid down as kinds 0 to 7 of the hot shop. It collects
    // top_trade_id, the key the tick by ids needs, and does so here to keep the query out of the
    // timing.
    q.SetSql(QStringLiteral("SELECT top_trade_id FROM top_trade WHERE top_seller_nick = :nick AND top_print_logistics_status = 0"
                            " AND top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0 ORDER BY top_trade_id"))
        .Bind(QStringLiteral(":nick"), HotShop)
        .Open();
    for (; !q.Eof(); q.Next())
        b->Keys << q.Data().Field(0).AsInt64();
    return b;
}

void DropBackends()
{
    for (bool pg : {false, true}) {
        std::unique_ptr<TBackend> &b = Backend(pg);
        if (!b)
            continue;
        // The connection goes first: PostgreSQL refuses to drop a database that is in use. For
        // SQLite the order matters too, because Dir is declared after Connection and would
        // otherwise be removed while the file is still open.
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
    // A different user from the "u2" who holds some of the orders in Preload.
    trades.SetUserId(QStringLiteral("u1"));
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this release the second round would find its rows already ticked and measure
        // less work.
        trades.MyUnXuanZhongAll();
        state.ResumeTiming();
        rows = step(trades, *b);
    }
    state.counters["rows"] = rows;
}

// The basic filter by shop, then "select all" of its list, as its run does.
int SelectFilteredList(TTradeApi &trades, TBackend &b)
{
    // Just the shop is set; the other filter values keep their defaults. The dialect comes from
    // the connection, so the same step serves both databases.
    TBasicFilterValues values;
    values.SellerNick = HotShop;
    const auto statement = TBasicFilter::Build(values, b.Connection->Dialect(), {});
    return trades.MyXuanZhongShow(true, statement->Sql, statement->Params);
}

// Goes around the filter: the keys were read when the backend was built, so the time is that of
// ticking by key alone.
int TickHighlightedRows(TTradeApi &trades, TBackend &b)
{
    return trades.MyXuanZhongByIds(true, b.Keys);
}

void BM_Sqlite_SelectFilteredList(benchmark::State &s) { Bench(s, false, SelectFilteredList); }
void BM_Sqlite_TickHighlightedRows(benchmark::State &s) { Bench(s, false, TickHighlightedRows); }
void BM_Postgres_SelectFilteredList(benchmark::State &s) { Bench(s, true, SelectFilteredList); }
void BM_Postgres_TickHighlightedRows(benchmark::State &s) { Bench(s, true, TickHighlightedRows); }

} // namespace

// Five repetitions of three rounds, with the median among the printed aggregates.
BENCHMARK(BM_Sqlite_SelectFilteredList)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_TickHighlightedRows)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_SelectFilteredList)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_TickHighlightedRows)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    TfrmClientDm dm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to run inside main: the backends are static and would otherwise be destroyed after app
    // is gone, with the PostgreSQL database left on the server.
    DropBackends();
    return 0;
}
