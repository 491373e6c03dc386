// print_bench — the print data of 1,000 shipment groups (2 orders of 2 goods lines each) prepared with a
// template of ten user functions per group, on SQLite with the shipped tables; the statements per group
// are reported as a counter.
#include "data/connection/db_connection.h"
#include "data/query/bulk_insert.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "print/print_data_sets.h"
#include "report/report_engine.h"
#include "runtime/log.h"
#include "support/report_text_template.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int Groups = 1000;
constexpr int TradesPerGroup = 2;
constexpr int LinesPerTrade = 2;
constexpr int Items = 200;

const QStringList Functions{
    QStringLiteral("[MyOrderList(xuhao)]"),     QStringLiteral("[MyBuyerMessage(xuhao)]"),
    QStringLiteral("[MySellerMemo(xuhao)]"),    QStringLiteral("[MyNumSum(xuhao)]"),
    QStringLiteral("[MyPostFeeSum(xuhao)]"),    QStringLiteral("[MyTradePaymentSum(xuhao)]"),
    QStringLiteral("[MyDaTouBi(xuhao)]"),       QStringLiteral("[MyTidList(xuhao)]"),
    QStringLiteral("[MyBuyerDiZhi(xuhao)]"),    QStringLiteral("[MyItemWeightSum(xuhao)]")};

QByteArray Template()
{
    QStringList texts = Functions;
    texts << QStringLiteral("[订单.姓名] [订单.手机]") << QStringLiteral("[店铺.名称]");
    return ReportTextTemplate(texts, QStringLiteral("订单"), QString(), 0, 90);
}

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
        TSchemaUpgrade(*Connection).MyChuShiHua(source);
        Load();
    }

    void Load()
    {
        TDbConnection &c = *Connection;
        TDbTransaction t(c);
        TBulkInsert shops(c, QStringLiteral("top_shop"), {"top_shop_kind", "top_seller_nick", "top_shop_name", "top_seller_state"});
        shops.AddRow({QStringLiteral("Top"), QStringLiteral("基准店"), QStringLiteral("基准旗舰店"), QStringLiteral("浙江省")});
        shops.Finish();
        TBulkInsert items(c, QStringLiteral("top_item"), {"top_outer_iid", "top_title", "top_pic_name"});
        for (int i = 0; i < Items; ++i)
            items.AddRow({QStringLiteral("I%1").arg(i), QStringLiteral("基准商品%1").arg(i), QString()});
        items.Finish();
        TBulkInsert skus(c, QStringLiteral("top_item_sku"),
                         {"top_outer_iid", "top_outer_sid", "top_location_code", "top_item_weight", "top_real_num"});
        for (int i = 0; i < Items; ++i)
            skus.AddRow({QStringLiteral("I%1").arg(i), QStringLiteral("S"), QStringLiteral("A-%1").arg(i), QStringLiteral("0.35"), qint64(100)});
        skus.Finish();
        TBulkInsert trades(c, QStringLiteral("top_trade"),
                           {"top_tid", "top_xuhao", "top_shop_kind", "top_seller_nick", "top_status", "top_plain_recv_name",
                            "top_plain_recv_mobile", "top_receiver_state", "top_receiver_city", "top_receiver_district",
                            "top_plain_recv_addr", "top_buyer_message", "top_seller_memo", "top_post_fee", "top_payment",
                            "top_xuanzhong", "top_lock_uid"});
        for (int g = 1; g <= Groups; ++g)
            for (int o = 0; o < TradesPerGroup; ++o)
                trades.AddRow({QStringLiteral("T%1-%2").arg(g).arg(o), qint64(g), QStringLiteral("Top"), QStringLiteral("基准店"),
                               QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("收件人%1").arg(g),
                               QStringLiteral("136%1").arg(g, 8, 10, QChar('0')), QStringLiteral("广东省"), QStringLiteral("深圳市"),
                               QStringLiteral("南山区"), QStringLiteral("广东省深圳市南山区科技园南区深南大道%1号").arg(g),
                               o ? QString() : QStringLiteral("请尽快发货"), QStringLiteral("包装好一点"), QStringLiteral("6"),
                               QStringLiteral("126.5"), 1, QStringLiteral("bench")});
        trades.Finish();
        TBulkInsert lines(c, QStringLiteral("top_order"),
                          {"top_tid", "top_xuhao", "top_oid", "top_title", "top_short_title", "top_outer_iid", "top_outer_sid",
                           "top_sku_properties_name", "top_num", "top_price", "top_shifu", "top_status"});
        for (int g = 1; g <= Groups; ++g)
            for (int o = 0; o < TradesPerGroup; ++o)
                for (int l = 0; l < LinesPerTrade; ++l) {
                    const int item = (g * 7 + o * 3 + l) % Items;
                    lines.AddRow({QStringLiteral("T%1-%2").arg(g).arg(o), qint64(g), QStringLiteral("T%1-%2-%3").arg(g).arg(o).arg(l),
                                  QStringLiteral("基准商品%1").arg(item), QStringLiteral("简称%1").arg(item),
                                  QStringLiteral("I%1").arg(item), QStringLiteral("S"), QStringLiteral("颜色:红色;尺码:XL"),
                                  qint64(1 + l), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("WAIT_SELLER_SEND_GOODS")});
                }
        lines.Finish();
        t.Commit();
    }
};

void BM_Sqlite_PrintDataOf1000Groups(benchmark::State &state)
{
    TDatabase db;
    const QByteArray text = Template();
    int statements = 0;
    for (auto _ : state) {
        TPrintApi api(db.Connection.get());
        api.SetUserId(QStringLiteral("bench"));
        api.SetSettings(TPrintSettings{});
        TPrintDataSets sets(api);
        TReportEngine engine;
        sets.Attach(engine, false);
        engine.LoadFromText(text, QStringLiteral("bench.fr3"));
        const TPrintList list = api.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
        for (const qint64 group : list.Groups())
            sets.PrepareGroup(engine, group);
        if (engine.PreparedPageCount() != Groups) {
            state.SkipWithError("not every group gave a page");
            break;
        }
        statements = api.GroupStatements();
    }
    state.counters["groups/s"] = benchmark::Counter(double(Groups) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["statements/group"] = double(statements) / Groups;
}

} // namespace

BENCHMARK(BM_Sqlite_PrintDataOf1000Groups)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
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
