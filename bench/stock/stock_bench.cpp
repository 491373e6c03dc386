// stock_bench — one automatic stock-out run of 1,000 order lines (500 orders the user holds, 200 SKUs)
// against stock-out logs that already hold 100,000 rows of the same SKUs, so that every booking sums 500
// or more log rows of its SKU, in a database that also holds the store benchmarks' 100,000 orders. Also
// without the index that covers those sums, to show what it is for. SQLite always; PostgreSQL when
// VELMORA_TEST_PG is set.
#include "data/stock/auto_chu_ku_controller.h"
#include "data/query/aq_api.h"
#include "data/query/bulk_insert.h"
#include "data/table_api.h"
#include "data/schema/table_defs.h"
#include "platform/helpers/local_settings.h"
#include "runtime/log.h"
#include "store/store_backend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <functional>

namespace {

// Bench opens a store database that already holds the "PRE" orders, adds this benchmark's SKUs,
// old log rows and "B" orders with Preload, and times the stock-out controller over those orders.
// Before each timed run it deletes the log rows of the "B" orders, so every iteration books the
// same lines against the same old log. The tid prefixes keep the three sets of rows apart, and the
// user id "bench" ties the orders' lock to the session that runs the controller.
constexpr int Preloaded = StoreBench::Preloaded;
constexpr int Skus = 200;
constexpr int Orders = 500;
constexpr int LinesPerOrder = 2;

// Wraps around the SKU count, so a running row number spreads evenly: 205 gives SKU5, and 100,000
// log rows make 500 for each SKU.
QString Iid(int i) { return QStringLiteral("SKU%1").arg(i % Skus); }

// One bulk load at a time: PostgreSQL takes one COPY per connection.
void Load(TDbConnection &c, const QString &table, const QStringList &columns, int rows,
          const std::function<QVariantList(int)> &row)
{
    TBulkInsert load(c, table, columns);
    for (int i = 0; i < rows; ++i)
        load.AddRow(row(i));
    load.Finish();
}

// Everything goes in under one transaction, with items and SKUs first, then the old log, then the
// orders to book.
void Preload(TDbConnection &c)
{
    TDbTransaction t(c);
    Load(c, QStringLiteral("top_item"), {"top_outer_iid", "top_title", "top_lock_uid", "top_xuanzhong"}, Skus,
         [](int i) { return QVariantList{Iid(i), QStringLiteral("基准商品%1").arg(i), QString(), 0}; });
    Load(c, QStringLiteral("top_item_sku"),
         {"top_outer_iid", "top_outer_sid", "top_real_num", "top_avg_inprice", "top_last_outprice", "top_zuhe_list",
          "top_lock_uid", "top_xuanzhong"},
         Skus, [](int i) {
             // The stock is far above what is booked: a run takes 1,000 lines × 2 pieces, which is
             // 10 pieces per SKU.
             return QVariantList{Iid(i), QStringLiteral("S"), qint64(1000000), QStringLiteral("8"), QStringLiteral("12"),
                                 QString(), QString(), 0};
         });
    Load(c, QStringLiteral("top_item_outlog"),
         {"top_outer_iid", "top_outer_sid", "top_out_num", "top_out_price", "top_out_payment", "top_tid", "top_oid",
          "top_line_key"},
         Preloaded, [](int i) {
             // The "OLD" tids do not match the delete in Bench, so these rows survive all
             // iterations and keep the sums at their size.
             return QVariantList{Iid(i), QStringLiteral("S"), qint64(1), QStringLiteral("12"), QStringLiteral("12"),
                                 QStringLiteral("OLD%1").arg(i), QStringLiteral("OLD%1-1").arg(i),
                                 QStringLiteral("#old%1").arg(i)};
         });
    Load(c, QStringLiteral("top_trade"), {"top_tid", "top_source_tid", "top_lock_uid", "top_seller_flag"}, Orders,
         [](int o) {
             const QString tid = QStringLiteral("B%1").arg(o);
             // The lock user must equal the id that Bench gives the session; the run is for orders
             // this user holds.
             return QVariantList{tid, tid, QStringLiteral("bench"), QStringLiteral("0")};
         });
    Load(c, QStringLiteral("top_order"), {"top_tid", "top_oid", "top_outer_iid", "top_outer_sid", "top_num", "top_shifu"},
         Orders * LinesPerOrder, [](int i) {
             // Two neighbouring rows form one order: row 5 is line B2-1 of order B2 with SKU5.
             // Each SKU appears on five lines.
             const QString tid = QStringLiteral("B%1").arg(i / LinesPerOrder);
             return QVariantList{tid, tid + QStringLiteral("-%1").arg(i % LinesPerOrder), Iid(i), QStringLiteral("S"),
                                 qint64(2), QStringLiteral("30")};
         });
    t.Commit();
}

void Bench(benchmark::State &state, bool postgres, bool sumsIndex)
{
    std::unique_ptr<StoreBench::TBackend> b =
        StoreBench::Open(postgres, QStringLiteral("stock_bench"), QStringLiteral("Fix"), QStringLiteral("基准店"));
    if (!b) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        // The loop body never runs once the state is marked as skipped.
        for (auto _ : state) {
        }
        return;
    }
    TDbConnection &c = *b->Connection;
    Preload(c);
    // Dropped after the preload, so both variants hold the same rows and differ only in this
    // index.
    if (!sumsIndex)
        TAqApi(c).SetSql(QStringLiteral("DROP INDEX ix_top_item_outlog_sums")).ExecSql();
    // Set before the run and cleared after the loop, because it is global and would otherwise
    // carry over into the next benchmark.
    TableApiSession::SetUserIdSource([] { return QStringLiteral("bench"); });
    TLocalSettings settings(QString(), nullptr);
    TAutoChuKuController run(&c, &settings);
    run.SetPump(nullptr);
    int lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Takes back the previous iteration's bookings, untimed. Without it the next run would
        // meet lines that already have log rows, and sums that grew with each iteration.
        TAqApi(c).SetSql(QStringLiteral("DELETE FROM top_item_outlog WHERE top_tid LIKE 'B%'")).ExecSql();
        state.ResumeTiming();
        lines = run.Run();
    }
    TableApiSession::SetUserIdSource(nullptr);
    state.counters["lines"] = lines;
    // The library divides a rate counter by the measured time: three runs of 1,000 lines in 1.5
    // seconds show as 2,000 lines/s. It assumes that each run books as many lines as the last.
    state.counters["lines/s"] = benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Closes the connection and drops a created PostgreSQL database, so main has nothing left to
    // clean up.
    StoreBench::Close(b);
}

void BM_Sqlite_AutoChuKu(benchmark::State &s) { Bench(s, false, true); }
void BM_Sqlite_AutoChuKu_WithoutSumsIndex(benchmark::State &s) { Bench(s, false, false); }
void BM_Postgres_AutoChuKu(benchmark::State &s) { Bench(s, true, true); }

} // namespace

// Each function opens and preloads its own database once, and its iterations share it. The case
// without the index runs a single iteration.
BENCHMARK(BM_Sqlite_AutoChuKu)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_AutoChuKu_WithoutSumsIndex)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Postgres_AutoChuKu)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each line writes debug log lines; the benchmark measures the database work.
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
