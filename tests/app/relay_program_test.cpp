// A courier outlet's relay printing in the real program, driven step by step ("--drive") against vendor-sim
// (the outlet's registration, its shared Cainiao account and the numbers), relay-sim (the customer check, the
// record of every number, the balance) and print-sim (the Cainiao print program), the two listening in this
// test program: the seller ticks three Taobao groups, opens "菜鸟面单中转结账打印(&S)", types the network
// point, the customer and its password, chooses the template and starts; every group is numbered from the
// outlet's account, recorded at the relay, printed once and marked, and "查看余额" shows what is left.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/mi_ma_api.h"
#include "print_sim/print_sim.h"
#include "relay_sim/relay_accounts.h"
#include "relay_sim/relay_sim.h"
#include "vendor_sim/taobao_methods.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

const QString RelayProgramTemplate = QStringLiteral("C3ZTO");
const QString RelayProgramTemplateName = QStringLiteral("菜鸟中通一联单");

class RelayProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        FPrinter.SetPrinters({qEnvironmentVariable("VELMORA_TEST_PRINTER")});
        ASSERT_NE(FPrinter.Start(0), 0);
        ASSERT_NE(FRelay.Start(0), 0);
    }
    void TearDown() override
    {
        FRelay.Stop();
        FPrinter.Stop();
        ProgramTest::TearDown();
    }

    // The seller's Taobao shop, three paid groups and the outlet's Cainiao template, as a first start and a
    // download leave them; the print program, the relay and its balance service routed to this program.
    void PrepareSeller()
    {
        const TProgramRun first = Run(0);
        ASSERT_TRUE(first.finished) << first.standardError.toStdString();
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        SeedTaobaoGroups(*db, 3);
        SeedCainiaoTemplate(*db, {.companyCode = QStringLiteral("ZTO"), .companyName = QStringLiteral("中通快递"),
                                  .code = RelayProgramTemplate, .name = RelayProgramTemplateName});
        // The outlet's standard template among Cainiao's.
        FSim.WithState([](TSimState &state) {
            state.data.ForcePath("taobao").ForcePath("cainiaoTemplates").Add(TJson::Parse(QByteArray(
                R"({"cpCode":"ZTO","standardTemplates":{"standardTemplateDoList":[{"standardTemplateId":74805,"standardTemplateName":"中通一联单",)"
                R"("standardTemplateUrl":"http://cloudprint.cainiao.com/template/standard/74805/1","standardWaybillType":6,"brandCode":"default"}]}})")));
        });
        // print-sim runs in this test program: it is the print client the run looks for.
        TJson extra = CainiaoPrintClient(FPrinter.Port(), true);
        TJson servers = TJson::Array();
        servers.Add(FRelay.BaseUrl());
        extra.ForcePath(QStringLiteral("Servers")).Add(QStringLiteral("CnZTO"), std::move(servers));
        extra.ForcePath(QStringLiteral("Gateway")).Add(QStringLiteral("LogisticsUsageUrl"), FRelay.BaseUrl() + QStringLiteral("CnZTO/CnZTO.php"));
        WriteSettings(extra);
    }

    int Count(const QString &where) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select count(*) from top_trade where ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }

    TPrintSim FPrinter;
    TRelaySim FRelay;
};

TEST_F(RelayProgramTest, TheSellerPrintsThreeGroupsThroughTheOutletsRelayAccountAndSeesTheBalance)
{
    // The Cainiao print program prints on the computer's printers: the spooler's queue.
    if (qEnvironmentVariable("VELMORA_TEST_PRINTER").isEmpty())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    PrepareSeller();
    const QString password = QString::fromUtf8(SimRelay::Password);
    const QString steps = QStringLiteral(R"([
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miCaiNiaoZto","async":true},
        {"do":"wait","widget":"btnStart","enabled":true},
        {"do":"wait","widget":"lblCount","contains":"共 3 单"},
        {"do":"type","widget":"edtWangDianName","text":"%1"},
        {"do":"choose","widget":"cbbTemplateName","text":"%2"},
        {"do":"type","widget":"edtUid","text":"%3"},
        {"do":"type","widget":"edtPwd","text":"%4"},
        {"do":"click","widget":"btnStart","async":true},
        {"do":"wait","widget":"mmLog","contains":"操作完成","timeoutMs":240000},
        {"do":"wait","widget":"btnStart","enabled":true},
        {"do":"click","widget":"Label4"},
        {"do":"report","file":"%5","columns":["top_tid"],"widgets":["mmLog","lblCount"]},
        {"do":"close","widget":"btnStart"}
    ])").arg(QString::fromUtf8(SimRelay::WangDian), RelayProgramTemplateName, QString::fromUtf8(SimRelay::Uid), password,
             QDir(DataDir()).filePath(QStringLiteral("window.json")));
    const TProgramRun run = Drive(steps);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << Log().toStdString();

    // vendor-sim issued three numbers from the outlet's shared account.
    const QList<TSimRequest> applies = FSim.RequestsFor(QStringLiteral("CainiaoWaybillIiGet"));
    ASSERT_EQ(applies.size(), 3) << Log().toStdString();
    for (const TSimRequest &apply : applies)
        EXPECT_EQ(apply.Param("shopId"), QString::number(SimRelay::ShopId));
    // relay-sim took each of them, the password whole.
    const QList<TRelayRecord> records = FRelay.Records();
    ASSERT_EQ(records.size(), 3);
    for (const TRelayRequest &request : FRelay.RequestsOf(QStringLiteral("YanZheng")))
        EXPECT_EQ(request.Item(QStringLiteral("top_pwd")), password);
    // print-sim printed each once; every group carries its number and is marked, nothing stays ticked.
    const QStringList printed = FPrinter.PrintedDocuments();
    EXPECT_EQ(printed.size(), 3);
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 3);
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' and top_print_logistics_status = 1 and top_print_type = 'CaiNiaoNewHot' and "
                                   "top_template_code = 'C3ZTO'")),
              3);
    QSet<QString> numbers;
    for (const TRelayRecord &record : records)
        numbers << record.danHao;
    EXPECT_EQ(Count(QStringLiteral("top_out_sid in ('%1')").arg(QStringList(numbers.cbegin(), numbers.cend()).join(QStringLiteral("','")))), 3);
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong <> 0 or top_lock_uid <> ''")), 0);

    // The window's log ends with the run; the balance went to the seller (the log, without a screen).
    QFile file(QDir(DataDir()).filePath(QStringLiteral("window.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TJson window = TJson::Parse(file.readAll())["widgets"];
    QStringList log;
    for (int i = 0; i < window["mmLog"].Count(); ++i)
        log << window["mmLog"][i].AsString();
    const QString memo = log.join(u'\n');
    EXPECT_TRUE(memo.contains(QStringLiteral("推送打印成功"))) << memo.toStdString();
    EXPECT_EQ(memo.count(QStringLiteral("数据记录成功")), 3);
    const QString programLog = Log();
    EXPECT_TRUE(programLog.contains(QString::fromUtf8(SimRelay::Uid) + QStringLiteral("-----中通速递-----剩余总量【4997】-----今日已用【15】")))
        << programLog.toStdString();
    // The password travelled in the relay's queries only: the log masks the addresses, setup.ini keeps it
    // scrambled.
    for (const QString &line : programLog.split(u'\n'))
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    EXPECT_TRUE(programLog.contains(QStringLiteral("top_pwd=******")));
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    const QString stored = ini.ReadString(QStringLiteral("CnZTO"), QStringLiteral("Pwd"));
    EXPECT_NE(stored, password);
    EXPECT_EQ(TMiMaApi().JieMiByMiYao(stored), password);
}

} // namespace
