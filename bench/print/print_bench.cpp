// print_bench — the print data of 1,000 shipment groups (2 orders of 2 goods lines each) prepared with a
// template of ten user functions per group, on SQLite with the shipped tables; the statements per group
// are reported as a counter.
#include "data/connection/db_connection.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "print_engine/data/print_data_sets.h"
#include "report/report_engine.h"
#include "runtime/log.h"
#include "support/report_text_template.h"
#include "print_bench_rows.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

// Together with the next two constants this gives 2,000 orders and 4,000 goods lines.
constexpr int Groups = 1000;
constexpr int TradesPerGroup = 2;
constexpr int LinesPerTrade = 2;
// Fewer items than goods lines, so the same items come up again in many groups.
constexpr int Items = 200;

// Each text calls one function with the xuhao column, the number that the orders of a group share.
const QStringList Functions{
    QStringLiteral("[MyOrderList(xuhao)]"),     QStringLiteral("[MyBuyerMessage(xuhao)]"),
    QStringLiteral("[MySellerMemo(xuhao)]"),    QStringLiteral("[MyNumSum(xuhao)]"),
    QStringLiteral("[MyPostFeeSum(xuhao)]"),    QStringLiteral("[MyTradePaymentSum(xuhao)]"),
    QStringLiteral("[MyDaTouBi(xuhao)]"),       QStringLiteral("[MyTidList(xuhao)]"),
    QStringLiteral("[MyBuyerDiZhi(xuhao)]"),    QStringLiteral("[MyItemWeightSum(xuhao)]")};

// Adds two texts of plain fields to the ten functions, so the template has twelve texts.
QByteArray Template()
{
    QStringList texts = Functions;
    texts << QStringLiteral("[订单.姓名] [订单.手机]") << QStringLiteral("[店铺.名称]");
    return ReportTextTemplate(texts, QStringLiteral("订单"), QString(), 0, 90);
}

// The connection is declared after the folder and therefore closes before the folder with its
// database file is deleted.
struct TDatabase {
    QTemporaryDir Dir;
    std::unique_ptr<TDbConnection> Connection;

    TDatabase()
    {
        TDbConnectionSettings settings;
        settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        settings.SqliteFile = Dir.filePath(QStringLiteral("bench.db"));
        Connection = std::make_unique<TDbConnection>();
        Connection->Open(settings);
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        // Creates the tables, so it has to run before Load inserts into them.
        TSchemaUpgrade(*Connection).MyChuShiHua(source);
        Load();
    }

    void Load() { LoadPrintBenchRows(*Connection, Groups, TradesPerGroup, LinesPerTrade, Items); }
};

void BM_Sqlite_PrintDataOf1000Groups(benchmark::State &state)
{
    // Created and filled before the loop, so the load is not part of the time.
    TDatabase db;
    const QByteArray text = Template();
    int statements = 0;
    for (auto _ : state) {
        // The API, data sets and engine are new in each iteration, so nothing they keep from one
        // pass can lower the statements or time of the next.
        TPrintApi api(db.Connection.get());
        api.SetUserId(QStringLiteral("bench"));
        api.SetSettings(TPrintSettings{});
        TPrintDataSets sets(api);
        TReportEngine engine;
        sets.Attach(engine, false);
        engine.LoadFromText(text, QStringLiteral("bench.fr3"));
        const TPrintList list = api.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
        // Every call adds its page to the same engine, which is why the total can be checked after
        // the loop.
        for (const qint64 group : list.Groups())
            sets.PrepareGroup(engine, group);
        // The template must give exactly one page per group, 1,000 in all; texts that run over to
        // a second page would also end the run here.
        if (engine.PreparedPageCount() != Groups) {
            state.SkipWithError("not every group gave a page");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
        // The count covers a single pass, because the API object is new each time; 3,000
        // statements would be reported as 3 per group.
        statements = api.GroupStatements();
    }
    // The total of all iterations, 5 × 1,000 groups, which the library divides by the measured
    // time.
    state.counters["groups/s"] = benchmark::Counter(double(Groups) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["statements/group"] = double(statements) / Groups;
}

} // namespace

BENCHMARK(BM_Sqlite_PrintDataOf1000Groups)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept; the default has to be in place before QApplication
    // is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The functions log what a template asks wrongly; the benchmark measures the data.
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
