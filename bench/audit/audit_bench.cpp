// audit_bench — the audit run as a download ends it: the seventeen rules that read the order tables (the
// marketplace rule asks Taobao and is left out) and 50 keyword rules of the seller, over 100,000 orders
// waiting to be shipped (a share of them printed, refunded, cash on delivery, with messages and memos; one
// line each). Three mixes: the worst case, where every buyer has two orders and so every order ends marked
// (the run is then the cost of rewriting 100,000 rows of top_trade); a busy day, where one order in five
// belongs to a buyer with two (half of those already merged) and two orders in three end marked; and a
// typical day, where a buyer's orders are of one shop and printed together, few are changed after printing
// and the seller's keywords are rare, so about one order in five ends marked. The flags are cleared
// between runs outside the timing.
// SQLite always; PostgreSQL when VELMORA_TEST_PG is set.
#include "adapters/taobao/taobao_platform_service.h"
#include "data/audit/physical_key_api.h"
#include "data/query/bulk_insert.h"
#include "orders/pipeline/audit/do_exception_tid_api.h"
#include "orders/pipeline/audit/do_exception_tid_controller.h"
#include "platform/areas/area_item.h"
#include "runtime/log.h"
#include "store/store_backend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

namespace {

constexpr int KeywordRules = 50;

// 100,000 orders unless VELMORA_AUDIT_BENCH_ORDERS names fewer (a first try on a shared machine).
const int Pending = [] {
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("VELMORA_AUDIT_BENCH_ORDERS", &ok);
    return ok && asked > 0 ? asked : 100000;
}();

enum class TMix { EveryBuyerTwice, BusyDay, TypicalDay };

// Order i's buyer and parcel group. A merged pair's group number lies above every single order's, so no
// group holds another buyer.
qint64 BuyerOf(int i, TMix mix)
{
    const bool paired = mix == TMix::EveryBuyerTwice || (mix == TMix::BusyDay ? i % 10 < 4 : i % 20 < 4);
    return paired ? i / 2 : 10LL * Pending + i;
}

qint64 GroupOf(int i, TMix mix)
{
    const bool merged = mix == TMix::TypicalDay ? i % 20 < 2 : i % 10 < 2;
    return merged ? 10LL * Pending + BuyerOf(i, mix) + 1 : i + 1;
}

// Orders first … first + count - 1 with their lines, their order numbers beginning with the prefix.
void SeedOrders(TDbConnection &c, TMix mix, int first, int count, const QString &prefix)
{
    TDbTransaction t(c);
    const QVariant printedAt = TSqlDialect::DateTimeToDb(TDateTime::Now().AddDays(-1));
    const QVariant never = TSqlDialect::DateTimeToDb(TDateTime::ServerZero());
    const QVariant paid = TSqlDialect::DateTimeToDb(TDateTime::Now().AddDays(-2));
    const QVariant modified = TSqlDialect::DateTimeToDb(TDateTime::Now().AddSeconds(-3600));
    const QVariant beforePrint = TSqlDialect::DateTimeToDb(TDateTime::Now().AddDays(-1).AddSeconds(-3600));
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick", "top_buyer_id",
                        "top_print_logistics_status", "top_print_invoice_status", "top_print_logistics_time", "top_exception_status",
                        "top_exception_memo", "top_search_recv_addr", "top_plain_recv_name", "top_plain_recv_addr", "top_company_name",
                        "top_buyer_message", "top_seller_memo", "top_type", "top_receiver_state", "top_receiver_city",
                        "top_receiver_town", "top_seller_flag", "top_pay_time", "top_modified"});
    const bool typical = mix == TMix::TypicalDay;
    for (int i = first; i < first + count; ++i) {
        const qint64 buyer = BuyerOf(i, mix);
        // On a typical day a buyer's orders are mostly of one shop and printed together, and few carry the
        // red flag.
        const bool printed = typical ? buyer % 5 == 0 : i % 5 == 0;
        const qint64 shop = typical && i % 10 != 1 ? buyer : i;
        const int flag = typical ? (i % 60 == 1 ? 1 : 0) : i % 6;
        // ... and few change after their waybill is printed.
        const QVariant changed = typical && i % 50 != 0 ? beforePrint : modified;
        trades.AddRow({prefix + QString::number(i), GroupOf(i, mix), QStringLiteral("WAIT_SELLER_SEND_GOODS"),
                       QStringLiteral("Top"), QStringLiteral("店%1").arg(shop % 3), QStringLiteral("买家%1").arg(buyer), QString::number(buyer),
                       printed ? 1 : 0, 0, printed ? printedAt : never, 0, QString(),
                       QStringLiteral("s-addr%1").arg(i % 7 == 0 ? i : buyer), QStringLiteral("收件人%1").arg(i % 11 == 0 ? i : buyer),
                       QStringLiteral("文三路%1号").arg(buyer), i % 13 == 0 ? QStringLiteral("韵达快递") : QStringLiteral("中通快递"),
                       i % 50 == 0 ? QStringLiteral("不要发中通") : (i % 9 == 0 ? QStringLiteral("请尽快发货") : QString()),
                       i % 17 == 0 ? QStringLiteral("发顺丰") : QString(), i % 20 == 0 ? QStringLiteral("cod") : QStringLiteral("fixed"),
                       QStringLiteral("浙江省"), QStringLiteral("杭州市"), QString(), flag, paid, changed});
    }
    trades.Finish();
    TBulkInsert lines(c, QStringLiteral("top_order"),
                      {"top_tid", "top_xuhao", "top_oid", "top_status", "top_refund_status", "top_title", "top_sku_properties_name",
                       "top_outer_iid", "top_num"});
    for (int i = first; i < first + count; ++i)
        lines.AddRow({prefix + QString::number(i), GroupOf(i, mix), prefix + QStringLiteral("%1-1").arg(i),
                      i % 300 == 0 ? QStringLiteral("TRADE_CLOSED") : QStringLiteral("WAIT_SELLER_SEND_GOODS"),
                      i % 100 == 0 ? QStringLiteral("WAIT_SELLER_AGREE") : QStringLiteral("NO_REFUND"),
                      QStringLiteral("商品%1").arg(i % 500), QStringLiteral("颜色:白;尺码:L"), QStringLiteral("OUT%1").arg(i % 800), 1});
    lines.Finish();
    t.Commit();
}

void Seed(TDbConnection &c, TMix mix)
{
    SeedOrders(c, mix, 0, Pending, QStringLiteral("A"));
    TPhysicalKeyApi keys(&c);
    const QStringList fields = {"top_title", "top_buyer_message", "top_seller_memo", "top_outer_iid", "top_seller_flag"};
    for (int k = 0; k < KeywordRules; ++k) {
        const QString field = fields[k % fields.size()];
        // A typical day's keywords are rare words: each names one item of the 500 or one outer id of the 800.
        const int number = mix == TMix::TypicalDay ? 100 + k * 7 : k * 7;
        keys.Insert(field, field == TPhysicalKeyApi::FlagField ? QStringLiteral("红色") : QString::number(number),
                    QStringLiteral("关键词%1").arg(k));
    }
}

// The rules of an audit run, in their order (the marketplace's left out), with their times and counts.
int RunRules(TDbConnection &c, std::vector<double> &ruleMs, std::vector<int> &ruleCounts)
{
    TDoExceptionTidApi api(&c);
    // As the audit window runs them.
    const TDoExceptionTidApi::TRun run(api);
    int marked = 0;
    for (int rule = 1; rule <= TDoExceptionTidController::RuleCount; ++rule)
        if (rule != 12) {
            QElapsedTimer clock;
            clock.start();
            const int count = TDoExceptionTidController::RunRule(api, rule);
            ruleMs[size_t(rule - 1)] += double(clock.nsecsElapsed()) / 1e6;
            ruleCounts[size_t(rule - 1)] = count;
            marked += count;
        }
    return marked;
}

void Bench(benchmark::State &state, bool postgres, TMix mix, bool vacuum = true)
{
    auto b = std::make_unique<StoreBench::TBackend>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty()) {
            state.SkipWithError("VELMORA_TEST_PG is not set");
            for (auto _ : state) {
            }
            return;
        }
        b->Settings = TDbConnectionSettings::FromPgKeywords(env);
        b->Settings.DatabaseName = QStringLiteral("velmora_audit_bench_%1").arg(QCoreApplication::applicationPid());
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
    Seed(*b->Connection, mix);
    // A seller's orders arrive over days and the server's autovacuum has counted them by the time they are
    // audited; a run right after loading 100,000 rows at once would count them first (about 2 s here).
    if (postgres)
        TAqApi(*b->Connection).SetSql(QStringLiteral("ANALYZE")).ExecSql();
    // Two provinces, so that the address rule has names to find.
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince)->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity);
    root->Add(QStringLiteral("220000"), QStringLiteral("吉林省"), ailProvince)->Add(QStringLiteral("220100"), QStringLiteral("长春市"), ailCity);
    TAreaItem::SetRoot(root);

    int marked = 0;
    std::vector<double> ruleMs(size_t(TDoExceptionTidController::RuleCount), 0.0);
    std::vector<int> ruleCounts(size_t(TDoExceptionTidController::RuleCount), 0);
    for (auto _ : state) {
        state.PauseTiming();
        TAqApi(*b->Connection).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 0, top_exception_memo = ''")).ExecSql();
        // The reset leaves a dead version of every order, which the server's autovacuum clears between two
        // of a seller's runs; left there, the run's marks would find no room on the orders' pages (the
        // NoVacuum case measures that: a run right after another, before autovacuum has come by).
        if (postgres && vacuum)
            TAqApi(*b->Connection).SetSql(QStringLiteral("VACUUM top_trade")).ExecSql();
        state.ResumeTiming();
        marked = RunRules(*b->Connection, ruleMs, ruleCounts);
    }
    state.counters["marked"] = marked;
    // The orders the run left flagged.
    TAqApi flagged(*b->Connection);
    flagged.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_exception_status = 1")).Open();
    state.counters["flagged"] = flagged.Data().Value(0, 0).toDouble();
    flagged.Close();
    // Where the time goes, per rule (mean wall-clock milliseconds of a run).
    for (int rule = 1; rule <= TDoExceptionTidController::RuleCount; ++rule)
        if (rule != 12)
            state.counters[QStringLiteral("r%1_ms").arg(rule, 2, 10, QLatin1Char('0')).toStdString()] =
                ruleMs[size_t(rule - 1)] / double(state.iterations());
    // And what each rule marked (its own count: buyers, groups or rows).
    for (int rule = 1; rule <= TDoExceptionTidController::RuleCount; ++rule)
        if (rule != 12)
            state.counters[QStringLiteral("n%1").arg(rule, 2, 10, QLatin1Char('0')).toStdString()] = ruleCounts[size_t(rule - 1)];
    TAreaItem::SetRoot(nullptr);
    StoreBench::Close(b);
}

void BM_Sqlite_AuditRun(benchmark::State &s) { Bench(s, false, TMix::EveryBuyerTwice); }
void BM_Postgres_AuditRun(benchmark::State &s) { Bench(s, true, TMix::EveryBuyerTwice); }
void BM_Sqlite_AuditRun_BusyDay(benchmark::State &s) { Bench(s, false, TMix::BusyDay); }
void BM_Postgres_AuditRun_BusyDay(benchmark::State &s) { Bench(s, true, TMix::BusyDay); }
void BM_Postgres_AuditRun_BusyDay_NoVacuum(benchmark::State &s) { Bench(s, true, TMix::BusyDay, false); }
void BM_Sqlite_AuditRun_TypicalDay(benchmark::State &s) { Bench(s, false, TMix::TypicalDay); }
void BM_Postgres_AuditRun_TypicalDay(benchmark::State &s) { Bench(s, true, TMix::TypicalDay); }

} // namespace

BENCHMARK(BM_Sqlite_AuditRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_AuditRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_AuditRun_BusyDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_AuditRun_BusyDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_AuditRun_BusyDay_NoVacuum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_AuditRun_TypicalDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_AuditRun_TypicalDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    // The couriers the messages may name (rule 8) are the marketplaces'.
    RegisterTaobaoPlatform();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
