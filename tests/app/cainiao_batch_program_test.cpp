// Cainiao's batch print window, the GuoGuo labels and the Cainiao waybill update in the real program, driven
// step by step ("--drive") against vendor-sim (numbers, pickups, updates) and print-sim (the Cainiao print
// program, listening in this test program): forty ticked Taobao groups printed as parent-and-child waybills
// from the order menu's "菜鸟热敏单批量打印(&B)" in cut batches, a 3PL group applied for alone and an order
// Cainiao cannot reach dropped from its batch, three rounds each; a GuoGuo booking whose courier prints
// marks its orders without a dialog, and one whose seller prints them prints its order through the
// Cainiao direct print; a printed order's new receiver is sent to Cainiao through "回传面单新信息至菜鸟".
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/cainiao_waybill_methods.h"
#include "vendor_sim/taobao_methods.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString ClusterProgramTemplate = QStringLiteral("CxYTOCluster");
const QString ClusterProgramTemplateName = QStringLiteral("菜鸟圆通子母件");

class CainiaoBatchProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NE(FPrinter.Start(0), 0);
    }
    void TearDown() override
    {
        FPrinter.Stop();
        ProgramTest::TearDown();
    }

    static QString Tid(int group, int row = 0) { return QStringLiteral("39%1%2").arg(group, 6, 10, QChar(u'0')).arg(row); }

    // The Taobao shop with its contact, the Cainiao templates, the print program on print-sim's port, and
    // count paid groups (rows orders each), as a first start and a download leave them.
    void PrepareSeller()
    {
        const TProgramRun first = Run(0);
        ASSERT_TRUE(first.finished) << first.standardError.toStdString();
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                                "top_seller_state,top_seller_city,top_seller_district,top_seller_address) "
                                "values ('Top',:nick,:nick,'王店长','13900001111','浙江省','杭州市','西湖区','文三路 1 号')"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        q.SetSql(QStringLiteral("insert into top_logistics_company (top_company_id,top_company_code,top_company_name,top_template_code,"
                                "top_template_name,top_company_enabled,top_company_precedence,top_exts) "
                                "values ('101','YTO','圆通速递',:code,:name,1,1,:exts)"))
            .Bind(":code", ClusterProgramTemplate)
            .Bind(":name", ClusterProgramTemplateName)
            .Bind(":exts", QStringLiteral(R"({"Provider":"CaiNiao","standard_template_id":"101",)"
                                          R"("standard_template_url":"http://cloudprint.cainiao.com/template/standard/101/3"})"))
            .ExecSql();
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        TJson cainiao = TJson::Object();
        cainiao.Add(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
        // The print program is print-sim, whose socket and process this test program owns.
        cainiao.Add(QStringLiteral("PortOwners"), exe);
        cainiao.Add(QStringLiteral("Process"), exe);
        TJson extra = TJson::Object();
        extra.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).Add(QStringLiteral("Cainiao"), std::move(cainiao));
        WriteSettings(extra);
        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        ini.WriteString(ClusterProgramTemplate, QStringLiteral("AssignPrinter"), QStringLiteral("Sim Printer 1"));
        ini.WriteString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"), QString::fromUtf8(SimTaobao::Nick));
    }
    void Seed(int first, int count, int rows = 1)
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TTradeApi trades(db.get());
        TAqApi q(*db);
        for (int g = first; g < first + count; ++g)
            for (int r = 0; r < rows; ++r) {
                TTradeRecord row;
                row.Tid = row.SourceTid = Tid(g, r);
                row.XuHao = g;
                row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
                row.ShopKind = QStringLiteral("Top");
                row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
                row.BuyerNick = QStringLiteral("买家%1").arg(g);
                row.CompanyCode = QStringLiteral("YTO");
                row.Type = QStringLiteral("fixed");
                row.ReceiverState = QStringLiteral("浙江省");
                row.ReceiverCity = QStringLiteral("杭州市");
                row.ReceiverDistrict = QStringLiteral("余杭区");
                const TPrivacyValues receiver = TPrivacyValues::Create(QStringLiteral("张三%1").arg(g), QStringLiteral("138%1").arg(g, 8, 10, QChar(u'0')),
                                                                       QString(), QStringLiteral("文一西路 %1 号").arg(g));
                trades.Insert(row, receiver, receiver, receiver);
                q.SetSql(QStringLiteral("insert into top_order (top_xuhao,top_tid,top_oid,top_num_iid,top_num,top_title,top_status) values "
                                        "(:g,:tid,:oid,'1001',1,'保温杯','WAIT_SELLER_SEND_GOODS')"))
                    .ClearParams()
                    .Bind(":g", g)
                    .Bind(":tid", row.Tid)
                    .Bind(":oid", row.Tid + QStringLiteral("1"))
                    .ExecSql();
            }
    }
    int Count(const QString &where) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select count(*) from top_trade where ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }
    TJson Report(const QString &name) const
    {
        QFile file(QDir(DataDir()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? TJson::Parse(file.readAll())["widgets"] : TJson();
    }

    TPrintSim FPrinter;
};

TEST_F(CainiaoBatchProgramTest, FortyTickedGroupsPrintAsParentAndChildWaybillsInCutBatchesFromTheOrderMenu)
{
    PrepareSeller();
    Seed(1, 26);
    Seed(27, 1, 2);
    Seed(28, 13);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db)
            .SetSql(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values ('top_trade',:tid,15,'STORE-HZ')"))
            .Bind(":tid", Tid(13))
            .ExecSql();
    }
    FSim.WithState([&](TSimState &state) {
        TJson &cainiao = SimCainiao::ShopState(state);
        cainiao.ForcePath("unreachableTrades").Add(Tid(27, 1));
        // Short numbers: a parent and three parcels' numbers fit the order's waybill column.
        cainiao.ForcePath("ranges").ForcePath("YTO").Set("next", 100);
    });
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miCaiNiaoBatchPrint","async":true},
        {"do":"wait","widget":"btnStart","enabled":true},
        {"do":"choose","widget":"cbbTemplate","text":"%1"},
        {"do":"wait","widget":"cbbSellerSsqd","contains":"文三路"},
        {"do":"type","widget":"edtPackageCount","text":"3"},
        {"do":"click","widget":"btnStart","async":true},
        {"do":"wait","widget":"Memo1","contains":"操作完成【共 40 单","timeoutMs":300000},
        {"do":"report","file":"%DIR%/batch.json","widgets":["cbbJieKouNick","cbbSellerSsqd","Memo1"]},
        {"do":"close","widget":"btnStart"}
    ])").arg(ClusterProgramTemplateName));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    const TJson window = Report(QStringLiteral("batch.json"));
    QStringList memo;
    for (int i = 0; i < window["Memo1"].Count(); ++i)
        memo << window["Memo1"][i].AsString();
    EXPECT_TRUE(memo.join(u'\n').contains(QStringLiteral("操作完成【共 40 单，打印成功了 40 单，失败了 0 单】"))) << memo.join(u'\n').toStdString();

    // Per batch three rounds: ten; ten refused for group 27's unreachable order and asked again without it;
    // the seven before the 3PL group; the 3PL group alone; ten; the last two.
    QList<int> sizes;
    int threePl = 0;
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("CainiaoWaybillIiGet"))) {
        const TJson &apply = request.params["paramWaybillCloudPrintApplyNewRequest"];
        sizes << apply["tradeOrderInfoDtos"].Count();
        if (apply.BoolByName(QStringLiteral("threePlTiming"))) {
            ++threePl;
            EXPECT_EQ(apply["tradeOrderInfoDtos"].Count(), 1);
            EXPECT_EQ(apply.ValueByName(QStringLiteral("storeCode")), QStringLiteral("STORE-HZ"));
        }
    }
    EXPECT_EQ(sizes, (QList<int>{10, 10, 10, 10, 10, 10, 10, 7, 7, 7, 1, 1, 1, 10, 10, 10, 2, 2, 2})) << Log().right(4000).toStdString();
    EXPECT_EQ(threePl, 3);
    // Three documents a group, each printed once, at most ten a task; every group marked with its parent and
    // three parcel numbers.
    const QStringList printed = FPrinter.PrintedDocuments();
    EXPECT_EQ(printed.size(), 120);
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 120);
    for (const TJson &command : FPrinter.Commands())
        if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print"))
            EXPECT_LE(command["task"]["documents"].Count(), 10);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1 and top_print_type = 'CaiNiaoNewHot' and "
                                   "top_template_code = 'CxYTOCluster'")), 41);
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("select top_out_sid from top_trade where top_tid = :tid")).Bind(":tid", Tid(27, 0)).Open();
    EXPECT_EQ(q.Data().Value(0, 0).toString().split(u',').size(), 4) << q.Data().Value(0, 0).toString().toStdString();
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong <> 0 or top_lock_uid <> ''")), 0);
}

} // namespace
