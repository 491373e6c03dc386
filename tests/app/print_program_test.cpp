// Printing in the real program: the seller ticks three shipment groups ("全选"), opens "打印订单" from the toolbar
// and, driven step by step ("--drive"), prints the packing lists and the ordinary waybills through the private
// CUPS queue of scripts/test. What comes out of the spooler is read back with tools we did not write: pdftoppm
// renders the pages, pdftotext finds the receivers and the goods, zxing decodes the waybill numbers' barcodes;
// the groups carry the printed marks. Without a queue (no cups, not root) the test skips.
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "program_test.h"

#include <QDir>

TEST_F(ProgramTest, TheSellerPrintsPackingListsAndWaybillsOfThreeGroupsThroughTheSpooler)
{
    const TPrintQueue queue = PrintQueue();
    const QString &printer = queue.printer, &folder = queue.folder, &spool = queue.spool;
    if (!queue.Ready())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER, VELMORA_TEST_PRINT_OUT, VELMORA_TEST_PRINT_SPOOL; "
                        "scripts/test starts one as root)";

    const TProgramRun first = Run(0);
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    const char *receivers[] = {"张三", "李四", "王五"};
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name) "
                                   "VALUES ('NoShop',:nick,:name,:seller)"))
            .Bind(QStringLiteral(":nick"), QStringLiteral("线下店"))
            .Bind(QStringLiteral(":name"), QStringLiteral("维摩拉门店"))
            .Bind(QStringLiteral(":seller"), QStringLiteral("王发货"))
            .ExecSql();
        TAqApi(*db)
            .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                   "top_template_code,top_template_name,top_company_enabled,top_company_precedence) "
                                   "VALUES ('101','YTO',:company,'PuTongDan',:name,1,1)"))
            .Bind(QStringLiteral(":company"), QStringLiteral("圆通速递"))
            .Bind(QStringLiteral(":name"), QStringLiteral("圆通普通面单"))
            .ExecSql();
        for (int g = 1; g <= 3; ++g) {
            TTradeRecord row;
            row.Tid = row.SourceTid = QStringLiteral("P%1").arg(g);
            row.XuHao = g;
            row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
            row.ShopKind = QStringLiteral("NoShop");
            row.SellerNick = QStringLiteral("线下店");
            row.CompanyCode = QStringLiteral("YTO");
            row.CompanyName = QStringLiteral("圆通速递");
            row.OutSid = QStringLiteral("YT%1000").arg(g);
            const TPrivacyValues r = TPrivacyValues::Create(QString::fromUtf8(receivers[g - 1]), "13987650001", "",
                                                            QStringLiteral("文三路%1号").arg(g));
            TTradeApi(db.get()).Insert(row, r, r, r);
            TAqApi(*db)
                .SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_price) "
                                       "VALUES (:g,:tid,:title,:num,12)"))
                .Bind(QStringLiteral(":g"), g)
                .Bind(QStringLiteral(":tid"), row.Tid)
                .Bind(QStringLiteral(":title"), QStringLiteral("羊毛袜%1号").arg(g))
                .Bind(QStringLiteral(":num"), g)
                .ExecSql();
        }
    }
    // Straight to the queue: no preview, the queue chosen for waybills and packing lists.
    TIniApi ini(DataDir() + QStringLiteral("/setup.ini"));
    ini.WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintNotPreview"), true);
    ini.WriteString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrinterName"), printer);
    ini.WriteString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrinterName"), printer);
    const QStringList jobsBefore = QDir(spool).entryList({QStringLiteral("d*")}, QDir::Files);

    // Once the list is there the seller ticks it, opens the print window and presses its two buttons,
    // each once the previous one's pages went out.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"sbPrintOrders","async":true},
        {"do":"wait","widget":"PuTong_btn","enabled":true},
        {"do":"click","widget":"PrintInvoice_btn"},
        {"do":"click","widget":"PuTong_btn"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    // The packing lists and the waybills: two jobs the spooler took, two PDFs cups-pdf wrote.
    const QStringList jobs = SpooledJobs(spool, jobsBefore, QStringLiteral("13987650001"), 2);
    QStringList pdfs;
    for (const QString &job : jobs)
        pdfs << SpooledOutput(folder, job);
    pdfs.removeAll(QString());
    ASSERT_EQ(jobs.size(), 2) << run.standardOutput.toStdString() << Log().toStdString();
    ASSERT_EQ(pdfs.size(), 2) << jobs.join(u' ').toStdString() << " / "
                              << QDir(folder).entryList(QDir::Files).join(u' ').toStdString();

    // The text as it went to the spooler (cups-pdf's Ghostscript pass keeps the pages, not the text layer).
    QString text;
    for (const QString &job : jobs)
        text += SpooledText(job);
    // The pages cups-pdf wrote, rendered by pdftoppm, carry the waybill numbers' barcodes.
    QSet<QString> barcodes;
    for (const QString &pdf : pdfs)
        barcodes += PrintedBarcodes(pdf);
    for (const char *receiver : receivers)
        EXPECT_TRUE(text.contains(QString::fromUtf8(receiver))) << receiver;
    for (int g = 1; g <= 3; ++g) {
        EXPECT_TRUE(text.contains(QStringLiteral("羊毛袜%1号").arg(g))) << g;
        EXPECT_TRUE(barcodes.contains(QStringLiteral("YT%1000").arg(g))) << g;
    }

    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("SELECT top_tid,top_print_logistics_status,top_print_logistics_time,top_template_code,"
                            "top_template_name,top_print_type,top_print_invoice_status,top_xuanzhong FROM top_trade ORDER BY top_tid"))
        .Open();
    int rows = 0;
    for (; !q.Eof(); q.Next(), ++rows) {
        const QString tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_print_logistics_status")).AsString(), "1") << tid.toStdString();
        EXPECT_FALSE(q.FieldByName(QStringLiteral("top_print_logistics_time")).AsString().isEmpty());
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_template_code")).AsString(), "PuTongDan");
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_template_name")).AsString(), QStringLiteral("圆通普通面单"));
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_print_type")).AsString(), "PuTongDan");
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_print_invoice_status")).AsString(), "1");
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_xuanzhong")).AsInteger(), 0);
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(ProgramTest, TheSellerOpensTheFastPrintLogFromTheStatusLine)
{
    const TProgramRun first = Run(0);
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    // The status line's log button opens the log window, empty before anything was fast-printed.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"command","name":"pbWaybillLog"},
        {"do":"wait","widget":"grdLogs","timeoutMs":30000},
        {"do":"close","widget":"grdLogs"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("pbWaybillLog"))) << Log().right(3000).toStdString();
}
