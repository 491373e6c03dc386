// merge_bench — the parcel tools on 500 selected orders among 20,000: the merge of 500 parcels of one
// buyer into one, the line split of 500 orders of two lines each, and one copy of each of 500 orders, on
// SQLite through the tools' own controllers. The orders are laid out again before each run (not timed).
// Medians of the repetitions are the figures.
#include "data/client_dm.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "data/table_api.h"
#include "data/trades/group_numbers.h"
#include "orders/workspace/parcels/chai_fen_tid_controller.h"
#include "orders/workspace/parcels/copy_add_tid_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/parcels/merger_tid_controller.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

// Times three order tools on a small selected set inside a larger table of orders that are not
// selected. Bench() creates the database and its background orders once, and LayOut() puts the
// selected orders back before each timed step, since a tool changes the rows it works on. Run()
// joins the two and hands the connection to a step, which drives one controller. main() supplies
// the user id that the selected rows carry, and it drops the database before the application
// object goes.
constexpr int Background = 20000;
constexpr int Selected = 500;
const QString BenchUser = QStringLiteral("u1");

// Says yes to every question so that a tool runs through without a user. Messages and errors are
// swallowed, so a refusal does not show here.
class TQuietPrompts : public IMainPrompts {
public:
    void Inform(const QString &, const QString &) override {}
    bool Ask(const QString &, const QString &) override { return true; }
    void Error(const QString &, const QString &) override {}
    void CopyToClipboard(const QString &) override {}
};

// The connection is declared after Dir and so is destroyed first, which closes the SQLite file
// before its folder is removed.
struct TBench {
    QTemporaryDir Dir;
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
};

// Made by the first run and dropped by main() while the application and the data module still exist.
std::unique_ptr<TBench> TheBench;

TBench &Bench()
{
    if (TheBench)
        return *TheBench;
    TheBench = std::make_unique<TBench>();
    TBench *b = TheBench.get();
    b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    b->Connection = std::make_unique<TDbConnection>();
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*b->Connection).MyChuShiHua(source);
    TDbTransaction t(*b->Connection);
    TBulkInsert trades(*b->Connection, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick", "top_type",
                        "top_payment", "top_post_fee", "top_plain_recv_addr", "top_source_tid"});
    TBulkInsert lines(*b->Connection, QStringLiteral("top_order"), {"top_tid", "top_xuhao", "top_oid", "top_num", "top_yingfu"});
    // Background tids all start with B, which is how LayOut() tells them from the rest. Each order
    // has a number of its own, from 1 to 20,000, and a single line whose amount equals the
    // payment.
    for (int i = 0; i < Background; ++i) {
        const QString tid = QStringLiteral("B%1").arg(i);
        trades.AddRow({tid, qint64(i + 1), QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("NoShop"), QStringLiteral("线下店"),
                       QStringLiteral("买家%1").arg(i), QStringLiteral("fixed"), QStringLiteral("99.9"), QStringLiteral("8"),
                       QStringLiteral("文三路%1号").arg(i), tid});
        lines.AddRow({tid, qint64(i + 1), tid + QStringLiteral("-1"), 1, QStringLiteral("99.9")});
    }
    // Both inserters must finish before the commit, so that their rows belong to the transaction.
    trades.Finish();
    lines.Finish();
    t.Commit();
    TAqApi(*b->Connection).SetSql(QStringLiteral("ANALYZE")).ExecSql();
    return *b;
}

// 500 orders of one buyer, each in a parcel of its own with two lines, all selected by the user.
void LayOut(TDbConnection &c)
{
    TDbTransaction t(c);
    // Deletes by what a tid is not, so orders that a tool added under other tids go together with
    // the S orders of the previous run.
    TAqApi(c).SetSql(QStringLiteral("DELETE FROM top_order WHERE top_tid NOT LIKE 'B%'")).ExecSql();
    TAqApi(c).SetSql(QStringLiteral("DELETE FROM top_trade WHERE top_tid NOT LIKE 'B%'")).ExecSql();
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick", "top_type",
                        "top_payment", "top_post_fee", "top_plain_recv_addr", "top_source_tid", "top_lock_uid", "top_xuanzhong"});
    TBulkInsert lines(c, QStringLiteral("top_order"), {"top_tid", "top_xuhao", "top_oid", "top_num", "top_yingfu"});
    TGroupNumbers groups(c);
    // Announces the 500 numbers that the loop takes one by one; the reservation is closed again
    // before the commit.
    groups.Reserve(Selected);
    for (int i = 0; i < Selected; ++i) {
        const QString tid = QStringLiteral("S%1").arg(i);
        const qint64 group = groups.NewGroupNo();
        // Shop, buyer and address are the same in all 500 orders, while each gets a new group
        // number: separate parcels that have one receiver. The user id and the 1 at the end mark
        // the row as selected by the user whom main() reports.
        trades.AddRow({tid, group, QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("NoShop"), QStringLiteral("线下店"),
                       QStringLiteral("大促买家"), QStringLiteral("fixed"), QStringLiteral("100"), QStringLiteral("10"),
                       QStringLiteral("文三路1号"), tid, BenchUser, 1});
        // The two lines of 60 and 40 add up to the order's payment of 100, so each order has
        // something to split.
        lines.AddRow({tid, group, tid + QStringLiteral("-1"), 1, QStringLiteral("60")});
        lines.AddRow({tid, group, tid + QStringLiteral("-2"), 1, QStringLiteral("40")});
    }
    trades.Finish();
    lines.Finish();
    groups.EndReserve();
    t.Commit();
}

// Takes the tool as a callable, so that the three benchmarks share the same preparation. Laying
// out the orders happens while the clock is paused, and only the step is timed.
template <class Step>
void Run(benchmark::State &state, Step step)
{
    TBench &b = Bench();
    TQuietPrompts prompts;
    for (auto _ : state) {
        state.PauseTiming();
        LayOut(*b.Connection);
        state.ResumeTiming();
        step(*b.Connection, prompts);
    }
    state.counters["orders"] = Selected;
}

void BM_Sqlite_Merge500(benchmark::State &s)
{
    Run(s, [](TDbConnection &c, IMainPrompts &prompts) {
        TMergerTidController merge(prompts, {}, &c);
        // Throws when either call refuses, so that a merge that did nothing is not reported as a
        // fast one.
        if (!merge.Load() || !merge.Merge())
            throw std::runtime_error("merge refused");
    });
}

void BM_Sqlite_Split500(benchmark::State &s)
{
    Run(s, [](TDbConnection &c, IMainPrompts &prompts) {
        // The setup file is a path in the temporary folder, separate from the bench database.
        TChaiFenTidController split(prompts, {}, QDir::temp().filePath(QStringLiteral("merge_bench_setup.ini")), &c);
        split.Show();
        // Chosen after Show() and before Start(), so the run is a line split whatever mode Show()
        // leaves set.
        split.SetLineSplit(true);
        split.Start();
    });
}

void BM_Sqlite_Copy500(benchmark::State &s)
{
    Run(s, [](TDbConnection &c, IMainPrompts &prompts) {
        TCopyAddTidController copy(prompts, {}, &c);
        // The number of copies is passed as text.
        copy.Start(QStringLiteral("1"));
    });
}

} // namespace

// With one iteration per repetition, each repetition is one freshly laid-out run, and the
// aggregates are taken over three of them.
BENCHMARK(BM_Sqlite_Merge500)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_Split500)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_Copy500)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Must come before QApplication, which reads the variable when it is constructed. Offscreen
    // lets the program run without a display, and a platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    TfrmClientDm dm;
    // Has to return the same id that LayOut() writes into the selected rows.
    TableApiSession::SetUserIdSource([] { return BenchUser; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheBench.reset();
    return 0;
}
