// sale_count_bench — the sales statistics as the window runs them: each report type over one month of
// paid time in a store of 200,000 orders spread over a year (one line each, five shops of two platforms,
// six couriers, thirty provinces, a tenth closed), SQLite. Counter: the rows of the report.
#include "data/client_dm.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "data/trades/sale_count.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Times TSaleCount::Run for five report types over the same June rows. Store builds the database
// on its first call, through the data module that main has made, and later benchmarks reuse it.
// MonthlyReport asks for the store ahead of its loop, so loading is not timed, and the reports
// differ in nothing but the type passed in. main closes the connection while the store's temporary
// folder still exists.
constexpr int Orders = 200000;
const TDateTime YearStart = TDateTime::Parse(QStringLiteral("2026-01-01 00:00:00"));

// Its constructor does all the loading. The one instance is static, so Dir keeps the database file
// until after main has returned.
struct TSaleStore {
    TDbConnectionSettings Settings;
    QTemporaryDir Dir;

    TSaleStore()
    {
        Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        Settings.SqliteFile = Dir.filePath(QStringLiteral("bench.db"));
        TfrmClientDm::Instance().MyOpenCon(Settings);
        TDbConnection &c = TfrmClientDm::Instance().MainConnection();
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(c).MyChuShiHua(source);
        const char *couriers[] = {"圆通速递", "中通快递", "申通快递", "韵达快递", "顺丰速运", "邮政EMS"};
        // Both tables are loaded in one transaction; otherwise SQLite would commit after each
        // statement, which is far slower for 400,000 rows.
        TDbTransaction t(c);
        TBulkInsert trades(c, QStringLiteral("top_trade"),
                           {"top_tid", "top_xuhao", "top_shop_kind", "top_seller_nick", "top_status", "top_created",
                            "top_pay_time", "top_payment", "top_post_fee", "top_company_name", "top_receiver_state"});
        TBulkInsert lines(c, QStringLiteral("top_order"),
                          {"top_tid", "top_oid", "top_xuhao", "top_status", "top_title", "top_outer_iid", "top_num",
                           "top_price", "top_shifu"});
        // Orders are 365 * 86400 / 200000 = 157.68 seconds apart, so order 100,000 is paid 182.5
        // days into the year and about 16,400 orders fall in June. The 365.0 matters: whole-number
        // division would give 157 and end the year more than a day and a half early.
        for (int i = 0; i < Orders; ++i) {
            const QString tid = QStringLiteral("S%1").arg(i);
            // Paid at a steady rate over the year.
            const TDateTime paid = YearStart.AddSeconds(double(i) * (365.0 * 86400 / Orders));
            // Every tenth order is closed. Since i % 10 == 0 implies i % 5 == 0, all closed orders
            // belong to 店铺0 and make up half of its orders.
            const QString status = i % 10 == 0 ? QStringLiteral("TRADE_CLOSED") : QStringLiteral("WAIT_SELLER_SEND_GOODS");
            // The columns come from remainders of the same i and are not independent. 30 is a
            // multiple of 6, so a province has a single courier: orders 7, 37 and 67 are all 省份7
            // and 中通快递. The orders therefore hold 30 pairs of province and courier, not 180.
            // Payments run from 20.50 to 319.50.
            trades.AddRow({tid, i, i % 5 < 3 ? QStringLiteral("Top") : QStringLiteral("Pdd"), QStringLiteral("店铺%1").arg(i % 5),
                           status, TSqlDialect::DateTimeToDb(paid.AddSeconds(-600)), TSqlDialect::DateTimeToDb(paid),
                           QStringLiteral("%1.50").arg(20 + i % 300), QStringLiteral("%1").arg(i % 12),
                           QString::fromUtf8(couriers[i % 6]), QStringLiteral("省份%1").arg(i % 30)});
            // The line shares top_tid and top_xuhao with its trade. The quantity runs from 1 to 3,
            // but price and top_shifu repeat the trade's payment whatever the quantity, so amounts
            // agree between the two tables.
            lines.AddRow({tid, QStringLiteral("O%1").arg(i), i, status, QStringLiteral("商品%1").arg(i % 400),
                          QStringLiteral("SKU%1").arg(i % 400), 1 + i % 3, QStringLiteral("%1.50").arg(20 + i % 300),
                          QStringLiteral("%1.50").arg(20 + i % 300)});
        }
        trades.Finish();
        lines.Finish();
        t.Commit();
        // Run after the load so that SQLite's planner has statistics of the full tables when it
        // chooses indexes.
        TAqApi(c).SetSql(QStringLiteral("ANALYZE")).ExecSql();
    }
};

TSaleStore &Store()
{
    static TSaleStore store;
    return store;
}

void MonthlyReport(benchmark::State &state, TSaleCountType type)
{
    Store();
    TSaleCountQuery query;
    query.Type = type;
    query.TimeColumn = TSaleCount::TimeColumnOf(QStringLiteral("付款时间"));
    query.Start = TDateTime::Parse(QStringLiteral("2026-06-01 00:00:00"));
    query.End = TDateTime::Parse(QStringLiteral("2026-06-30 23:59:59"));
    // The options are indexed by the enum's value. The same three are on for each type, so the
    // timings differ by type and not by settings.
    query.Options[size_t(TSaleCountOption::SellerNick)] = true;
    query.Options[size_t(TSaleCountOption::Title)] = true;
    query.Options[size_t(TSaleCountOption::OuterIid)] = true;
    // Overwritten in each round, so the counter shows the rows of one report and not a sum.
    qsizetype rows = 0;
    for (auto _ : state)
        rows = TSaleCount::Run(TfrmClientDm::Instance().MainConnection(), query).Values.size();
    state.counters["rows"] = double(rows);
}

void BM_Sqlite_MonthGoods(benchmark::State &s) { MonthlyReport(s, TSaleCountType::Goods); }
void BM_Sqlite_MonthCompanyCount(benchmark::State &s) { MonthlyReport(s, TSaleCountType::CompanyCount); }
void BM_Sqlite_MonthShopPayment(benchmark::State &s) { MonthlyReport(s, TSaleCountType::ShopPayment); }
void BM_Sqlite_MonthStateCompanyCount(benchmark::State &s) { MonthlyReport(s, TSaleCountType::StateCompanyCount); }
void BM_Sqlite_MonthCompanyPostFee(benchmark::State &s) { MonthlyReport(s, TSaleCountType::CompanyPostFee); }

} // namespace

// Three repetitions of three rounds each; just the aggregates, such as mean and median, are
// printed.
BENCHMARK(BM_Sqlite_MonthGoods)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_MonthCompanyCount)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_MonthShopPayment)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_MonthStateCompanyCount)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_MonthCompanyPostFee)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    // The store opens its connection through TfrmClientDm::Instance(), so the data module has to
    // exist before the benchmarks run.
    TfrmClientDm dm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TfrmClientDm::Instance().MainConnection().Close();
    return 0;
}
