// trace_bench — the tracking window's load of 15 days of 10,000 waybills (each with five trace steps,
// classified and labelled as the window does), and a push batch of 1,000 updates written through the
// database workers as the push client's thread writes it. SQLite always; PostgreSQL when VELMORA_TEST_PG
// is set. Medians of the repetitions are the figures.
#include "adapters/taobao/taobao_platform_service.h"
#include "data/client_dm.h"
#include "data/query/bulk_insert.h"
#include "data/query/database_provider.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "orders/pipeline/tracking/logistics_trace_controller.h"
#include "orders/pipeline/tracking/logistics_trace_service.h"
#include "platform/session/progress_view.h"
#include "runtime/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Each benchmark gets its database through Use, which has Backend create, migrate and seed it on
// first request and keeps the data module's main connection on it. That setup runs before the
// timed loops, so the figures cover only LoadWaybills or ProcessTraceItems. The seeded database
// stays in a static slot and is reused by later benchmarks and repetitions, so pushed updates land
// in the rows seeded earlier. main must construct the data module before any benchmark runs and
// call DropBackends while it still exists.
constexpr int Waybills = 10000;
constexpr int PushBatch = 1000;

// BenchTrace indexes this array directly, so a trace can have at most these five steps. The
// seeding cycles through 1 to 5 steps, so shortening the list means changing that cycle too.
const char *const BenchSteps[] = {"【杭州市】快件已被快递员揽收", "快件到达【杭州转运中心】", "快件离开【杭州转运中心】，发往【上海转运中心】",
                                  "快件到达【上海转运中心】", "【上海市】快递员正在派送，请保持电话畅通"};

// Answers every prompt at once with a refusal or an empty result, so no dialog can stall a timed
// load.
class TBenchPrompts : public ITracePrompts {
public:
    void Message(const QString &, const QString &, const QString &) override {}
    int Choose(const QString &, const QString &, const QString &, const QStringList &) override { return -1; }
    bool Ask(const QString &, const QString &) override { return false; }
    QString SaveFileName(const QString &) override { return QString(); }
    void OpenFile(const QString &) override {}
    void OpenFolder(const QString &) override {}
};

// Five steps of a parcel shipped hoursAgo hours before now, the first `count` of them.
TJson BenchTrace(const TDateTime &shipped, int count)
{
    TJson steps = TJson::Array();
    for (int s = 0; s < count; ++s) {
        TJson step = TJson::Object();
        step.Add(QStringLiteral("status"), QString::fromUtf8(BenchSteps[s]));
        // Steps fall 1, 6, 11, 16 and 21 hours after shipping; the seeding repeats this formula
        // for the last step's time, so the two must change together.
        step.Add(QStringLiteral("time"), shipped.AddSeconds(3600.0 * (1 + 5 * s)).ToString());
        steps.Add(std::move(step));
    }
    return steps;
}

QVariant Db(const TDateTime &time)
{
    return TSqlDialect::DateTimeToDb(time);
}

// Created is set only once a PostgreSQL database has been made, and it decides whether
// DropBackends has to delete one. The SQLite file goes with Dir, whose destructor removes the
// directory.
struct TBackend {
    TDbConnectionSettings Settings;
    QTemporaryDir Dir;
    bool Created = false;
};

// Returns the slot itself, and it is null when PostgreSQL is asked for without VELMORA_TEST_PG, so
// callers must test it. Only the call that fills a slot opens the connection; later calls leave
// the connection as it is, which is why Use compares settings.
std::unique_ptr<TBackend> &Backend(bool postgres)
{
    static std::unique_ptr<TBackend> backends[2];
    std::unique_ptr<TBackend> &b = backends[postgres ? 1 : 0];
    if (b)
        return b;
    b = std::make_unique<TBackend>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty()) {
            b.reset();
            return b;
        }
        b->Settings = TDbConnectionSettings::FromPgKeywords(env);
        // The process id keeps two simultaneous runs on one server from sharing, and then
        // deleting, the same database.
        b->Settings.DatabaseName = QStringLiteral("velmora_trace_bench_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    }
    TfrmClientDm::Instance().MyOpenCon(b->Settings);
    TDbConnection &c = TfrmClientDm::Instance().MainConnection();
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(c).MyChuShiHua(source);
    // 10,000 waybills changed over the last 15 days, each with the steps of its age (1 to 5).
    const TDateTime now = TDateTime::Now();
    TDbTransaction t(c);
    TBulkInsert rows(c, QStringLiteral("top_waybill"),
                     {"top_tid", "top_xuhao", "top_shop_kind", "top_seller_nick", "top_company_code", "top_waybill_no",
                      "top_print_time", "top_receiver_name", "top_receiver_mobile", "top_receiver_addr", "top_state",
                      "top_modified", "top_reason", "top_traces", "top_tag", "top_star", "top_last_status",
                      "top_accept_time", "top_last_step_time", "top_remark"});
    for (int i = 0; i < Waybills; ++i) {
        // Shipped 1 to 13 days ago: the last change of every row lies within the window's 15 days.
        const TDateTime shipped = now.AddSeconds(-double(i % (12 * 24)) * 3600 - 3600 * 26);
        const int count = 1 + i % 5;
        const TJson steps = BenchTrace(shipped, count);
        // Step counts 1 to 5 give states 17, 19, 20, 19 and 21.
        const int state = 16 + (count == 1 ? 1 : count == 2 || count == 4 ? 3 : count == 3 ? 4 : 5);
        // Values must follow the column list's order. For i = 7 the parcel shipped 33 hours ago
        // with 3 steps: state 20, last step 11 hours after shipping, modified 15 hours after it,
        // so 18 hours ago. The 26-hour minimum age keeps even a five-step row's change, 25 hours
        // after shipping, in the past.
        rows.AddRow({QStringLiteral("B%1").arg(i), 0, QStringLiteral("Top"), QStringLiteral("bench店"), QStringLiteral("YTO"),
                     QStringLiteral("YT%1").arg(8800000000LL + i), Db(shipped), QStringLiteral("张三"), QStringLiteral("13812345678"),
                     QStringLiteral("上海市浦东新区世纪大道100号"), state, Db(shipped.AddSeconds(3600.0 * 5 * count)), QString(),
                     QString::fromUtf8(steps.ToUtf8()), QString(), 0, steps[count - 1].ValueByName(QStringLiteral("status")),
                     Db(shipped.AddSeconds(3600)), Db(shipped.AddSeconds(3600.0 * (1 + 5 * (count - 1)))), QString()});
    }
    // Finish comes before Commit so that whatever it still writes belongs to the same transaction.
    rows.Finish();
    t.Commit();
    // Gives the query planner statistics on the freshly filled tables, so the timed queries are
    // not planned without them.
    TAqApi(c).SetSql(QStringLiteral("ANALYZE")).ExecSql();
    return b;
}

// The main connection closes first because PostgreSQL refuses to drop a database that still has
// sessions on it.
void DropBackends()
{
    TfrmClientDm::Instance().MainConnection().Close();
    for (bool pg : {false, true}) {
        std::unique_ptr<TBackend> &b = Backend(pg);
        if (b && b->Created) {
            TSqlApi().DeleteDataBaseCon(b->Settings);
            TSqlApi().DeleteDataBaseAndFile(b->Settings);
        }
        b.reset();
    }
}

// Returns false after marking the run as skipped; the caller must then leave without touching the
// database.
bool Use(benchmark::State &state, bool postgres)
{
    std::unique_ptr<TBackend> &b = Backend(postgres);
    if (!b) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        return false;
    }
    const TDbConnection &c = TfrmClientDm::Instance().MainConnection();
    // Both fields are compared because SQLite backends are told apart by file and PostgreSQL ones
    // by database name.
    if (c.Settings().SqliteFile != b->Settings.SqliteFile || c.Settings().DatabaseName != b->Settings.DatabaseName)
        TfrmClientDm::Instance().MyOpenCon(b->Settings);
    return true;
}

// The window's load of every row of the last 15 days, as the tree's "全部状态" does.
void LoadWindow(benchmark::State &state, bool postgres)
{
    if (!Use(state, postgres)) {
        // After SkipWithError this loop ends without running its body.
        for (auto _ : state) {
        }
        return;
    }
    TBenchPrompts prompts;
    TLogisticsTraceController::TOptions options;
    options.UserId = QStringLiteral("bench");
    // Declared before the controller, so the directory with the ini file outlives it.
    QTemporaryDir dir;
    options.IniFile = dir.filePath(QStringLiteral("setup.ini"));
    options.MakeProgress = [] { return std::make_shared<TPlainProgressView>(); };
    TLogisticsTraceController controller(prompts, options);
    controller.FormCreate();
    controller.SelectNode(TWaybillNode::All);
    for (auto _ : state)
        controller.LoadWaybills();
    state.counters["rows"] = controller.RowCount();
}

// One pushed message of 1,000 items, each with its five steps, into top_waybill through the workers.
void PushBatch1000(benchmark::State &state, bool postgres)
{
    if (!Use(state, postgres)) {
        for (auto _ : state) {
        }
        return;
    }
    TJson items = TJson::Array();
    const TDateTime now = TDateTime::Now();
    for (int i = 0; i < PushBatch; ++i) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("cpCode"), QStringLiteral("YTO"));
        // Multiples of 7 up to 6,993 stay below the 10,000 seeded numbers, so each item names an
        // existing waybill, spread over the table rather than taken from its first 1,000 rows.
        item.Add(QStringLiteral("lgNo"), QStringLiteral("YT%1").arg(8800000000LL + i * 7));
        item.Add(QStringLiteral("state"), TJson(9));
        item.Add(QStringLiteral("reason"), QString());
        TJson traces = TJson::Object();
        // Shipping a day ago puts the fifth step, 21 hours later, about 3 hours before now.
        traces.Add(QStringLiteral("steps"), BenchTrace(now.AddDays(-1), 5));
        item.Add(QStringLiteral("traces"), std::move(traces));
        items.Add(std::move(item));
    }
    std::shared_ptr<TDatabaseProviders> workers = GetDBProviders();
    int rows = 0;
    // The items are built once, outside the timing, so every iteration of a repetition writes the
    // same batch again; only the first can bring new step times.
    for (auto _ : state)
        rows = int(TLogisticsTraceService::ProcessTraceItems(items, *workers, {}).size());
    state.counters["rows"] = rows;
}

void BM_Sqlite_LoadWindow(benchmark::State &s) { LoadWindow(s, false); }
void BM_Sqlite_PushBatch1000(benchmark::State &s) { PushBatch1000(s, false); }
void BM_Postgres_LoadWindow(benchmark::State &s) { LoadWindow(s, true); }
void BM_Postgres_PushBatch1000(benchmark::State &s) { PushBatch1000(s, true); }

} // namespace

// Each repetition averages three iterations, and only the aggregates over the five repetitions are
// printed. Both SQLite benchmarks are registered before the PostgreSQL ones, so in the default
// order the connection changes backend just once.
BENCHMARK(BM_Sqlite_LoadWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sqlite_PushBatch1000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_LoadWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Postgres_PushBatch1000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    RegisterTaobaoPlatform();
    TfrmClientDm dm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must run before dm and app go out of scope, since it uses the data module's connection and
    // may need the application's process id.
    DropBackends();
    return 0;
}
