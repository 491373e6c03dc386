// grid_bench — the trade grid as the main window shows it (offscreen): a tab of 3,000 orders out of a
// 200,000-order trade table on the embedded SQLite database, its reload (the table refresh) followed by
// the first paint of the view through the masking proxy, and scrolling 1,000 rows down the view, with
// every statement the connection runs counted against the page reads of the grid.
#include "data/bulk_insert.h"
#include "data/db_connection.h"
#include "data/grid_model.h"
#include "data/grid_query.h"
#include "data/receiver_mask_proxy.h"
#include "data/schema_upgrade.h"
#include "data/sql_api.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

constexpr int Orders = 200000;
constexpr int Shown = 3000;
const QString TabStatus = QStringLiteral("WAIT_SELLER_SEND_GOODS");

struct TGridFixture {
    QTemporaryDir Dir;
    TDbConnection Connection;
    TGridQuery Query{QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC")};
    std::unique_ptr<TGridModel> Model;
    TReceiverMaskProxy Proxy;
    QTableView View;
    int Statements = 0;

    TGridFixture()
    {
        TDbConnectionSettings settings;
        settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        settings.SqliteFile = Dir.filePath(QStringLiteral("grid.db"));
        Connection.Open(settings);
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(Connection).MyChuShiHua(source);
        Preload();
        // Every statement the connection runs, whoever runs it.
        sqlite3_trace_v2(Connection.SqliteHandle(), SQLITE_TRACE_STMT,
                         [](unsigned, void *context, void *, void *) {
                             ++static_cast<TGridFixture *>(context)->Statements;
                             return 0;
                         },
                         this);
        Model = std::make_unique<TGridModel>(Query, Connection, QStringLiteral("top_trade_id"));
        // The tab's statement as the order views give it: one status, newest parcel first.
        Model->Open(QStringLiteral("SELECT * FROM top_trade WHERE top_status = :status ORDER BY top_xuhao DESC"),
                    {{QStringLiteral(":status"), TabStatus}});
        Proxy.setSourceModel(Model.get());
        View.setModel(&Proxy);
        View.resize(1600, 900);
        View.show();
        (void)View.grab();
    }

    void Preload()
    {
        TDbTransaction t(Connection);
        TBulkInsert trades(Connection, QStringLiteral("top_trade"),
                           {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick",
                            "top_plain_recv_name", "top_plain_recv_mobile", "top_plain_recv_addr", "top_receiver_state",
                            "top_receiver_city", "top_receiver_district"});
        const int every = Orders / Shown;
        for (int i = 0; i < Orders; ++i) {
            const QString tid = QStringLiteral("G%1").arg(i);
            trades.AddRow({tid, qint64(i + 1), i % every == 0 ? TabStatus : QStringLiteral("TRADE_FINISHED"),
                           i % 3 == 0 ? QStringLiteral("Top") : QStringLiteral("Pdd"), QStringLiteral("基准店"),
                           QStringLiteral("buyer-%1").arg(i), QStringLiteral("收件人%1").arg(i),
                           QStringLiteral("1381234%1").arg(i % 10000, 4, 10, QChar(u'0')),
                           QStringLiteral("文三路%1号").arg(i), QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                           QStringLiteral("西湖区")});
        }
        trades.Finish();
        t.Commit();
    }
};

TGridFixture &Fixture()
{
    static TGridFixture fixture;
    return fixture;
}

void BM_Sqlite_TradeGridReloadAndFirstPaint(benchmark::State &state)
{
    TGridFixture &f = Fixture();
    f.Model->SetCurrentRow(10);
    for (auto _ : state) {
        f.Model->Reload();
        const QPixmap painted = f.View.grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
    state.counters["rows_read"] = f.Model->rowCount();
    state.counters["current_row"] = f.Model->CurrentRow();
}

void BM_Sqlite_TradeGridScroll1000Rows(benchmark::State &state)
{
    TGridFixture &f = Fixture();
    int pageReads = 0;
    int statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // From the top: the reload would otherwise bring back the row where the last run stopped.
        f.Model->SetCurrentRow(0);
        f.Model->Reload();
        f.View.verticalScrollBar()->setValue(0);
        (void)f.View.grab();
        const int queryBefore = f.Query.StatementCount();
        const int before = f.Statements;
        state.ResumeTiming();
        // Row by row, as the arrow key moves the current row and the view follows it.
        for (int row = 1; row <= 1000; ++row) {
            f.View.setCurrentIndex(f.Proxy.index(row, 0));
            f.Model->SetCurrentRow(row);
            f.View.scrollTo(f.Proxy.index(row, 0));
            if (row % 25 == 0)
                (void)f.View.grab();
        }
        state.PauseTiming();
        pageReads = f.Query.StatementCount() - queryBefore;
        statements = f.Statements - before;
        state.ResumeTiming();
    }
    state.counters["rows_read"] = f.Model->rowCount();
    state.counters["current_row"] = f.Model->CurrentRow();
    state.counters["page_reads"] = pageReads;
    state.counters["statements"] = statements;
    state.counters["other_statements"] = statements - pageReads;
}

BENCHMARK(BM_Sqlite_TradeGridReloadAndFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_TradeGridScroll1000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM") : "offscreen");
    QApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Warning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
