// courier_bench — the download console's courier assignment over 10,000 orders that a download just
// stored, every switch on: a share with a designated courier, memos and messages naming couriers, areas in
// the three judge modes with coverage rows, rural addresses, and areas without rules. The couriers are
// cleared between runs outside the timing. The console's recognition road: the waiting orders read as the
// console reads them (outside the timing), then assigned in its slices of 200, each slice one transaction.
// SQLite always; PostgreSQL with VELMORA_TEST_PG.
#include "data/couriers/area_api.h"
#include "data/couriers/logistics_company_api.h"
#include "data/couriers/logistics_partner_api.h"
#include "data/query/bulk_insert.h"
#include "orders/pipeline/couriers/company_judge_api.h"
#include "platform/areas/area_item.h"
#include "platform/helpers/ini_file.h"
#include "runtime/log.h"
#include "store/store_backend.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// The loop index alone decides what an order looks like, so two runs seed the same data. Changing
// this number changes the shares worked out beside the seeding loop.
constexpr int CourierOrders = 10000;

// The same rows seed the area rules, the coverage rows and the orders' districts, and later build
// the area tree, so the codes agree in all four places. The names field holds full company names
// joined by commas, spelled as in the company table. Empty names and mode stand for a district
// without rules.
struct TBenchArea {
    const char *district;
    const char *code;
    const char *names;
    const char *mode;
};
const TBenchArea BenchAreas[] = {{"西湖区", "330106", "中通快递,圆通速递", "JingQue"},
                                 {"上城区", "330102", "圆通速递", "GuDing"},
                                 {"拱墅区", "330105", "中通快递", "BaoPiao"},
                                 {"滨江区", "330108", "", ""},
                                 {"桐庐县", "330122", "", ""}};

// Everything is written through the one connection and committed together: companies first, then
// areas with their coverage rows, then the orders and their attributes. The tables have to exist
// already, so the schema upgrade runs before this.
void SeedCouriers(TDbConnection &c)
{
    TDbTransaction t(c);
    int place = 0;
    for (const auto &[code, name, shortName] : {std::tuple{"SF", "顺丰速运", "顺丰"}, std::tuple{"ZTO", "中通快递", "中通"},
                                                std::tuple{"YTO", "圆通速递", "圆通"}, std::tuple{"EMS", "EMS", "EMS"}})
        TLogisticsCompanyApi::Insert(QString(), code, QString::fromUtf8(name), QString::fromUtf8(shortName), QString(),
                                     QString::fromUtf8(name), 1, ++place, QStringLiteral("BaoPiao"), QString(), &c);
    TAreaApi areas(&c);
    TLogisticsPartnerApi partners(&c);
    for (const TBenchArea &a : BenchAreas) {
        areas.Insert(0, QStringLiteral("浙江省"), QStringLiteral("杭州市"), QString::fromUtf8(a.district), a.code, QString(),
                     QString::fromUtf8(a.names), a.mode, QString(), QStringLiteral("圆通速递"), QString(), QString(), QString(),
                     QString());
        // Both companies get a coverage row in every district, ten rows in all, including the two
        // districts whose own rule is empty.
        for (const char *code : {"ZTO", "YTO"})
            partners.Insert(code, QString(), a.code, QStringLiteral("部分区域"), QStringLiteral("某某村"), QStringLiteral("浙江省"),
                            QStringLiteral("杭州市"), QString::fromUtf8(a.district), QString(), 0, QString(), QString());
    }
    // The sixteen names here and the sixteen values in AddRow are matched by position, so a column
    // added or moved in one list has to be added or moved in the other.
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_type", "top_shipping_type",
                        "top_print_logistics_status", "top_company_code", "top_company_reason", "top_plain_recv_addr",
                        "top_receiver_state", "top_receiver_city", "top_receiver_district", "top_receiver_town",
                        "top_buyer_message", "top_seller_memo"});
    for (int i = 0; i < CourierOrders; ++i) {
        // Five districts in turn give each of them 2,000 of the 10,000 orders.
        const TBenchArea &a = BenchAreas[i % 5];
        // The divisors set the mix: 250 orders ship by ems, 1,429 have a village address, 910
        // carry a buyer message and 770 a seller memo. As 7, 11 and 13 share no factor with 5,
        // those three cases spread over the districts, while a multiple of 40 is also one of 5, so
        // the ems orders fall in the first district. Message and memo meet where i divides by 143,
        // in 70 orders, and name different couriers there.
        trades.AddRow({QStringLiteral("C%1").arg(i), qint64(i + 1), QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("Top"),
                       QStringLiteral("fixed"), i % 40 == 0 ? QStringLiteral("ems") : QStringLiteral("express"), 0, QString(), QString(),
                       i % 7 == 0 ? QStringLiteral("王家村%1组").arg(i) : QStringLiteral("文三路%1号").arg(i), QStringLiteral("浙江省"),
                       QStringLiteral("杭州市"), QString::fromUtf8(a.district), QString(),
                       i % 11 == 0 ? QStringLiteral("请发圆通") : QString(), i % 13 == 0 ? QStringLiteral("发顺丰") : QString()});
    }
    trades.Finish();
    TBulkInsert attrs(c, QStringLiteral("top_attrs"), {"src_table", "src_key", "type_id", "val"});
    // A step of 50 gives 200 orders an attribute, from C0 to C9950. The key repeats the text
    // written to top_tid, which ties the attribute to its order.
    for (int i = 0; i < CourierOrders; i += 50)
        attrs.AddRow({QStringLiteral("top_trade"), QStringLiteral("C%1").arg(i), 14, QStringLiteral("ZTO")});
    attrs.Finish();
    t.Commit();
}

// Sets up one database, schema, seed, area tree and switch file for all iterations. An iteration
// then resets the orders and reads the candidates with the clock stopped, and times the assignment
// alone.
void BenchCouriers(benchmark::State &state, bool postgres)
{
    auto b = std::make_unique<StoreBench::TBackend>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty()) {
            state.SkipWithError("VELMORA_TEST_PG is not set");
            // After SkipWithError this loop runs no iteration; the return keeps the setup below
            // from working without a server.
            for (auto _ : state) {
            }
            return;
        }
        b->Settings = TDbConnectionSettings::FromPgKeywords(env);
        // The process id in the name keeps two runs on one server from using the same database.
        b->Settings.DatabaseName = QStringLiteral("velmora_courier_bench_%1").arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        // The server type names another engine, but together with SqliteFile it is what selects
        // the SQLite file here.
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    }
    b->Connection = std::make_unique<TDbConnection>();
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*b->Connection).MyChuShiHua(source);
    SeedCouriers(*b->Connection);
    // The tree is province, city, then the five districts, under a root held for the whole
    // process. It has to be in place before the judge runs and is taken down again after the loop.
    const TAreaItemPtr root = TAreaItem::Create(QStringLiteral("000000"));
    const TAreaItemPtr city = root->Add(QStringLiteral("330000"), QStringLiteral("浙江省"), ailProvince)
                                  ->Add(QStringLiteral("330100"), QStringLiteral("杭州市"), ailCity);
    for (const TBenchArea &a : BenchAreas)
        city->Add(a.code, QString::fromUtf8(a.district), ailCounty);
    TAreaItem::SetRoot(root);
    // The switch file lies in this run's temporary directory, so the result does not depend on a
    // setup file left on the machine.
    TIniFile ini(b->Dir.filePath(QStringLiteral("setup.ini")));
    for (const char *key : {"CompanyJudgeSellerMemoEnable", "CompanyJudgeBuyerMessageEnable", "CompanyJudgeShippingTypeEnable",
                            "CompanyJudgeStateCityDistrictDefaultCompanyEnable", "CompanyJudgeSoftAutoEnable",
                            "CompanyJudgeTownshipVillageAutonomousRegionEnable", "CompanyJudgeDefaultPriorityCompanyEnable"})
        ini.WriteString(TCompanyJudgeApi::Section, QString::fromLatin1(key), QStringLiteral("1"));

    int assigned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this reset, the second and third runs would start from orders that already have
        // a courier.
        TAqApi(*b->Connection)
            .SetSql(QStringLiteral("UPDATE top_trade SET top_company_code = '', top_company_name = '', top_company_reason = '', "
                                   "top_target_id = ''"))
            .ExecSql();
        TAqApi rows(*b->Connection);
        std::vector<TCourierCandidate> candidates;
        {
            rows.SetSql(QStringLiteral("SELECT top_trade_id,top_shop_kind,top_type,top_shipping_type,top_seller_memo,"
                                       "top_buyer_message,top_receiver_state,top_receiver_city,top_receiver_district,"
                                       "top_plain_recv_addr FROM top_trade ORDER BY top_trade_id"))
                .Open();
            for (; !rows.Eof(); rows.Next()) {
                // Fields are read by their position in the SELECT list, so the list and these
                // indexes change together.
                TDataSet &r = rows.Data();
                TCourierCandidate c;
                c.TradeId = r.Field(0).AsString();
                c.ShopKind = r.Field(1).AsString();
                c.Type = r.Field(2).AsString();
                c.ShippingType = r.Field(3).AsString();
                c.SellerMemo = r.Field(4).AsString();
                c.BuyerMessage = r.Field(5).AsString();
                c.State = r.Field(6).AsString();
                c.City = r.Field(7).AsString();
                c.District = r.Field(8).AsString();
                c.Address = r.Field(9).AsString();
                candidates.push_back(c);
            }
        }
        state.ResumeTiming();
        // The judge is built anew on the clock, so what its construction costs counts in every
        // run.
        TCompanyJudgeApi judge(b->Connection.get(), &ini);
        assigned = judge.AssignAll(candidates, [](const TCourierCandidate &, const QString &) { return true; });
    }
    // This is the last run's count, not a sum over the runs.
    state.counters["orders"] = assigned;
    TAreaItem::SetRoot(nullptr);
    StoreBench::Close(b);
}

void BM_Sqlite_AssignCouriers(benchmark::State &s) { BenchCouriers(s, false); }
void BM_Postgres_AssignCouriers(benchmark::State &s) { BenchCouriers(s, true); }

} // namespace

// Real time is reported because CPU time of this process would leave out waiting on the disk and,
// for PostgreSQL, the server's own work.
BENCHMARK(BM_Sqlite_AssignCouriers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Postgres_AssignCouriers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TLog::SetLevel(TLogLevel::Error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
