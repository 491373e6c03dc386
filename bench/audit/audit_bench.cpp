// audit_bench — the audit run as a download ends it: the seventeen rules that read the order tables (the
// marketplace rule asks Taobao and is left out) and 50 keyword rules of the seller, over 100,000 orders
// waiting to be shipped (a share of them printed, refunded, cash on delivery, with messages and memos; one
// line each). Two mixes: the worst case, where every buyer has two orders and so every order ends marked
// (the run is then the cost of rewriting 100,000 rows of top_trade), and a busy day, where one order in
// five belongs to a buyer with two (half of those already merged). The flags are cleared between runs
// outside the timing.
// SQLite always; PostgreSQL when VELMORA_TEST_PG is set.
#include "adapters/taobao/taobao_platform_service.h"
#include "data/audit/physical_key_api.h"
#include "data/query/bulk_insert.h"
#include "orders/pipeline/do_exception_tid_api.h"
#include "orders/pipeline/do_exception_tid_controller.h"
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

enum class TMix { EveryBuyerTwice, BusyDay };

void Seed(TDbConnection &c, TMix mix)
{
    TDbTransaction t(c);
    const QVariant printedAt = TSqlDialect::DateTimeToDb(TDateTime::Now().AddDays(-1));
    const QVariant never = TSqlDialect::DateTimeToDb(TDateTime::ServerZero());
    const QVariant paid = TSqlDialect::DateTimeToDb(TDateTime::Now().AddDays(-2));
    const QVariant modified = TSqlDialect::DateTimeToDb(TDateTime::Now().AddSeconds(-3600));
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick", "top_buyer_id",
                        "top_print_logistics_status", "top_print_invoice_status", "top_print_logistics_time", "top_exception_status",
                        "top_exception_memo", "top_search_recv_addr", "top_plain_recv_name", "top_plain_recv_addr", "top_company_name",
                        "top_buyer_message", "top_seller_memo", "top_type", "top_receiver_state", "top_receiver_city",
                        "top_receiver_town", "top_seller_flag", "top_pay_time", "top_modified"});
    for (int i = 0; i < Pending; ++i) {
        const int buyer = mix == TMix::EveryBuyerTwice || i % 10 < 4 ? i / 2 : Pending + i;
        const bool printed = i % 5 == 0;
        // A merged pair's group number lies above every single order's, so no group holds another buyer.
        const qint64 group = i % 10 < 2 ? qint64(Pending) + buyer + 1 : i + 1;
        trades.AddRow({QStringLiteral("A%1").arg(i), group, QStringLiteral("WAIT_SELLER_SEND_GOODS"),
                       QStringLiteral("Top"), QStringLiteral("店%1").arg(i % 3), QStringLiteral("买家%1").arg(buyer), QString::number(buyer),
                       printed ? 1 : 0, 0, printed ? printedAt : never, 0, QString(),
                       QStringLiteral("s-addr%1").arg(i % 7 == 0 ? i : buyer), QStringLiteral("收件人%1").arg(i % 11 == 0 ? i : buyer),
                       QStringLiteral("文三路%1号").arg(buyer), i % 13 == 0 ? QStringLiteral("韵达快递") : QStringLiteral("中通快递"),
                       i % 50 == 0 ? QStringLiteral("不要发中通") : (i % 9 == 0 ? QStringLiteral("请尽快发货") : QString()),
                       i % 17 == 0 ? QStringLiteral("发顺丰") : QString(), i % 20 == 0 ? QStringLiteral("cod") : QStringLiteral("fixed"),
                       QStringLiteral("浙江省"), QStringLiteral("杭州市"), QString(), i % 6, paid, modified});
    }
    trades.Finish();
    TBulkInsert lines(c, QStringLiteral("top_order"),
                      {"top_tid", "top_xuhao", "top_oid", "top_status", "top_refund_status", "top_title", "top_sku_properties_name",
                       "top_outer_iid", "top_num"});
    for (int i = 0; i < Pending; ++i)
        lines.AddRow({QStringLiteral("A%1").arg(i), i % 10 < 2 ? qint64(Pending) + i / 2 + 1 : qint64(i + 1), QStringLiteral("A%1-1").arg(i),
                      i % 300 == 0 ? QStringLiteral("TRADE_CLOSED") : QStringLiteral("WAIT_SELLER_SEND_GOODS"),
                      i % 100 == 0 ? QStringLiteral("WAIT_SELLER_AGREE") : QStringLiteral("NO_REFUND"),
                      QStringLiteral("商品%1").arg(i % 500), QStringLiteral("颜色:白;尺码:L"), QStringLiteral("OUT%1").arg(i % 800), 1});
    lines.Finish();
    t.Commit();
    TPhysicalKeyApi keys(&c);
    const QStringList fields = {"top_title", "top_buyer_message", "top_seller_memo", "top_outer_iid", "top_seller_flag"};
    for (int k = 0; k < KeywordRules; ++k) {
        const QString field = fields[k % fields.size()];
        keys.Insert(field, field == TPhysicalKeyApi::FlagField ? QStringLiteral("红色") : QStringLiteral("%1").arg(k * 7),
                    QStringLiteral("关键词%1").arg(k));
    }
}

void Bench(benchmark::State &state, bool postgres, TMix mix)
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
    // Two provinces, so that the address rule has names to find.
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince)->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity);
    root->Add(QStringLiteral("220000"), QStringLiteral("吉林省"), ailProvince)->Add(QStringLiteral("220100"), QStringLiteral("长春市"), ailCity);
    TAreaItem::SetRoot(root);

    int marked = 0;
    std::vector<double> ruleMs(size_t(TDoExceptionTidController::RuleCount), 0.0);
    for (auto _ : state) {
        state.PauseTiming();
        TAqApi(*b->Connection).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 0, top_exception_memo = ''")).ExecSql();
        state.ResumeTiming();
        TDoExceptionTidApi api(b->Connection.get());
        marked = 0;
        for (int rule = 1; rule <= TDoExceptionTidController::RuleCount; ++rule)
            if (rule != 12) {
                QElapsedTimer clock;
                clock.start();
                marked += TDoExceptionTidController::RunRule(api, rule);
                ruleMs[size_t(rule - 1)] += double(clock.nsecsElapsed()) / 1e6;
            }
    }
    state.counters["marked"] = marked;
    // Where the time goes, per rule (mean wall-clock milliseconds of a run).
    for (int rule = 1; rule <= TDoExceptionTidController::RuleCount; ++rule)
        if (rule != 12)
            state.counters[QStringLiteral("r%1_ms").arg(rule, 2, 10, QLatin1Char('0')).toStdString()] =
                ruleMs[size_t(rule - 1)] / double(state.iterations());
    TAreaItem::SetRoot(nullptr);
    StoreBench::Close(b);
}

void BM_Sqlite_AuditRun(benchmark::State &s) { Bench(s, false, TMix::EveryBuyerTwice); }
void BM_Postgres_AuditRun(benchmark::State &s) { Bench(s, true, TMix::EveryBuyerTwice); }
void BM_Sqlite_AuditRun_BusyDay(benchmark::State &s) { Bench(s, false, TMix::BusyDay); }
void BM_Postgres_AuditRun_BusyDay(benchmark::State &s) { Bench(s, true, TMix::BusyDay); }

} // namespace

BENCHMARK(BM_Sqlite_AuditRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_AuditRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite_AuditRun_BusyDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_AuditRun_BusyDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
