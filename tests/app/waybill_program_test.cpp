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
#include "vendor_sim/cainiao_waybill_methods.h"
#include "vendor_sim/taobao_methods.h"

#include <QDir>
#include <QFile>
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
        SeedTaobaoGroups(*db, count);
        SeedCainiaoTemplate(*db, {.companyId = QStringLiteral("101"), .companyCode = QStringLiteral("YTO"), .companyName = QStringLiteral("圆通速递"),
                                  .code = WaybillProgramTemplate, .name = WaybillProgramTemplateName,
                                  .exts = QStringLiteral(R"({"standard_template_url":"http://cloudprint.cainiao.com/template/standard/101/3","Provider":"CaiNiao"})")});
        // The print program is print-sim, whose socket this test program owns.
        WriteSettings(CainiaoPrintClient(FPrinter.Port(), false));
        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        // The Cainiao tools start with the shop the Cainiao print window is linked to.
        ini.WriteString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"), QString::fromUtf8(SimTaobao::Nick));
    }
    // Numbers vendor-sim issued for the groups' orders, written on them as the print window leaves them (the
    // orders stay on the to-print page, where the seller ticks them).
    // perGroup numbers per group: one parcel of several packages (the first number the parent of the
    // others) when asParcel, else issues each superseding the one before.
    QStringList IssueNumbers(int groups, int perGroup = 1, bool asParcel = false, int firstGroup = 1)
    {
        QStringList numbers;
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        for (int g = firstGroup; g < firstGroup + groups; ++g) {
            const QString tid = QStringLiteral("39%1").arg(g, 6, 10, QChar(u'0'));
            QStringList mine;
            for (int p = 1; p <= perGroup; ++p)
                mine << QStringLiteral("YT77%1%2").arg(g, 4, 10, QChar(u'0')).arg(p);
            FSim.WithState([&](TSimState &state) {
                for (const QString &code : mine) {
                    TJson record = TJson::Object();
                    record.Add("cpCode", "YTO");
                    record.Add("objectId", tid);
                    record.Add("tid", tid);
                    record.Add("parent", asParcel && code == mine.first());
                    if (asParcel && code != mine.first())
                        record.Add("parentCode", mine.first());
                    record.Add("status", "issued");
                    record.Add("printData", QStringLiteral(R"({"templateURL":"http://cloudprint.cainiao.com/template/standard/101/3"})"));
                    SimCainiao::ShopState(state).ForcePath("issued").Set(code, record);
                }
            });
            TAqApi(*db)
                .SetSql(QStringLiteral("update top_trade set top_out_sid = :sid,top_company_code = 'YTO',top_company_name = '圆通速递',"
                                       "top_print_shop = :shop where top_xuhao = :g"))
                .Bind(":sid", mine.first())
                .Bind(":shop", QString::fromUtf8(SimTaobao::Nick))
                .Bind(":g", g)
                .ExecSql();
            numbers << mine;
        }
        return numbers;
    }
    QString IssuedStatus(const QString &code)
    {
        QString status;
        FSim.WithState([&](TSimState &state) { status = SimCainiao::Issued(state, code).ValueByName("status"); });
        return status;
    }
    QString Column(int group, const char *column) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select %1 from top_trade where top_xuhao = :g").arg(QLatin1String(column))).Bind(":g", group).Open();
        return q.Eof() ? QString() : q.FieldByName(QString::fromLatin1(column)).AsString();
    }
    QString Report(const char *name) const
    {
        QFile file(QDir(DataDir()).filePath(QStringLiteral("window.json")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const TJson items = TJson::Parse(file.readAll())["widgets"][name];
        QStringList lines;
        for (int i = 0; i < items.Count(); ++i)
            lines << items[i].AsString();
        return lines.join(u'\n');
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

TEST_F(WaybillProgramTest, APackerScansAParcelOfThreePiecesAndItsWaybillPrintsThroughTheCainiaoWindow)
{
    if (qEnvironmentVariable("VELMORA_TEST_PRINTER").isEmpty())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    PrepareSeller(3);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db).SetSql(QStringLiteral("update top_order set top_num = 3 where top_xuhao = 2")).ExecSql();
    }
    const QString oid = QStringLiteral("390000021");
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"miScanPrint"},
        {"do":"wait","widget":"edtBarCode","enabled":true},
        {"do":"wait","widget":"cbxNode","contains":"文三路"},
        {"do":"type","widget":"edtBarCode","text":"%1"},
        {"do":"enter","widget":"edtBarCode"},
        {"do":"wait","widget":"dbgItems"},
        {"do":"type","widget":"edtBarCode","text":"%1"},
        {"do":"enter","widget":"edtBarCode"},
        {"do":"type","widget":"edtBarCode","text":"%1"},
        {"do":"enter","widget":"edtBarCode"},
        {"do":"wait","widget":"mmLog","contains":"打印完成","timeoutMs":120000},
        {"do":"report","file":"%2","columns":["top_tid"],"widgets":["mmLog","lblName"]},
        {"do":"close","widget":"edtBarCode"}
    ])").arg(oid, QDir(DataDir()).filePath(QStringLiteral("window.json"))));
    ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：扫码打单(测试版)"))) << run.standardOutput.toStdString();
    // One parcel, one number, one document: only after the third piece.
    const QList<TSimRequest> issued = FSim.RequestsFor(QStringLiteral("CainiaoWaybillIiGet"));
    ASSERT_EQ(issued.size(), 1) << Report("mmLog").toStdString();
    EXPECT_EQ(issued[0].params["paramWaybillCloudPrintApplyNewRequest"]["tradeOrderInfoDtos"].Count(), 1);
    EXPECT_EQ(FPrinter.PrintedDocuments().size(), 1);
    EXPECT_EQ(Column(2, "top_print_logistics_status"), "1");
    EXPECT_FALSE(Column(2, "top_out_sid").isEmpty());
    EXPECT_TRUE(Column(1, "top_out_sid").isEmpty());
    EXPECT_TRUE(Report("mmLog").contains(QStringLiteral(" 开始打印 张三2 的订单……"))) << Report("mmLog").toStdString();
}

TEST_F(WaybillProgramTest, TheUsageOfTheShopsCainiaoBranchesIsListedFromTheOrderMenu)
{
    PrepareSeller(1);
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"miTopWaybillQuery","async":true},
        {"do":"wait","widget":"btnQuery","enabled":true},
        {"do":"wait","widget":"cbbCompanyName","contains":"YTO|圆通速递"},
        {"do":"click","widget":"btnQuery"},
        {"do":"wait","widget":"mmResult","contains":"剩余面单:"},
        {"do":"report","file":"%1","columns":["top_tid"],"widgets":["mmResult","cbbJieKouNick"]},
        {"do":"close","widget":"btnQuery"}
    ])").arg(QDir(DataDir()).filePath(QStringLiteral("window.json"))));
    ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
    EXPECT_TRUE(Report("cbbJieKouNick").startsWith(QString::fromUtf8(SimTaobao::Nick) + u'|'));
    const QString result = Report("mmResult");
    EXPECT_TRUE(result.contains(QStringLiteral("网点名称:杭州西湖区网点"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("已用面单:120")));
    EXPECT_TRUE(result.contains(QStringLiteral("已取消面单:3")));
    EXPECT_TRUE(result.contains(QStringLiteral("剩余面单:100000")));
    EXPECT_EQ(FSim.CountFor(QStringLiteral("CainiaoWaybillIiSearch")), 1);
}

TEST_F(WaybillProgramTest, TwentyTickedWaybillsGoBackToCainiaoOnEightWorkersUntilTheSellerStops)
{
    PrepareSeller(20);
    const QStringList numbers = IssueNumbers(20);
    // Each parcel's pickup check takes a while at the marketplace, so the stop lands among the first eight.
    TSimFault slow;
    slow.delayMs = 2000;
    FSim.SetFault(QStringLiteral("TaobaoLogisticsTraceSearch"), slow);
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miWlbCaiNiaoCancel","async":true},
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"click","widget":"Start_btn","async":true},
        {"do":"wait","widget":"Memo1","contains":"回收成功","timeoutMs":60000},
        {"do":"click","widget":"Stop_lbl"},
        {"do":"wait","widget":"Memo1","contains":"程序停止","timeoutMs":60000},
        {"do":"report","file":"%1","columns":["top_tid"],"widgets":["Memo1"]},
        {"do":"close","widget":"Start_btn"}
    ])").arg(QDir(DataDir()).filePath(QStringLiteral("window.json"))));
    ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
    const QString log = Report("Memo1");
    int recycled = 0;
    for (int g = 1; g <= 20; ++g) {
        if (IssuedStatus(numbers[g - 1]) == QLatin1String("cancelled")) {
            ++recycled;
            EXPECT_TRUE(Column(g, "top_out_sid").isEmpty()) << g;
        } else {
            EXPECT_EQ(Column(g, "top_out_sid"), numbers[g - 1]) << g;
            EXPECT_TRUE(log.contains(numbers[g - 1] + QStringLiteral("----------已停止回收，未回收"))) << log.toStdString();
        }
    }
    // The workers gave back what they had started; nothing after the stop.
    EXPECT_GE(recycled, 1) << log.toStdString();
    EXPECT_LE(recycled, 8) << log.toStdString();
    EXPECT_EQ(FSim.CountFor(QStringLiteral("CainiaoWaybillIiCancel")), recycled);
    EXPECT_EQ(log.count(QStringLiteral("回收成功")), recycled);
}

TEST_F(WaybillProgramTest, TheRecoveryWritesEveryNumberOfAParcelOfSeveralPackagesAndOnlyTheLatestIssue)
{
    PrepareSeller(2);
    QStringList numbers = IssueNumbers(1, 3, true);
    // Group 2 was given a number, then another in its place: the first is no longer its parcel's.
    numbers << IssueNumbers(1, 2, false, 2);
    {
        // The numbers were issued but never written on the order.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db).SetSql(QStringLiteral("update top_trade set top_out_sid = '',top_company_code = '',top_company_name = ''")).ExecSql();
    }
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miWlbOutSidInfo","async":true},
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"click","widget":"Start_btn","async":true},
        {"do":"wait","widget":"Memo1","contains":"操作完成","timeoutMs":60000},
        {"do":"report","file":"%1","columns":["top_tid"],"widgets":["Memo1"]},
        {"do":"close","widget":"Start_btn"}
    ])").arg(QDir(DataDir()).filePath(QStringLiteral("window.json"))));
    ASSERT_TRUE(run.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(4000).toStdString();
    EXPECT_EQ(Column(1, "top_out_sid"), numbers.mid(0, 3).join(u',')) << Report("Memo1").toStdString();
    EXPECT_EQ(Column(1, "top_company_code"), "YTO");
    EXPECT_EQ(Column(2, "top_out_sid"), numbers.value(4)) << Report("Memo1").toStdString();
    EXPECT_TRUE(Report("Memo1").contains(QStringLiteral("获取成功**快递公司为推测结果，请自行核对**")));
}

} // namespace
