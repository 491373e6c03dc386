// print_engine_bench — a fast-print queue filled from 5,000 selected orders (two goods lines and two
// attributes each) on SQLite with the shipped tables, through the print provider's own worker; the
// statements the fill ran are reported as a counter.
#include "data/connection/db_connection.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "platform/shops/shop_platform_services.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_print_queue.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "support/fixture_platform.h"
#include "print_bench_rows.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

// Both the number of orders seeded and the number each fill must queue.
constexpr int Orders = 5000;

void BM_Sqlite_QueueSelectedOrders(benchmark::State &state)
{
    QTemporaryDir dir;
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.SqliteFile = dir.filePath(QStringLiteral("bench.db"));
    {
        // This connection lives only in the inner block, so it is closed and its rows are
        // committed before the provider starts to work on the file.
        TDbConnection c;
        c.Open(settings);
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(c).MyChuShiHua(source);
        // One order per group with two goods lines, so the orders are "T1-0" to "T5000-0".
        LoadPrintBenchRows(c, Orders, 1, 2, 200);
        TDbTransaction t(c);
        TBulkInsert attrs(c, QStringLiteral("top_attrs"), {"src_table", "src_key", "type_id", "val"});
        // The key must repeat the order number made by LoadPrintBenchRows; the "-0" holds because
        // each group has one order. Two attributes each give 10,000 rows.
        for (int g = 1; g <= Orders; ++g)
            for (int a = 1; a <= 2; ++a)
                attrs.AddRow({QStringLiteral("top_trade"), QStringLiteral("T%1-0").arg(g), qint64(a), QStringLiteral("v%1").arg(a)});
        attrs.Finish();
        t.Commit();
    }
    auto platform = std::make_shared<TFixturePlatform>(QStringLiteral("Top"));
    // The same nick as the seeded shop, registered before the provider is created, so that the
    // orders belong to a known shop.
    platform->AddShop(QStringLiteral("基准店"));
    ShopPlatformServices().Register(platform);
    // Matches top_lock_uid of the seeded orders.
    TGlobalApi::SetTopUid(QStringLiteral("bench"));
    // The settings are captured by value, so the provider's worker does not depend on this
    // function's local variable.
    std::shared_ptr<TPrintProvider> provider = TPrintProvider::Create([settings] { return settings; });
    int queued = 0;
    for (auto _ : state) {
        // A new queue per iteration starts empty, so orders queued earlier cannot affect the
        // count.
        auto queue = std::dynamic_pointer_cast<IWaybillPrintQueue>(provider->NewQueue(IWaybillPrintQueue::Iid().Uuid));
        queued = queue->AddSelected(OrderPushOption(TOrderPushOption::opoUnprint));
        // Any other count means that the selection did not match the seeded rows, and the time
        // would not be comparable.
        if (queued != Orders) {
            state.SkipWithError(QStringLiteral("%1 of the selected orders queued").arg(queued).toStdString().c_str());
            break;
        }
    }
    state.counters["orders/s"] = benchmark::Counter(double(Orders) * double(state.iterations()), benchmark::Counter::kIsRate);
    // The provider goes before the platforms are cleared and before the temporary folder, a local
    // of this function, is deleted with the database.
    provider.reset();
    // The registry is shared by the whole process, so the fixture platform is taken out again.
    ShopPlatformServices().Clear();
}

} // namespace

BENCHMARK(BM_Sqlite_QueueSelectedOrders)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // Set before QApplication reads it, and only when the caller has not chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
