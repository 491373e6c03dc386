// poller_bench — one round of each change poller (1,000 address changes, 200 urges, 200 SKU changes, 200
// after-sale cases, the lock rows and five windows of one day) against an SQLite database that holds
// 100,000 stored orders.
#include "change_shop.h"

#include "data/query/database_provider.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <thread>

namespace {

// The changed orders are numbered below this: the highest is 1000 × 97 = 97,000.
constexpr int Stored = 100000;

// The pool is declared last and so destroyed first, while the providers, shop and settings its
// tasks may use still exist.
struct TBench {
    QTemporaryDir Dir;
    TDbConnectionSettings Settings;
    std::shared_ptr<TPlainPlatform> Platform = std::make_shared<TPlainPlatform>(QStringLiteral("Top"));
    std::shared_ptr<TChangeShop> Shop;
    std::unique_ptr<TDatabaseProviders> Workers;
    TWorkers Pool{4};

    TBench()
    {
        Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        Settings.SqliteFile = Dir.filePath(QStringLiteral("bench.db"));
        TDbConnection c;
        c.Open(Settings);
        TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
        TSchemaUpgrade(c).MyChuShiHua(source);
        for (const QString &sql : SeedStoredOrdersSql(Stored, false))
            c.ExecDirect(sql);
        // The lambda reads Settings through this, so the object must not move; it lives on the
        // heap behind TheBench.
        Workers = std::make_unique<TDatabaseProviders>([this] { return Settings; });
        Shop = std::make_shared<TChangeShop>(Platform->GetShopService());
        Shop->SetId(1);
        Shop->SetPlatformAccount(QStringLiteral("a<b&c"));
        Shop->SetIsClient(true);
        // Two hours back, one second per change: the thousandth address change is still 6,200
        // seconds in the past, so none lies in the future.
        const TDateTime at = TDateTime::Now().AddSeconds(-7200);
        for (int i = 1; i <= 1000; ++i)
            Shop->Addresses.push_back(ChangedOrder(Shop, QStringLiteral("T%1").arg(i * 97), at.AddSeconds(i)));
        // Different factors spread the three kinds of change over the stored orders: the last urge
        // is T62200, the last SKU change T42200 and the last after-sale case T34600.
        for (int i = 1; i <= 200; ++i) {
            Shop->Urges.push_back(ChangedOrder(Shop, QStringLiteral("T%1").arg(i * 311), at.AddSeconds(i)));
            IOrderItemPtr sku = ChangedOrder(Shop, QStringLiteral("T%1").arg(i * 211), at.AddSeconds(i));
            // The new SKU is added to the first goods item of the changed order, so ChangedOrder
            // must deliver one with at least one item.
            auto line = std::dynamic_pointer_cast<TBaseGoodsSku>(sku->GetGoodsList()->GetItems(0)->GetSkus()->Add());
            line->SetName(QStringLiteral("颜色:蓝"));
            Shop->Skus.push_back(sku);
            Shop->Refunds->Records.push_back({at.AddSeconds(i), RefundRecord(Shop, QStringLiteral("T%1").arg(i * 173),
                                                                              TRefundStatus::rsInRefunding, TRefundStep::rsWaitProcess)});
        }
    }

    // The poller type is the only difference between the four benchmarks; each iteration creates a
    // new poller on the shared shop, pool and database.
    template <class P>
    void Round(benchmark::State &state)
    {
        for (auto _ : state) {
            state.PauseTiming();
            TTestPoller<P> poller(Pool, {Shop});
            poller.SetSourceIp(QStringLiteral("10.0.0.1"));
            poller.SetDialect(TDbDialect::Sqlite);
            poller.SetDatabase(Workers.get());
            poller.SetConnectionSettings(Settings);
            // A fresh position each round: every round polls the five days.
            TDbConnection c;
            c.Open(Settings);
            c.ExecDirect(QStringLiteral("delete from top_syncs"));
            // Puts every stored order back to one old modification time, so what an earlier round
            // wrote does not make the next one find less to do.
            c.ExecDirect(QStringLiteral("update top_trade set top_modified='2026-03-01 00:00:00'"));
            // The condition limits the update to rows with a status set, which spares a rewrite of
            // the whole table.
            c.ExecDirect(QStringLiteral("update top_order set top_refund_status='' where top_refund_status<>''"));
            state.ResumeTiming();
            poller.Start();
            // Waits for the first shop read because right after Start nothing may be running yet,
            // and the other two conditions alone would end the loop at once. The events are
            // processed so that work queued to this thread can run while it waits.
            while (poller.ShopReads.load() == 0 || poller.Processing() || Pool.RunningCount() > 0) {
                QCoreApplication::processEvents();
                std::this_thread::yield();
            }
            // Overwritten each time, so the report shows the changes of the last round.
            state.counters["changes"] = poller.TotalChanges();
        }
    }
};

// A pointer rather than a function static, so that main can destroy it at a chosen moment.
std::unique_ptr<TBench> TheBench;

// Seeds the database on the first call, which happens before Round enters its timed loop.
TBench &Bench()
{
    if (!TheBench)
        TheBench = std::make_unique<TBench>();
    return *TheBench;
}

void BM_Sqlite_AddressRound(benchmark::State &s) { Bench().Round<TAddressPoller>(s); }
void BM_Sqlite_UrgeRound(benchmark::State &s) { Bench().Round<TTaobaoUrgePoller>(s); }
void BM_Sqlite_SkuRound(benchmark::State &s) { Bench().Round<TTaobaoSkuPoller>(s); }
void BM_Sqlite_AfterSaleRound(benchmark::State &s) { Bench().Round<TDouyinAfterSalePoller>(s); }

} // namespace

BENCHMARK(BM_Sqlite_AddressRound)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_UrgeRound)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_SkuRound)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_AfterSaleRound)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The database workers and the pool end while the application object still exists.
    TheBench.reset();
    return 0;
}
