// office_bench — the order export as the window runs it (staging 100,000 selected order lines, the grouped
// grid, the workbook) against libxlsxwriter writing the same cells bare; the backup of an SQLite database of
// VELMORA_BACKUP_MB megabytes (default 1024) through the online backup against "sqlite3 .backup" of it.
#include "data/client_dm.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "runtime/log.h"
#include "settings/export_excel.h"
#include "ui/grid_columns.h"
#include "ui/grid_export.h"
#include "ui/xlsx_library.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Must stay a multiple of four: the store makes Lines / 4 orders of four lines, so 100,000 gives
// 25,000 orders and loses none to the integer division.
constexpr int Lines = 100000;

// Answers without a window, so a run cannot stop at a dialog: a question is agreed to, a text
// input counts as cancelled, and a file name comes back empty.
class TSilentPrompts : public IPipelinePrompts {
public:
    void Inform(const QString &) override {}
    bool Ask(const QString &, const QString &) override { return true; }
    bool Input(const QString &, const QString &, QString &) override { return false; }
    QString OpenFileName(const QString &) override { return {}; }
    QString SaveFileName(const QString &) override { return {}; }
};

// Dir holds the database, setup.ini and both workbooks, and is deleted with the store. As the
// store is a static, that happens after main returns, by which time main has closed the
// connection.
struct TExportStore {
    TDbConnectionSettings Settings;
    QTemporaryDir Dir;
    TSilentPrompts Prompts;

    TExportStore()
    {
        Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        Settings.SqliteFile = Dir.filePath(QStringLiteral("export.db"));
        // Opens the shared main connection that the benchmarks later take from MainConnection(),
        // so whoever needs it must call ExportStore() first.
        TfrmClientDm::Instance().MyOpenCon(Settings);
        TDbConnection &c = TfrmClientDm::Instance().MainConnection();
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(c).MyChuShiHua(source);
        // One transaction covers both tables; outside one, SQLite would commit every statement by
        // itself, which makes a load of this size very slow.
        TDbTransaction t(c);
        // 25,000 selected orders of four lines each.
        TBulkInsert trades(c, QStringLiteral("top_trade"),
                           {"top_tid", "top_xuhao", "top_shop_kind", "top_seller_nick", "top_status", "top_lock_uid",
                            "top_buyer_nick", "top_buyer_message", "top_payment", "top_receiver_state"});
        TBulkInsert lines(c, QStringLiteral("top_order"),
                          {"top_tid", "top_oid", "top_status", "top_title", "top_outer_iid", "top_num", "top_price", "top_shifu"});
        // Order 7 becomes "E7" of 店铺2 and 买家7, with lines "E7-0" to "E7-3", all of item 商品7. The
        // index also serves as top_xuhao, so no two orders share one.
        for (int i = 0; i < Lines / 4; ++i) {
            const QString tid = QStringLiteral("E%1").arg(i);
            // Every fiftieth order, 500 in all, carries a message that starts with an equals sign,
            // so the export also meets text that looks like a formula.
            trades.AddRow({tid, i, QStringLiteral("Top"), QStringLiteral("店铺%1").arg(i % 5), QStringLiteral("WAIT_SELLER_SEND_GOODS"),
                           QStringLiteral("bench"), QStringLiteral("买家%1").arg(i % 9000),
                           i % 50 == 0 ? QStringLiteral("=SUM(A1:A9)") : QStringLiteral("请尽快发货"), QStringLiteral("88.50"),
                           QStringLiteral("省份%1").arg(i % 30)});
            // The four top_shifu values of 22.125 add up to 88.50, the top_payment of the order.
            for (int l = 0; l < 4; ++l)
                lines.AddRow({tid, QStringLiteral("%1-%2").arg(tid).arg(l), QStringLiteral(""), QStringLiteral("商品%1").arg(i % 400),
                              QStringLiteral("SKU%1").arg(i % 400), 1 + l, QStringLiteral("22.125"), QStringLiteral("22.125")});
        }
        // Both inserts finish before the commit, so whatever Finish still writes belongs to the
        // same transaction.
        trades.Finish();
        lines.Finish();
        t.Commit();
        // SQLite's planner takes its statistics from the rows present at this moment, so this runs
        // after the load; on empty tables it would have nothing to measure.
        TAqApi(c).SetSql(QStringLiteral("ANALYZE")).ExecSql();
    }
};

// Built on the first call and shared by both export benchmarks. They call it before their timed
// loop, so the load is never timed, and the repetitions reuse the rows.
TExportStore &ExportStore()
{
    static TExportStore store;
    return store;
}

// Both export benchmarks choose these same labels; a list changed for just one of them would make
// their times incomparable.
const QStringList &ExportLabels()
{
    static const QStringList labels{QStringLiteral("店铺旺旺"), QStringLiteral("订单编号"), QStringLiteral("子单编号"),
                                    QStringLiteral("订单状态"), QStringLiteral("买家旺旺"), QStringLiteral("买家留言"),
                                    QStringLiteral("买家省份"), QStringLiteral("商品标题"), QStringLiteral("商家编码"),
                                    QStringLiteral("商品数量"), QStringLiteral("实付金额")};
    return labels;
}

// The timed part is staging plus writing the workbook. Creating the controller and choosing the
// columns stay outside the loop.
void BM_ExportOrderLines(benchmark::State &state)
{
    TExportStore &store = ExportStore();
    TExportExcelController controller(TfrmClientDm::Instance().MainConnection(), store.Prompts,
                                      store.Dir.filePath(QStringLiteral("setup.ini")));
    // The same id stands in top_lock_uid of each seeded order; keep the two equal.
    controller.SetUserId(QStringLiteral("bench"));
    controller.SetChosenLabels(ExportLabels());
    const QString file = store.Dir.filePath(QStringLiteral("orders.xlsx"));
    for (auto _ : state) {
        controller.Stage();
        QString error;
        if (!WriteGridXlsx(controller.Grid(), ModelColumns(controller.Grid()), file, &error))
            state.SkipWithError(error.toStdString().c_str());
    }
    state.counters["rows"] = controller.Grid().rowCount();
}

// The same cells from memory, written by libxlsxwriter with nothing around it.
void BM_BareXlsxWriter(benchmark::State &state)
{
    TExportStore &store = ExportStore();
    TExportExcelController controller(TfrmClientDm::Instance().MainConnection(), store.Prompts,
                                      store.Dir.filePath(QStringLiteral("setup.ini")));
    controller.SetUserId(QStringLiteral("bench"));
    controller.SetChosenLabels(ExportLabels());
    // Staged once before the loop, so that only the writing is timed here, unlike in
    // BM_ExportOrderLines.
    controller.Stage();
    TExportGridModel &grid = controller.Grid();
    // The values are copied out of the grid model first, so reading them from it does not count
    // towards the writer's time.
    std::vector<std::vector<QVariant>> cells(size_t(grid.rowCount()));
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c)
            cells[size_t(r)].push_back(grid.Value(r, c));
    const TXlsxWriterLibrary *lib = TXlsxWriterLibrary::Get();
    const QByteArray file = QFile::encodeName(store.Dir.filePath(QStringLiteral("bare.xlsx")));
    for (auto _ : state) {
        lxw_workbook_options options{};
        // In this mode libxlsxwriter flushes a row once a later one begins, so cells must arrive
        // in row order: the headings in row 0, then the data from top to bottom.
        options.constant_memory = LXW_TRUE;
        lxw_workbook *book = lib->workbook_new_opt(file.constData(), &options);
        lxw_worksheet *sheet = lib->workbook_add_worksheet(book, nullptr);
        // The temporary UTF-8 buffer lives until the end of the whole call expression, so its
        // pointer stays valid while the cell is written.
        for (int c = 0; c < grid.columnCount(); ++c)
            lib->worksheet_write_string(sheet, 0, lxw_col_t(c), grid.headerData(c, Qt::Horizontal).toString().toUtf8().constData(), nullptr);
        // Row 0 holds the headings, so cells[0] goes to sheet row 1 and cells[99999] to sheet row
        // 100,000.
        for (size_t r = 0; r < cells.size(); ++r)
            for (size_t c = 0; c < cells[r].size(); ++c) {
                const QVariant &v = cells[r][c];
                // Only these three types become numeric cells. A value of another type, such as an
                // amount held as a string, is written as text.
                if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                    lib->worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), v.toDouble(), nullptr);
                else
                    lib->worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), v.toString().toUtf8().constData(), nullptr);
            }
        // Closing assembles the file and frees the workbook, so it belongs inside the timed loop,
        // and neither book nor sheet may be used after it.
        lib->workbook_close(book);
    }
    state.counters["rows"] = double(cells.size());
}

struct TBackupStore {
    QTemporaryDir Dir;
    TDbConnectionSettings Settings;

    TBackupStore()
    {
        Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        Settings.SqliteFile = Dir.filePath(QStringLiteral("large.db"));
        // A set value that is not a number reads as 0; the query below then still inserts one row,
        // because its first SELECT has no condition.
        const int megabytes = qEnvironmentVariableIsSet("VELMORA_BACKUP_MB") ? qEnvironmentVariableIntValue("VELMORA_BACKUP_MB") : 1024;
        TDbConnection c;
        c.Open(Settings);
        c.ExecDirect(QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, body BLOB)"));
        // The default of 1024 gives 1024 × 16 = 16,384 rows of 65,536 bytes, which is 1 GiB of
        // blobs.
        TDbTransaction t(c);
        // 64 KiB rows up to the size asked.
        TAqApi(c).SetSql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :rows) "
                                        "INSERT INTO big (body) SELECT randomblob(65536) FROM n"))
            .Bind(":rows", megabytes * 16)
            .ExecSql();
        t.Commit();
        // With a write-ahead log this moves the committed pages into the main file and empties the
        // log, so both backups start from the same state. It has to follow the commit, as a
        // checkpoint cannot run inside a write transaction.
        c.ExecDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        c.Close();
    }
};

// The large database is created only when a backup benchmark first asks for it, ahead of its timed
// loop, and then serves both of them.
TBackupStore &BackupStore()
{
    static TBackupStore store;
    return store;
}

void BM_OnlineBackup(benchmark::State &state)
{
    TBackupStore &store = BackupStore();
    const QString copy = store.Dir.filePath(QStringLiteral("copy.bak"));
    for (auto _ : state) {
        // Removes the copy of an earlier pass so that the backup starts without a target file; if
        // there is none, the call just returns false.
        QFile::remove(copy);
        TSqlApi().BackupDataBase(store.Settings, copy);
    }
    // The copy is about as large as the source, so its disk space is released before the next
    // benchmark runs.
    QFile::remove(copy);
}

// The time includes starting the sqlite3 process, which must be found on the PATH.
void BM_Sqlite3CliBackup(benchmark::State &state)
{
    TBackupStore &store = BackupStore();
    const QString copy = store.Dir.filePath(QStringLiteral("cli.bak"));
    for (auto _ : state) {
        QFile::remove(copy);
        QProcess cli;
        // QProcess passes the arguments without a shell. The single quotes are for sqlite3 itself,
        // whose dot command would otherwise split a path at a space.
        cli.start(QStringLiteral("sqlite3"), {store.Settings.SqliteFile, QStringLiteral(".backup '%1'").arg(copy)});
        // The -1 turns off the default limit of 30 seconds, which a large database could exceed. A
        // program that cannot be started also makes waitForFinished return false.
        if (!cli.waitForFinished(-1) || cli.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
    }
    QFile::remove(copy);
}

} // namespace

// Each repetition calls the function anew with one timed iteration, and the report shows only the
// aggregates of the three, such as mean and median.
BENCHMARK(BM_ExportOrderLines)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareXlsxWriter)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OnlineBackup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite3CliBackup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    // Has to exist before the benchmarks run, since ExportStore() opens the main connection
    // through Instance().
    TfrmClientDm dm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TfrmClientDm::Instance().MainConnection().Close();
    return 0;
}
