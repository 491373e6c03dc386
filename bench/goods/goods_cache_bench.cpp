// goods_cache_bench — a shop's goods cache of N goods with three SKUs each: writing the cache file, reading
// it back at the first lookup, and looking every SKU up by goods id and SKU id.
#include "runtime/app_paths.h"
#include "support/cached_goods.h"
#include "support/plain_platform.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Also the modulus in BM_SkuLookups, which keeps each SKU number asked for within the 0 to 2 that
// FillCache creates.
constexpr int SkusPerGoods = 3;

// Dir and Platform are built by their member initialisers before the constructor body runs, so the
// data directory is in place before the shop is added. Members are destroyed in reverse order, so
// the temporary directory is removed last.
struct TBenchShop {
    TBenchShop()
    {
        TAppPaths::SetDataDir(Dir.path());
        Shop = Platform->GetShopService()->Add();
        Shop->SetPlatformAccount(QStringLiteral("bench-shop"));
        Shop->SetId(1);
    }
    QTemporaryDir Dir;
    std::shared_ptr<TPlainPlatform> Platform = std::make_shared<TPlainPlatform>(QStringLiteral("Jop"));
    IShopItemPtr Shop;
};

// Built on the first call, which comes from a running benchmark and so after main has created the
// application object.
TBenchShop &Bench()
{
    static TBenchShop bench;
    return bench;
}

QString GoodsId(int i)
{
    return QString::number(600000000 + i);
}

// For i = 4 the goods id is 600000004, its SKUs are 600000004-0 to 600000004-2, and their second
// argument runs from OUT-4-0 to OUT-4-2. BM_SkuLookups rebuilds the same id pattern for its keys,
// so the two must change together.
void FillCache(TCachedGoodsService &service, int count)
{
    const IShopItemPtr shop = Bench().Shop;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<TCachedGoodsItem>(shop, GoodsId(i));
        item->SetName(QStringLiteral("商品") + GoodsId(i));
        for (int s = 0; s < SkusPerGoods; ++s)
            item->AddSku(GoodsId(i) + u'-' + QString::number(s), QStringLiteral("OUT-%1-%2").arg(i).arg(s), s);
        service.CacheGoods(item->GetId(), item);
    }
}

// Makes no explicit save: BM_LoadCache relies on what the service leaves behind when it goes out
// of scope here.
void WriteCacheFile(int count)
{
    TCachedGoodsService service(Bench().Shop);
    service.ResetGoodsCache();
    FillCache(service, count);
}

void BM_SaveCache(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A new service is filled for every iteration with the clock stopped, so each timed save
        // has the full set of goods to write.
        auto service = std::make_unique<TCachedGoodsService>(Bench().Shop);
        service->ResetGoodsCache();
        FillCache(*service, count);
        state.ResumeTiming();
        service->SaveGoodsCache();
        state.PauseTiming();
        // Destroyed while timing is paused, so that the teardown doesn't count as saving.
        service.reset();
        state.ResumeTiming();
    }
    // Counts goods, not SKUs: with an argument of 1000, one iteration adds 1000 items although
    // 3000 SKUs are involved.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SaveCache)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCache(benchmark::State &state)
{
    const int count = int(state.range(0));
    WriteCacheFile(count);
    for (auto _ : state) {
        // A new service per iteration starts without the goods in memory, so the single lookup
        // below pays for reading the whole file.
        TCachedGoodsService service(Bench().Shop);
        benchmark::DoNotOptimize(service.GetCachedGoods(GoodsId(0)));
        state.PauseTiming();
        service.Close();  // the write back is not part of the load
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadCache)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkuLookups(benchmark::State &state)
{
    const int count = int(state.range(0));
    TCachedGoodsService service(Bench().Shop);
    service.ResetGoodsCache();
    FillCache(service, count);
    std::vector<std::pair<QString, QString>> keys;
    // One key per goods, with the SKU number rotating 0, 1, 2, 0 and so on; i = 5 asks for
    // 600000005-2. The strings are made here so that the loop times only the lookups.
    for (int i = 0; i < count; ++i)
        keys.emplace_back(GoodsId(i), GoodsId(i) + u'-' + QString::number(i % SkusPerGoods));
    for (auto _ : state)
        for (const auto &[goods, sku] : keys)
            benchmark::DoNotOptimize(service.FindGoodsSku(service.GetCachedGoods(goods), sku));
    state.SetItemsProcessed(state.iterations() * count);
    service.ResetGoodsCache();
}
BENCHMARK(BM_SkuLookups)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
