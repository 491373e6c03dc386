// SF Express thermal waybills in the real program, driven step by step ("--drive") against sf-sim (the
// courier's SOAP service, listening in this test program) and the private CUPS queue: the seller ticks two
// groups, opens "打印订单", chooses the SF multi-parcel template and presses "打印快递热敏单"; the window
// "顺丰热敏" opens with the account the seller saved before, takes the service address and three parcels,
// and its run numbers each group (main number and two sub numbers from sim), prints one label per parcel
// through the spooler (each label's barcode its own number, the QR content's 'k5' too) and marks the
// groups printed. With the courier failing every call, four attempts end the run with the window's text
// and nothing is marked.
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "print_windows/sf/hot_print_controller.h"
#include "program_test.h"
#include "sf_sim/sf_sim.h"

#include <QDir>
#include <QFile>

namespace {

const QString SfProgramTemplateName = QStringLiteral("顺丰子母件");
const QString SfProgramSenderMobile = QStringLiteral("13900001234");

class SfProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NE(FCourier.Start(0), 0);
    }
    void TearDown() override
    {
        FCourier.Stop();
        ProgramTest::TearDown();
    }

    // The shop, the SF templates, two ticked-to-be groups, the printer and the account the seller saved in an
    // earlier version (the check word still plain).
    void PrepareSeller(const QString &printer)
    {
        const TProgramRun first = Run(0);
        ASSERT_TRUE(first.finished) << first.standardError.toStdString();
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                                   "top_seller_state,top_seller_city,top_seller_district,top_seller_address) VALUES "
                                   "('NoShop','线下店','维摩拉门店','王发货',:mobile,'浙江省','杭州市','西湖区','文三路1号')"))
            .Bind(":mobile", SfProgramSenderMobile)
            .ExecSql();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                   "top_template_code,top_template_name,top_company_enabled,top_company_precedence) "
                                   "VALUES ('85','SF','顺丰速运','SfHotTwoCluster',:name,1,1)"))
            .Bind(":name", SfProgramTemplateName)
            .ExecSql();
        for (int g = 1; g <= 2; ++g) {
            TTradeRecord row;
            row.Tid = row.SourceTid = QStringLiteral("SF%1").arg(g);
            row.XuHao = g;
            row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
            row.ShopKind = QStringLiteral("NoShop");
            row.SellerNick = QStringLiteral("线下店");
            row.BuyerNick = QStringLiteral("买家%1").arg(g);
            row.ReceiverState = QStringLiteral("北京市");
            row.ReceiverCity = QStringLiteral("北京市");
            row.ReceiverDistrict = QStringLiteral("朝阳区");
            const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("收件人%1").arg(g), QStringLiteral("1381234567%1").arg(g),
                                                            QString(), QStringLiteral("建国路%1号").arg(g));
            TTradeApi(db.get()).Insert(row, r, r, r);
            TAqApi(*db)
                .SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_price) VALUES (:g,:tid,'保温杯',1,30)"))
                .Bind(":g", g)
                .Bind(":tid", row.Tid)
                .ExecSql();
        }
        TIniApi ini(DataDir() + QStringLiteral("/setup.ini"));
        ini.WriteString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrinterName"), printer);
        ini.WriteString(THotPrintController::Section, QStringLiteral("SfUid"), QString::fromLatin1(TSfSim::CustomerCode));
        ini.WriteString(THotPrintController::Section, QStringLiteral("SfPwd"), QString::fromLatin1(TSfSim::CheckWord));
    }

    // Ticks the groups, prints them from the SF window with three parcels, and waits for the log's text.
    TProgramRun PrintWithSfWindow(const QString &until)
    {
        return Drive(QStringLiteral(R"([
            {"do":"listed"},
            {"do":"command","name":"miXuanZhongAll"},
            {"do":"command","name":"sbPrintOrders","async":true},
            {"do":"wait","widget":"tcTemplate"},
            {"do":"choose","widget":"tcTemplate","text":"    %1"},
            {"do":"wait","widget":"KdHot_btn","enabled":true},
            {"do":"click","widget":"KdHot_btn","async":true},
            {"do":"wait","widget":"StartPrint_btn","enabled":true},
            {"do":"wait","widget":"edtSfUid","contains":"%2"},
            {"do":"type","widget":"cbbServer","text":"%3"},
            {"do":"type","widget":"edtPackageCount","text":"3"},
            {"do":"click","widget":"StartPrint_btn"},
            {"do":"wait","widget":"mmLog","contains":"%4","timeoutMs":300000},
            {"do":"report","file":"%DIR%/window.json","columns":["top_tid"],"widgets":["mmLog","lblPackageHint"]},
            {"do":"screenshot","file":"%DIR%/sf-print.png"},
            {"do":"close","widget":"StartPrint_btn"}
        ])")
                         .arg(SfProgramTemplateName, QString::fromLatin1(TSfSim::CustomerCode), FCourier.WsdlUrl(), until));
    }
    QString WindowLog() const
    {
        QFile file(QDir(DataDir()).filePath(QStringLiteral("window.json")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const TJson log = TJson::Parse(file.readAll())[QStringLiteral("widgets")][QStringLiteral("mmLog")];
        QStringList lines;
        for (int i = 0; i < log.Count(); ++i)
            lines << log[i].AsString();
        return lines.join(u'\n');
    }
    int Count(const QString &where) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("select count(*) from top_trade where ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }

    TSfSim FCourier;
};

} // namespace

TEST_F(SfProgramTest, TickedGroupsPrintAsSfMultiParcelWaybillsThroughTheSpooler)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER, VELMORA_TEST_PRINT_OUT, VELMORA_TEST_PRINT_SPOOL; "
                        "scripts/test starts one as root)";
    PrepareSeller(queue.printer);
    const QStringList jobsBefore = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    const TProgramRun run = PrintWithSfWindow(QStringLiteral("打印操作完成"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("热敏单交给顺丰热敏打印窗口：模板 SfHotTwoCluster")));
    EXPECT_TRUE(WindowLog().contains(QStringLiteral("----------打印成功"))) << WindowLog().toStdString();
    KeepPictures();

    // sim issued a main number and two sub numbers per group, on one order each.
    EXPECT_EQ(FCourier.AcceptedCount(QStringLiteral("OrderService")), 2);
    EXPECT_EQ(FCourier.AcceptedCount(QStringLiteral("OrderZDService")), 2);
    for (const TSfSimCall &call : FCourier.Calls())
        EXPECT_TRUE(call.problems.isEmpty()) << call.problems.join(u'\n').toStdString();
    QStringList numbers;
    for (int g = 1; g <= 2; ++g) {
        const QStringList issued = FCourier.Numbers(QStringLiteral("SF%1").arg(g));
        ASSERT_EQ(issued.size(), 3) << g;
        numbers << issued;
    }

    // Six labels went through the spooler, each with its own number and its own 'k5'.
    const QStringList jobs = SpooledJobs(queue.spool, jobsBefore, SfProgramSenderMobile, 6);
    ASSERT_EQ(jobs.size(), 6) << Log().right(4000).toStdString();
    QSet<QString> barcodes, k5;
    for (const QString &job : jobs) {
        const QString pdf = SpooledOutput(queue.folder, job);
        ASSERT_FALSE(pdf.isEmpty()) << job.toStdString();
        barcodes += PrintedBarcodes(pdf);
        for (const QString &qr : PrintedBarcodes(pdf, TPrintedCode::QrCode)) {
            const qsizetype at = qr.indexOf(QStringLiteral("'k5':'"));
            if (at >= 0)
                k5.insert(qr.mid(at + 6).section(u'\'', 0, 0));
        }
    }
    const QSet<QString> expected(numbers.cbegin(), numbers.cend());
    EXPECT_EQ(barcodes, expected);
    EXPECT_EQ(k5, expected);

    // The groups carry their numbers and the marks; nothing stays ticked; the check word is no longer plain.
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1 and top_company_code = 'SF' and top_template_code = 'SfHotTwoCluster' "
                                   "and top_out_sid like '%,%,%'")),
              2);
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong <> 0 or top_lock_uid <> ''")), 0);
    QFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(TSfSim::CheckWord));
    EXPECT_FALSE(Log().contains(QString::fromLatin1(TSfSim::CheckWord)));
}

TEST_F(SfProgramTest, FourFailedAttemptsEndTheRunWithTheWindowsTextAndMarkNothing)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER; scripts/test starts one as root)";
    PrepareSeller(queue.printer);
    FCourier.SetFault(TSfSim::TFault::SoapFault);
    const TProgramRun run = PrintWithSfWindow(QStringLiteral("打印批次异常中断"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    const QString log = WindowLog();
    for (int retry = 1; retry <= 3; ++retry)
        EXPECT_TRUE(log.contains(THotPrintController::RetryText + QString::number(retry) + QStringLiteral("次"))) << log.toStdString();
    EXPECT_TRUE(log.contains(THotPrintController::RetriesFailedText)) << log.toStdString();
    EXPECT_EQ(FCourier.Calls().size(), THotPrintController::MaxAttempts);
    // The seller is told why (the message goes to the log where there is no screen).
    EXPECT_TRUE(Log().contains(QStringLiteral("顺丰接口返回错误"))) << Log().right(4000).toStdString();
    // The groups stay unnumbered and unprinted; the run says the seller can go on (the program releases the
    // ticks when it closes).
    EXPECT_TRUE(log.contains(QStringLiteral("打印批次异常中断,可以继续点打印按钮接着打印")));
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' or top_print_logistics_status = 1")), 0);
}
