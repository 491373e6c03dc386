// Cainiao electronic waybills in the real program, driven step by step ("--drive") against vendor-sim (the
// Cainiao numbers) and print-sim (the Cainiao print program, listening in this test program): the seller
// ticks 25 Taobao groups, opens "打印订单", chooses a Cainiao template and presses "打印菜鸟热敏单"; the
// electronic-waybill window opens with that template and the Taobao shops, and its print numbers the groups
// in batches of ten, prints every document once and marks the groups printed.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "print_sim/print_sim.h"
#include "vendor_sim/taobao_methods.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString WaybillProgramTemplate = QStringLiteral("C3YTO");
const QString WaybillProgramTemplateName = QStringLiteral("菜鸟圆通一联单");

class WaybillProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The Cainiao program prints on the computer's printers: the spooler's queue.
        FPrinter.SetPrinters({qEnvironmentVariable("VELMORA_TEST_PRINTER")});
        ASSERT_NE(FPrinter.Start(0), 0);
    }
    void TearDown() override
    {
        FPrinter.Stop();
        ProgramTest::TearDown();
    }

    // The Taobao shop, the Cainiao template and count paid Taobao groups (one order each), as a first start
    // and a download leave them.
    void PrepareSeller(int count)
    {
        const TProgramRun first = Run(0);
        ASSERT_TRUE(first.finished) << first.standardError.toStdString();
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        // The shop's contact, as the seller set it in the shop's authorisation: the waybills' sender.
        q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                                "top_seller_state,top_seller_city,top_seller_district,top_seller_address) "
                                "values ('Top',:nick,:nick,'王店长','13900001111','浙江省','杭州市','西湖区','文三路 1 号')"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        q.SetSql(QStringLiteral("insert into top_logistics_company (top_company_id,top_company_code,top_company_name,top_template_code,"
                                "top_template_name,top_company_enabled,top_company_precedence,top_exts) "
                                "values ('101','YTO','圆通速递',:code,:name,1,1,:exts)"))
            .Bind(":code", WaybillProgramTemplate)
            .Bind(":name", WaybillProgramTemplateName)
            .Bind(":exts", QStringLiteral(R"({"standard_template_url":"http://cloudprint.cainiao.com/template/standard/101/3"})"))
            .ExecSql();
        TTradeApi trades(db.get());
        for (int g = 1; g <= count; ++g) {
            TTradeRecord row;
            row.Tid = row.SourceTid = QStringLiteral("39%1").arg(g, 6, 10, QChar(u'0'));
            row.XuHao = g;
            row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
            row.ShopKind = QStringLiteral("Top");
            row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
            row.BuyerNick = QStringLiteral("买家%1").arg(g);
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
        // The print program is print-sim, whose socket this test program owns.
        TJson cainiao = TJson::Object();
        cainiao.Add(QStringLiteral("WSPort"), QString::number(FPrinter.Port()));
        cainiao.Add(QStringLiteral("PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        TJson extra = TJson::Object();
        extra.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).Add(QStringLiteral("Cainiao"), std::move(cainiao));
        WriteSettings(extra);
        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        ini.WriteString(WaybillProgramTemplate, QStringLiteral("AssignPrinter"), qEnvironmentVariable("VELMORA_TEST_PRINTER"));
    }

    TProgramRun Drive(const QString &steps)
    {
        const QString file = QDir(DataDir()).filePath(QStringLiteral("steps.json"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(steps.toUtf8());
        out.close();
        const std::unique_ptr<QProcess> program = Start(-1, {QStringLiteral("--drive"), file});
        EXPECT_TRUE(program->waitForStarted());
        return Finish(*program, 420000);
    }
    int Count(const QString &where) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select count(*) from top_trade where ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }

    TPrintSim FPrinter;
};

TEST_F(WaybillProgramTest, TwentyFiveTickedTaobaoGroupsPrintAsCainiaoWaybillsFromThePrintWindow)
{
    // "打印订单" asks for an installed printer even though the waybills go to the print program.
    if (qEnvironmentVariable("VELMORA_TEST_PRINTER").isEmpty())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    PrepareSeller(25);
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"sbPrintOrders","async":true},
        {"do":"wait","widget":"tcTemplate"},
        {"do":"choose","widget":"tcTemplate","text":"    %1"},
        {"do":"wait","widget":"CaiNiao_btn","enabled":true},
        {"do":"click","widget":"CaiNiao_btn","async":true},
        {"do":"wait","widget":"btnPrint","enabled":true},
        {"do":"wait","widget":"cbxShops","contains":"%2"},
        {"do":"wait","widget":"cbxAddrList","contains":"文三路"},
        {"do":"click","widget":"btnPrint","async":true},
        {"do":"wait","widget":"mmSuccessLog","contains":"打印完成，打印成功: 25","timeoutMs":300000},
        {"do":"report","file":"%3","columns":["top_tid"],"widgets":["cbxShops","cbxAddrList","mmSuccessLog","mmFailedLog"]},
        {"do":"close","widget":"btnPrint"}
    ])").arg(WaybillProgramTemplateName, QString::fromUtf8(SimTaobao::Nick), QDir(DataDir()).filePath(QStringLiteral("window.json"))));
    // The template's printer is one the print program lists, so its settings applied.
    EXPECT_FALSE(Log().contains(QStringLiteral("无法加载其设置")));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << Log().toStdString();

    // The dispatcher handed the template over for the Taobao waybill service; the window listed the Taobao shop
    // and its Cainiao sender address, and its log ends with the run's count.
    EXPECT_TRUE(Log().contains(QStringLiteral("热敏单交给电子面单打印窗口：模板 C3YTO，平台 Top")));
    QFile file(QDir(DataDir()).filePath(QStringLiteral("window.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TJson window = TJson::Parse(file.readAll())["widgets"];
    const auto joined = [&](const char *name) {
        QStringList items;
        for (int i = 0; i < window[name].Count(); ++i)
            items << window[name][i].AsString();
        return items.join(u'\n');
    };
    EXPECT_TRUE(joined("cbxShops").contains(QString::fromUtf8(SimTaobao::Nick))) << joined("cbxShops").toStdString();
    EXPECT_FALSE(joined("cbxAddrList").isEmpty());
    EXPECT_TRUE(joined("mmSuccessLog").contains(QStringLiteral("准备完成，共需打印 25 组电子面单"))) << joined("mmSuccessLog").toStdString();
    EXPECT_TRUE(joined("mmSuccessLog").contains(QStringLiteral("打印完成，打印成功: 25")));
    EXPECT_EQ(joined("mmFailedLog").trimmed(), QString()) << joined("mmFailedLog").toStdString();

    // vendor-sim issued the numbers in batches of ten, ten and five.
    QList<int> batches;
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")))
        batches << request.params["paramWaybillCloudPrintApplyNewRequest"]["tradeOrderInfoDtos"].Count();
    EXPECT_EQ(batches, (QList<int>{10, 10, 5})) << Log().toStdString();
    // print-sim printed 25 documents, each once.
    const QStringList printed = FPrinter.PrintedDocuments();
    EXPECT_EQ(printed.size(), 25);
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 25);
    // Every group carries its number and the template, is marked printed and no longer ticked.
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' and top_print_logistics_status = 1 and top_company_code = 'YTO' and "
                                   "top_template_code = 'C3YTO'")),
              25);
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong <> 0 or top_lock_uid <> ''")), 0);
}

} // namespace
