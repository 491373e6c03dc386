// views_bench — the order tabs on 200,000 orders and 600,000 order lines: all tab counts, the first page
// of the to-print tab, and a keyword search that reaches lines and the receivers' search encoding.
// Then the main window's road: switching to the to-print page through its show routine (counts, the
// status text, the first page) with the page's grid painted offscreen, the page's quick search, and
// scrolling the all-orders page screen by screen.
// SQLite always; PostgreSQL when VELMORA_TEST_PG is set. Medians of the repetitions are the figures.
#include "data/query/bulk_insert.h"
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_search_index.h"
#include "data/trades/trade_views.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/tabs/order_row_rules.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "platform/helpers/local_settings.h"
#include "server/global_api.h"
#include "ui/db_grid.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Orders = 200000;
constexpr int Lines = 600000;
constexpr int PageRows = 100;

struct TBackend {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    bool Created = false;
};

// When the last load ended: the counts "within a minute of a large download" are measured a minute after it.
QElapsedTimer LoadEnded;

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
    // VIEWS_BENCH_PG_VACUUM: the tables as the server's own vacuum leaves them a few minutes after a load
    // (the rows' visibility recorded, so counts read the index alone); without it, the state right after
    // the load, where every index entry a count reads costs a visit to its row.
    if (c.Dialect().IsPostgres() && qEnvironmentVariableIsSet("VIEWS_BENCH_PG_VACUUM"))
        TAqApi(c).SetSql(QStringLiteral("VACUUM top_trade")).ExecSql();
    // The schema upgrade built the keyword search's index before the rows came, so the inserts above paid
    // its upkeep; this only checks it is there.
    fprintf(stderr, "search index %s\n", TradeSearchIndex::Ready(c) ? "ready" : "missing");
    LoadEnded.start();
}

std::unique_ptr<TBackend> &BackendSlot(bool postgres)
{
    static std::unique_ptr<TBackend> backends[2];
    return backends[postgres ? 1 : 0];
}

std::unique_ptr<TBackend> &Backend(bool postgres)
{
    std::unique_ptr<TBackend> &b = BackendSlot(postgres);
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
    QElapsedTimer stored;
    stored.start();
    Preload(*b->Connection);
    fprintf(stderr, "%s: %d orders and %d lines stored in %lld ms with the search index in place\n",
            postgres ? "PostgreSQL" : "SQLite", Orders, Lines, stored.elapsed());
    return b;
}

void DropBackends()
{
    for (bool pg : {false, true}) {
        // Only those a benchmark made.
        std::unique_ptr<TBackend> &b = BackendSlot(pg);
        if (!b)
            continue;
        b->Connection.reset();
        // VIEWS_BENCH_KEEP_PG keeps the seeded PostgreSQL database for a look at the plans.
        if (b->Created && qEnvironmentVariableIsSet("VIEWS_BENCH_KEEP_PG"))
            fprintf(stderr, "kept database %s\n", qPrintable(b->Settings.DatabaseName));
        else if (b->Created) {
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

// The tab counts a minute after the load ended, as a seller sees them within a minute of a large download
// (the schema upgrade has the server's autovacuum visit the order tables after every few thousand new
// rows, so their index-only scans read the index alone by then): the wait, not timed, is the
// "since_load_s" counter, and "vacuumed" says whether autovacuum had come by.
void BM_Postgres_TabCountsAfterTheLoadsVacuum(benchmark::State &state)
{
    std::unique_ptr<TBackend> &b = Backend(true);
    if (!b) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    if (const qint64 left = 60000 - LoadEnded.elapsed(); left > 0)
        QThread::msleep(ulong(left));
    state.counters["since_load_s"] = double(LoadEnded.elapsed()) / 1000.0;
    TAqApi q(*b->Connection);
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM pg_stat_user_tables WHERE relname = 'top_trade' AND last_autovacuum IS NOT NULL")).Open();
    state.counters["vacuumed"] = double(q.Data().Field(0).AsInt64());
    q.Close();
    TTradeApi trades(b->Connection.get());
    trades.SetUserId(QStringLiteral("u1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(trades.GetJsonByMainTabTidCount());
}

void KeywordSearch(TTradeApi &trades, TDbConnection &)
{
    trades.TradeShowByTabSou(QString(), QString(), QString(), QString(), QStringLiteral("款17"));
}

// The main window's controller over the data module's main connection on the bench database, its order
// pages and the to-print grid as the window configures it.
class TNoPrompts : public IMainPrompts {
public:
    void Inform(const QString &, const QString &) override {}
    bool Ask(const QString &, const QString &) override { return false; }
    void Error(const QString &, const QString &) override {}
    void CopyToClipboard(const QString &) override {}
};

struct TWorkspace {
    QTemporaryDir Dir;
    TLocalSettings Settings{Dir.filePath(QStringLiteral("config.settings"))};
    TNoPrompts Prompts;
    std::unique_ptr<TMainController> Main;
    std::unique_ptr<TOrderTabs> Tabs;
    std::unique_ptr<TOrderRowRules> Rules;
    std::unique_ptr<TDBGrid> Grid;
};

std::unique_ptr<TWorkspace> &WorkspaceSlot(bool postgres)
{
    static std::unique_ptr<TWorkspace> spaces[2];
    return spaces[postgres ? 1 : 0];
}

std::unique_ptr<TWorkspace> &Workspace(bool postgres)
{
    std::unique_ptr<TWorkspace> &w = WorkspaceSlot(postgres);
    if (w || !Backend(postgres))
        return w;
    TfrmClientDm &dm = TfrmClientDm::Instance();
    dm.MainConnection().Close();
    dm.MainConnection().Open(Backend(postgres)->Settings);
    w = std::make_unique<TWorkspace>();
    w->Main = std::make_unique<TMainController>(TMainServices{dm, w->Settings, nullptr, {QStringLiteral("views_bench")}}, w->Prompts);
    w->Main->Create();
    w->Tabs = std::make_unique<TOrderTabs>(*w->Main);
    w->Tabs->Install();
    w->Rules = std::make_unique<TOrderRowRules>(w->Settings);
    w->Grid = std::make_unique<TDBGrid>();
    ConfigureOrderGrid(*w->Grid, TMainTabs::PrintIndex, *w->Main, *w->Rules);
    w->Grid->resize(1280, 700);
    w->Grid->show();
    TGridModel *orders = dm.GridModel(TTableNameEnum::top_trade);
    QObject::connect(orders, &QAbstractItemModel::rowsInserted, w->Grid.get(),
                     [tabs = w->Tabs.get()](const QModelIndex &, int first, int last) { tabs->LoadAttrs(first, last); });
    return w;
}

void WorkspaceBench(benchmark::State &state, bool postgres, const std::function<void(TWorkspace &)> &step,
                    const std::function<void(TWorkspace &)> &before = {})
{
    // One workspace at a time: the data module's connection follows the backend.
    static int current = -1;
    if (current != int(postgres)) {
        WorkspaceSlot(!postgres).reset();
        current = int(postgres);
    }
    std::unique_ptr<TWorkspace> &w = Workspace(postgres);
    if (!w) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        if (before) {
            state.PauseTiming();
            before(*w);
            state.ResumeTiming();
        }
        step(*w);
    }
}

void SwitchAway(TWorkspace &w) { w.Main->ChangeTab(TMainTabs::ExceptionIndex); }

void SwitchToPrintTab(TWorkspace &w)
{
    w.Main->ChangeTab(TMainTabs::PrintIndex);
    w.Grid->View()->viewport()->repaint();
    benchmark::DoNotOptimize(w.Tabs->State(TMainTabs::PrintIndex).Tip);
}

// A buyer whose order is on the to-print page (order i is when i % 20 < 8), so the search finds its
// parcel: the buyer's order and the one it was merged with (orders 2k and 2k + 1 share a group).
void PrintTabSearch(TWorkspace &w)
{
    w.Tabs->QuickSearch(TMainTabs::PrintIndex, QStringLiteral("买家123460"));
    w.Grid->View()->viewport()->repaint();
    if (const int rows = TfrmClientDm::Instance().GridModel(TTableNameEnum::top_trade)->rowCount(); rows != 2)
        fprintf(stderr, "the to-print page's search found %d rows, not the buyer's parcel of two\n", rows);
}

// Scrolling the all-orders page (its 3,000 rows): one screen down per step, as the wheel or Page Down
// does, the rows read a page at a time as the view reaches them, with their attributes (as the page's
// part reads them when rows arrive), the grid painted. Back at the top (outside the timing) at the end.
void ScrollTop(TWorkspace &w)
{
    if (w.Main->Tabs().ActiveIndex() != TMainTabs::AllIndex)
        w.Main->ChangeTab(TMainTabs::AllIndex);
    QApplication::processEvents();
    QScrollBar *bar = w.Grid->View()->verticalScrollBar();
    if (bar->maximum() == 0 ||
        (bar->value() >= bar->maximum() && !TfrmClientDm::Instance().GridModel(TTableNameEnum::top_trade)->canFetchMore({}))) {
        w.Main->Refresh().UserRefresh();
        QApplication::processEvents();
        bar->setValue(0);
        QApplication::processEvents();
    }
}

void ScrollOneScreen(TWorkspace &w)
{
    QScrollBar *bar = w.Grid->View()->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + bar->pageStep());
    // The view lays out the rows a page read brings (as the program's event loop would) and paints.
    QApplication::processEvents();
    w.Grid->View()->viewport()->repaint();
    if (bar->value() == before)
        fprintf(stderr, "the all-orders page did not scroll (at %d of %d)\n", before, bar->maximum());
}

void BM_Sqlite_ScrollAllTab(benchmark::State &s) { WorkspaceBench(s, false, ScrollOneScreen, ScrollTop); }
void BM_Postgres_ScrollAllTab(benchmark::State &s) { WorkspaceBench(s, true, ScrollOneScreen, ScrollTop); }

void BM_Sqlite_SwitchToPrintTab(benchmark::State &s) { WorkspaceBench(s, false, SwitchToPrintTab, SwitchAway); }
void BM_Postgres_SwitchToPrintTab(benchmark::State &s) { WorkspaceBench(s, true, SwitchToPrintTab, SwitchAway); }
void BM_Sqlite_PrintTabSearch(benchmark::State &s) { WorkspaceBench(s, false, PrintTabSearch); }
void BM_Postgres_PrintTabSearch(benchmark::State &s) { WorkspaceBench(s, true, PrintTabSearch); }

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
BENCHMARK(BM_Postgres_TabCountsAfterTheLoadsVacuum)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_SwitchToPrintTab)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_PrintTabSearch)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_SwitchToPrintTab)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_PrintTabSearch)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_ScrollAllTab)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_ScrollAllTab)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    TfrmClientDm dm;  // holds the order grid the search loads
    // The order grid's model, which the main window binds at its start: the search then reads the first
    // page of its result, as the program does, not the whole of it.
    dm.GridModel(TTableNameEnum::top_trade);
    TGlobalApi::SetLoggedIn(true);
    TGlobalApi::SetTopUid(QStringLiteral("u1"));
    // The table APIs act for the signed-in user, as the session wiring has them (without it the page's
    // "用户选中" count would count every row nobody holds).
    TableApiSession::SetUserIdSource([] { return TGlobalApi::TopUid(); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WorkspaceSlot(false).reset();
    WorkspaceSlot(true).reset();
    dm.MainConnection().Close();
    DropBackends();
    return 0;
}
