// store_bench — 10,000 downloaded fixture orders of 3 lines each through the whole store path (change test,
// merge test, trade insert, line upsert, attributes, one transaction per page of 100) into a trade table
// that already holds 100,000 orders, side by side with bare prepared inserts of the same rows (the trade
// insert and the line inserts alone, same pages). SQLite always; PostgreSQL when VELMORA_TEST_PG is set.
#include "data/bulk_insert.h"
#include "data/order_store.h"
#include "data/schema_upgrade.h"
#include "data/sql_api.h"
#include "runtime/log.h"
#include "support/order_pages.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

constexpr int Preloaded = 100000;
constexpr int Stored = 10000;
constexpr int PageSize = 100;

struct TBackend {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    bool Created = false;
};

std::shared_ptr<TFixturePlatform> &Platform()
{
    static auto platform = std::make_shared<TFixturePlatform>();
    return platform;
}

const std::vector<IOrderItemPtr> &Orders()
{
    static const std::vector<IOrderItemPtr> orders = [] {
        const IShopItemPtr shop = Platform()->AddShop(QStringLiteral("基准店"));
        std::vector<IOrderItemPtr> out;
        for (int i = 0; i < Stored; ++i) {
            TOrderSpec s;
            s.Tid = QStringLiteral("B%1").arg(i, 6, 10, QChar(u'0'));
            s.Buyer = QStringLiteral("bench-buyer-%1").arg(i / 2);
            s.Name = QStringLiteral("收件人%1").arg(i / 2);
            s.Address = QStringLiteral("文三路%1号").arg(i / 2);
            s.Lines = 3;
            out.push_back(MakeFixtureOrder(shop, s));
            out.back()->GetAreaCode();
        }
        return out;
    }();
    return orders;
}

void Preload(TDbConnection &c)
{
    TDbTransaction t(c);
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick",
                        "top_receiver_state", "top_receiver_city", "top_receiver_district", "top_search_recv_name",
                        "top_search_recv_addr", "top_search_hash", "top_source_tid", "top_type"});
    for (int i = 0; i < Preloaded; ++i) {
        const QString tid = QStringLiteral("PRE%1").arg(i);
        trades.AddRow({tid, qint64(i + 1), QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("Fix"),
                       QStringLiteral("基准店"), QStringLiteral("old-buyer-%1").arg(i), QStringLiteral("浙江省"),
                       QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("s-old%1").arg(i),
                       QStringLiteral("s-addr%1").arg(i), QStringLiteral("H%1").arg(i), tid, QStringLiteral("fixed")});
    }
    trades.Finish();
    TBulkInsert lines(c, QStringLiteral("top_order"), {"top_tid", "top_xuhao", "top_oid", "top_title"});
    for (int i = 0; i < Preloaded; ++i)
        for (int l = 1; l <= 3; ++l)
            lines.AddRow({QStringLiteral("PRE%1").arg(i), qint64(i + 1), QStringLiteral("PRE%1-%2").arg(i).arg(l),
                          QStringLiteral("商品")});
    lines.Finish();
    t.Commit();
}

std::unique_ptr<TBackend> Open(bool postgres)
{
    auto b = std::make_unique<TBackend>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty())
            return nullptr;
        b->Settings = TDbConnectionSettings::FromPgKeywords(env);
        b->Settings.DatabaseName = QStringLiteral("velmora_store_bench_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    }
    b->Connection = std::make_unique<TDbConnection>();
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*b->Connection).MyChuShiHua(source);
    Preload(*b->Connection);
    return b;
}

void Close(std::unique_ptr<TBackend> &b)
{
    b->Connection.reset();
    if (b->Created) {
        TSqlApi().DeleteDataBaseCon(b->Settings);
        TSqlApi().DeleteDataBaseAndFile(b->Settings);
    }
    b.reset();
}

void Forget(TDbConnection &c)
{
    for (const char *sql : {"DELETE FROM top_order WHERE top_tid LIKE 'B%'", "DELETE FROM top_trade WHERE top_tid LIKE 'B%'",
                            "DELETE FROM top_attrs"})
        TAqApi(c).SetSql(QLatin1String(sql)).ExecSql();
}

void StorePath(TDbConnection &c)
{
    TOrderStore store(&c);
    const auto &orders = Orders();
    for (size_t p = 0; p < orders.size(); p += PageSize)
        store.StorePage({orders.begin() + p, orders.begin() + std::min(orders.size(), p + PageSize)});
}

void BareInserts(TDbConnection &c)
{
    TTradeApi trades(&c);
    TOrderApi lines(&c);
    const auto &orders = Orders();
    qint64 group = Preloaded + 1;
    for (size_t p = 0; p < orders.size(); p += PageSize) {
        TDbTransaction t(c);
        for (size_t i = p; i < std::min(orders.size(), p + PageSize); ++i) {
            IOrderItem &o = *orders[i];
            TTradeRecord row = TOrderStore::TradeRecordOf(o);
            row.XuHao = group++;
            trades.Insert(row, TOrderStore::DownloadedValuesOf(o), o.GetMaskedValues(), o.GetSearchValues());
            for (const TOrderLineRecord &line : TOrderStore::LinesOf(o, row.XuHao))
                lines.Insert(line);
        }
        t.Commit();
    }
}

template <void (*Run)(TDbConnection &)>
void Bench(benchmark::State &state, bool postgres)
{
    Orders();
    std::unique_ptr<TBackend> b = Open(postgres);
    if (!b) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Forget(*b->Connection);
        state.ResumeTiming();
        Run(*b->Connection);
    }
    state.counters["orders/s"] = benchmark::Counter(double(Stored) * double(state.iterations()), benchmark::Counter::kIsRate);
    Close(b);
}

void BM_Sqlite_StorePath(benchmark::State &s) { Bench<StorePath>(s, false); }
void BM_Sqlite_BareInserts(benchmark::State &s) { Bench<BareInserts>(s, false); }
void BM_Postgres_StorePath(benchmark::State &s) { Bench<StorePath>(s, true); }
void BM_Postgres_BareInserts(benchmark::State &s) { Bench<BareInserts>(s, true); }

} // namespace

BENCHMARK(BM_Sqlite_StorePath)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Postgres_StorePath)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Postgres_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The per-order log line is the same on both sides; the benchmark measures the database work.
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
