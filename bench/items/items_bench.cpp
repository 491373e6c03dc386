// items_bench — the item window and the stock windows over a catalogue of 20,000 items with 100,000 SKUs:
// the item window shown ("刷新": every item, the SKUs of the first, the four trees with the shops of every
// item normalised) and a keyword search; the stock windows' suggestion query of one keystroke; a batch of
// 500 stock-in lines posted against 1,000,000 stock-in records; and the stock-out summary by SKU over
// 1,000,000 stock-out records. SQLite always; PostgreSQL when VELMORA_TEST_PG is set.
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/items/item_search_api.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "data/stock/item_intemp_api.h"
#include "data/stock/stock_reports.h"
#include "data/table_api.h"
#include "items/catalogue/item_main_controller.h"
#include "items/item_prompts.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Times reads and writes on an item and stock database that is filled once per engine and then
// shared by that engine's benchmarks. Each benchmark body first calls Skip(), which goes through
// Backend() to open the database, bring the schema up and run Preload(), so that cost falls
// outside the timed loop. The item window opens a connection of its own from the stored settings,
// while the other bodies use the backend's connection. What one benchmark writes is not undone for
// the next. main() drops both backends while the Qt application object still exists.
constexpr int Items = 20000;
constexpr int SkusPerItem = 5;
constexpr int LogRows = 1000000;
constexpr int PostedLines = 500;
const QString BenchUser = QStringLiteral("bench");

// Pads to five digits, so codes have one length while i stays below 100,000: 42 gives I00042.
QString BenchIid(int i) { return QStringLiteral("I%1").arg(i, 5, 10, QLatin1Char('0')); }
// Splits a running SKU number into its item and its place within the item: 61729 gives item 12345
// and place 4, hence I12345-4.
QString BenchSid(int sku) { return BenchIid(sku / SkusPerItem) + QStringLiteral("-%1").arg(sku % SkusPerItem); }

// One engine's database. Created is set only once a server database has been made, and it decides
// whether DropBackends() has one to delete; the SQLite file lives in Dir and goes with it.
struct TBackend {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    bool Created = false;
};

void Preload(TDbConnection &c)
{
    // One transaction covers all 2,120,000 rows, which spares SQLite a commit for each insert
    // statement.
    TDbTransaction t(c);
    {
        TBulkInsert items(c, QStringLiteral("top_item"),
                          {"top_outer_iid", "top_title", "top_short_title", "top_item_kind", "top_seller_nick", "top_admin_memo",
                           "top_lock_uid", "top_xuanzhong"});
        for (int i = 0; i < Items; ++i)
            items.AddRow({BenchIid(i), QStringLiteral("春季新款连衣裙 款%1").arg(i), QStringLiteral("裙%1").arg(i),
                          QStringLiteral("类目%1").arg(i % 40), QStringLiteral("店%1|Top").arg(i % 20), QString(), QString(), 0});
        items.Finish();
    }
    {
        TBulkInsert skus(c, QStringLiteral("top_item_sku"),
                         {"top_outer_iid", "top_outer_sid", "top_properties_name", "top_bar_code", "top_supply_company",
                          "top_item_house", "top_real_num", "top_avg_inprice", "top_lock_uid", "top_xuanzhong"});
        for (int s = 0; s < Items * SkusPerItem; ++s)
            skus.AddRow({BenchIid(s / SkusPerItem), BenchSid(s), QStringLiteral("颜色:色%1;尺码:%2").arg(s % 7).arg(s % SkusPerItem),
                         QStringLiteral("69%1").arg(s, 8, 10, QLatin1Char('0')), QStringLiteral("供应商%1").arg(s % 30),
                         QStringLiteral("仓%1").arg(s % 5), qint64(100), QStringLiteral("10"), QString(), 0});
        skus.Finish();
    }
    // Fills either log table: the caller gives the columns and a function from row number to
    // values, which must be in the order of the columns.
    const auto logs = [&](const QString &table, const QString &date, const QStringList &columns, auto row) {
        TBulkInsert log(c, table, columns);
        for (int r = 0; r < LogRows; ++r)
            log.AddRow(row(r, date));
        log.Finish();
    };
    const int allSkus = Items * SkusPerItem;
    logs(QStringLiteral("top_item_inlog"), QString(),
         {"top_outer_iid", "top_outer_sid", "top_in_date", "top_in_num", "top_in_price", "top_in_payment", "top_title"},
         [&](int r, const QString &) {
             // The row number wraps round the 100,000 SKUs, so a million rows give every SKU
             // exactly ten records.
             const int s = r % allSkus;
             // Days stop at 28, so every month gets a valid date; row 30 becomes 2024-07-03. All
             // dates fall within 2024, which the range in OutSummary() relies on.
             return QVariantList{BenchIid(s / SkusPerItem), BenchSid(s), QStringLiteral("2024-%1-%2").arg(1 + r % 12, 2, 10, QLatin1Char('0')).arg(1 + r % 28, 2, 10, QLatin1Char('0')),
                                 qint64(2), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("连衣裙")};
         });
    logs(QStringLiteral("top_item_outlog"), QString(),
         {"top_outer_iid", "top_outer_sid", "top_out_date", "top_out_num", "top_out_price", "top_out_payment", "top_pure_profit",
          "top_title", "top_seller_nick", "top_line_key"},
         [&](int r, const QString &) {
             const int s = r % allSkus;
             return QVariantList{BenchIid(s / SkusPerItem), BenchSid(s), QStringLiteral("2024-%1-%2").arg(1 + r % 12, 2, 10, QLatin1Char('0')).arg(1 + r % 28, 2, 10, QLatin1Char('0')),
                                 qint64(1), QStringLiteral("19"), QStringLiteral("19"), QStringLiteral("9"), QStringLiteral("连衣裙"),
                                 QStringLiteral("店%1").arg(r % 20), QStringLiteral("#b%1").arg(r)};
         });
    t.Commit();
    // Statistics are gathered after the load, so the query planner works from the real table sizes
    // and not from those of empty tables.
    TAqApi(c).SetSql(QStringLiteral("ANALYZE")).ExecSql();
}

// Builds the backend at the first call and returns the same one afterwards. The reference holds
// null for PostgreSQL when the environment variable is empty, so callers test it before use.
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
        // The process id in the name keeps two runs on one server from using the same database.
        b->Settings.DatabaseName = QStringLiteral("velmora_items_bench_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        // This is the SQLite branch in spite of the server type's text: the data goes to the file
        // named in SqliteFile.
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    }
    b->Connection = std::make_unique<TDbConnection>();
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    // The tables must exist before Preload() inserts into them.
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
        // The connection closes first: PostgreSQL will not drop a database that still has
        // sessions, and the SQLite file should be closed before Dir removes its folder. Leaving it
        // to the destructor would remove Dir first, as members are destroyed in reverse order.
        b->Connection.reset();
        if (b->Created) {
            TSqlApi().DeleteDataBaseCon(b->Settings);
            TSqlApi().DeleteDataBaseAndFile(b->Settings);
        }
        b.reset();
    }
}

// Answers for a user who is not there, so no dialog can stop a run: questions get yes, text input
// is cancelled and no file is chosen.
class TSilentPrompts : public IItemPrompts {
public:
    void Inform(const QString &) override {}
    bool Ask(const QString &, const QString &) override { return true; }
    bool Input(const QString &, const QString &, QString &) override { return false; }
    QString OpenFileName(const QString &, const QString &) override { return QString(); }
};

// The shops of the catalogue, all known.
bool BenchShops(const QString &nick, const QString &, QString &code, QString &shortName)
{
    code = QStringLiteral("Top");
    shortName = QStringLiteral("淘宝");
    // Matches the nicks written by Preload(), which start with this character; the code and short
    // name are filled in even when the answer is false.
    return nick.startsWith(u'店');
}

// Returns true when the benchmark must end at once. Its first call for an engine also builds and
// fills that engine's database, so it has to come before the timed loop.
bool Skip(benchmark::State &state, bool postgres)
{
    if (Backend(postgres))
        return false;
    state.SkipWithError("VELMORA_TEST_PG is not set");
    // After SkipWithError() this loop ends without running an iteration.
    for (auto _ : state) {
    }
    return true;
}

// The item window on the data module's main connection to the bench's database.
void ItemWindow(benchmark::State &state, bool postgres, bool search)
{
    if (Skip(state, postgres))
        return;
    TfrmClientDm dm;
    dm.MyOpenCon(Backend(postgres)->Settings);
    // The user id source is static and outlives this function, so it is cleared again at the end.
    TableApiSession::SetUserIdSource([] { return BenchUser; });
    TSilentPrompts prompts;
    TItemMainController window(dm, prompts);
    window.SetUserId(BenchUser);
    // Set before the first Show() or Search(), so that shop nicks are resolved by BenchShops()
    // from the start.
    window.Hooks().ShopResolver = [] { return TItemShopNicks::TResolver(&BenchShops); };
    int rows = 0, keyword = 0;
    for (auto _ : state) {
        if (search)
            window.Search(QStringLiteral("款%1").arg(12345 + keyword++ % 100));
        else
            window.Show();
        rows = window.Items().rowCount();
    }
    state.counters["rows"] = rows;
    state.counters["shops"] = double(window.Trees().Shops.size());
    TableApiSession::SetUserIdSource(nullptr);
}

void Suggestion(benchmark::State &state, bool postgres)
{
    if (Skip(state, postgres))
        return;
    TDbConnection &c = *Backend(postgres)->Connection;
    int rows = 0, key = 0;
    for (auto _ : state) {
        // Key 0 gives I12345- and key 99 gives I12444-; each text is the beginning of the five SKU
        // codes of one item. Building the statement is timed together with running it.
        const TItemStatement s = TItemSearchApi(c.Dialect()).Suggestions(QStringLiteral("I1%1-").arg(2345 + key++ % 100, 4, 10, QLatin1Char('0')));
        TAqApi q(c);
        q.SetSql(s.Sql).Bind(s.Params).Open();
        rows = q.RecordCount();
    }
    state.counters["rows"] = rows;
}

void PostStockIn(benchmark::State &state, bool postgres)
{
    if (Skip(state, postgres))
        return;
    TDbConnection &c = *Backend(postgres)->Connection;
    TItemIntempApi staging(&c);
    staging.SetUserId(BenchUser);
    int posted = 0;
    for (auto _ : state) {
        // Emptying the staging table and inserting the new lines are kept off the clock, so only
        // the posting is measured.
        state.PauseTiming();
        staging.MyClearTable();
        QList<qint64> ids;
        for (int i = 0; i < PostedLines; ++i) {
            TStagingLine line;
            // The step of 37 spreads the lines over the catalogue. The largest product, 499 * 37 =
            // 18463, stays below 20,000, so the 500 lines name 500 different items; the last is
            // I18463-4.
            line.OuterIid = BenchIid(i * 37 % Items);
            line.OuterSid = BenchIid(i * 37 % Items) + QStringLiteral("-%1").arg(i % SkusPerItem);
            line.Num = 3;
            line.Price = Currency::Parse(QStringLiteral("11.5"));
            ids << staging.Insert(line);
        }
        state.ResumeTiming();
        // Reset for each batch, so the counter shows the last batch alone; fewer than 500 means
        // that some lines were not posted.
        posted = 0;
        for (qint64 id : std::as_const(ids))
            posted += staging.PostLine(id).Outcome == TStagingOutcome::Posted ? 1 : 0;
    }
    state.counters["posted"] = posted;
    // Multiplies the last batch by the number of iterations, so the rate holds when every batch
    // posts equally many lines.
    state.counters["lines/s"] = benchmark::Counter(double(posted) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void OutSummary(benchmark::State &state, bool postgres)
{
    if (Skip(state, postgres))
        return;
    TDbConnection &c = *Backend(postgres)->Connection;
    int rows = 0;
    for (auto _ : state) {
        const std::optional<TItemStatement> s =
            TStockReports(c.Dialect())
                .Summary(TStockLog::Out, {QStringLiteral("ChuKuHuiZongTopOuterIid_chk"), QStringLiteral("ChuKuHuiZongTopOuterSid_chk")},
                         QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"), QString());
        TAqApi q(c);
        q.SetSql(s->Sql).Bind(s->Params).Open();
        rows = q.RecordCount();
    }
    state.counters["groups"] = rows;
}

// The flags are postgres, then search. These wrappers exist because a registered function takes
// the state alone.
void BM_Sqlite_ItemWindowRefresh(benchmark::State &s) { ItemWindow(s, false, false); }
void BM_Postgres_ItemWindowRefresh(benchmark::State &s) { ItemWindow(s, true, false); }
void BM_Sqlite_ItemKeywordSearch(benchmark::State &s) { ItemWindow(s, false, true); }
void BM_Postgres_ItemKeywordSearch(benchmark::State &s) { ItemWindow(s, true, true); }
void BM_Sqlite_StockSuggestion(benchmark::State &s) { Suggestion(s, false); }
void BM_Postgres_StockSuggestion(benchmark::State &s) { Suggestion(s, true); }
void BM_Sqlite_PostStockIn500(benchmark::State &s) { PostStockIn(s, false); }
void BM_Postgres_PostStockIn500(benchmark::State &s) { PostStockIn(s, true); }
void BM_Sqlite_OutSummaryBySku(benchmark::State &s) { OutSummary(s, false); }
void BM_Postgres_OutSummaryBySku(benchmark::State &s) { OutSummary(s, true); }

} // namespace

// Wall-clock time is used because PostgreSQL works in another process, whose CPU time would not be
// counted here.
BENCHMARK(BM_Sqlite_ItemWindowRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Postgres_ItemWindowRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Sqlite_ItemKeywordSearch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Postgres_ItemKeywordSearch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Sqlite_StockSuggestion)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Postgres_StockSuggestion)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
// The iteration count is fixed, so the library does not repeat these heavy runs until it reaches
// its minimum time.
BENCHMARK(BM_Sqlite_PostStockIn500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_PostStockIn500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_OutSummaryBySku)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_OutSummaryBySku)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Called explicitly because the backends are static and would otherwise be destroyed only
    // after app has gone.
    DropBackends();
    return 0;
}
