// signin_bench — the sign-in's removal of duplicate attribute rows on a top_attrs of 1,000,000 rows (200,000
// orders with 5 attributes each) on PostgreSQL (VELMORA_TEST_PG) and SQLite: with the unique key of
// (src_table, src_key, type_id) in place, as the table definitions make it, and on a table from before
// that key holding 10,000 copies, which the removal must find all of.
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/query/bulk_insert.h"
#include "data/schema/database_setup.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

// Every benchmark function goes through Bench, which builds a database of its own with Open, times
// RemoveDuplicateAttrs on it and lets the TAttrsDb destructor take it down again. In the cases
// without the key, Bench drops the unique index after the load and calls AddCopies before each
// timed removal, outside the timing. Those cases also check the result: a last removal that did
// not find exactly the added copies turns the benchmark into an error.
constexpr int Orders = 200000;
constexpr int AttrsPerOrder = 5;
// Must not exceed Orders: AddCopies spreads the copies by Orders / Copies, here 20, and a step of
// 0 would put them all on order T0.
constexpr int Copies = 10000;

struct TAttrsDb {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    bool Created = false;

    // The connection closes first, because a PostgreSQL database cannot be dropped while in use.
    // The body runs before the members are destroyed, so the SQLite file is also closed before Dir
    // removes its folder.
    ~TAttrsDb()
    {
        Connection.reset();
        if (Created) {
            TSqlApi().DeleteDataBaseCon(Settings);
            TSqlApi().DeleteDataBaseAndFile(Settings);
        }
    }
};

// The shipped tables with the attribute rows of 200,000 orders; nullptr without a PostgreSQL to use.
std::unique_ptr<TAttrsDb> Open(bool postgres)
{
    auto db = std::make_unique<TAttrsDb>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty())
            return nullptr;
        db->Settings = TDbConnectionSettings::FromPgKeywords(env);
        db->Settings.DatabaseName = QStringLiteral("velmora_signin_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(db->Settings);
        // Set only after the creation has returned, so the destructor never tries to drop a
        // database that was not made.
        db->Created = true;
    } else {
        db->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        db->Settings.SqliteFile = db->Dir.filePath(QStringLiteral("bench.db"));
    }
    db->Connection = std::make_unique<TDbConnection>();
    db->Connection->Open(db->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*db->Connection).MyChuShiHua(source);
    TDbTransaction t(*db->Connection);
    TBulkInsert rows(*db->Connection, QStringLiteral("top_attrs"), {"src_table", "src_key", "type_id", "val"});
    // Gives 200,000 × 5 = 1,000,000 rows with no repeated key: order 7 has T7 with type ids 14000
    // to 14004.
    for (int order = 0; order < Orders; ++order)
        for (int type = 0; type < AttrsPerOrder; ++type)
            rows.AddRow({QStringLiteral("top_trade"), QStringLiteral("T%1").arg(order), 14000 + type, QStringLiteral("Out")});
    rows.Finish();
    t.Commit();
    TAqApi(*db->Connection).SetSql(postgres ? QStringLiteral("ANALYZE top_attrs") : QStringLiteral("ANALYZE")).ExecSql();
    return db;
}

// Adds one exact copy for each of 10,000 different orders: i = 3 repeats T60 with type 14003, and
// the last, i = 9999, repeats T199980 with 14004. The unique index must be gone by now, or the
// insert would fail on the first row.
void AddCopies(TDbConnection &c)
{
    TDbTransaction t(c);
    TBulkInsert rows(c, QStringLiteral("top_attrs"), {"src_table", "src_key", "type_id", "val"});
    for (int i = 0; i < Copies; ++i)
        rows.AddRow({QStringLiteral("top_trade"), QStringLiteral("T%1").arg(i * (Orders / Copies)), 14000 + i % AttrsPerOrder,
                     QStringLiteral("Out")});
    rows.Finish();
    t.Commit();
}

void Bench(benchmark::State &state, bool postgres, bool uniqueKey)
{
    const std::unique_ptr<TAttrsDb> db = Open(postgres);
    if (!db) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        return;
    }
    TDbConnection &c = *db->Connection;
    // Dropped after the load, so both variants start from the same million rows.
    if (!uniqueKey)
        TAqApi(c).SetSql(QStringLiteral("DROP INDEX ix_top_attrs_key")).ExecSql();
    int removed = 0;
    for (auto _ : state) {
        // The removal deletes the copies, so each iteration needs new ones. With the key in place
        // no copies can exist, and the timing covers just the search.
        if (!uniqueKey) {
            state.PauseTiming();
            AddCopies(c);
            state.ResumeTiming();
        }
        removed = TDatabaseSetup::RemoveDuplicateAttrs(c);
    }
    // Counts the original rows; the copies are not included.
    state.counters["rows"] = double(Orders * AttrsPerOrder);
    state.counters["removed"] = removed;
    // Looks at the last iteration's count. The case with the key is left out, since no copies were
    // added there.
    if (!uniqueKey && removed != Copies)
        state.SkipWithError("the copies were not all found");
}

void BM_Postgres_UniqueKey(benchmark::State &s) { Bench(s, true, true); }
void BM_Postgres_CopiesWithoutKey(benchmark::State &s) { Bench(s, true, false); }
void BM_Sqlite_UniqueKey(benchmark::State &s) { Bench(s, false, true); }
void BM_Sqlite_CopiesWithoutKey(benchmark::State &s) { Bench(s, false, false); }

} // namespace

// A fixed iteration count keeps the library from calling the function again and again to find one,
// which would rebuild the million rows each time.
BENCHMARK(BM_Postgres_UniqueKey)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_CopiesWithoutKey)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_UniqueKey)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_CopiesWithoutKey)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Needs no cleanup of its own: each database is gone when its benchmark function returns. The
// application object comes first because Open uses its process id.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
