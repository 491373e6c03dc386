// The print window "打印订单" without a screen, on both backends: the template tree filtered by the
// platforms of the selected orders, the buttons of a template's print kind, the thermal buttons' hand-off
// to the electronic-waybill window (through an opener the test registers), and ordinary waybills and
// packing lists prepared once per group and written to PDF, the groups marked only after the pages went
// out. With a CUPS queue (VELMORA_TEST_PRINTER) the same prints go through the real spooler.
#include "data/db_test.h"

#include <QFile>

#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "data/templates/report_template_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/privacy/simple_complex_search.h"
#include "print_windows/dispatcher/print_dispatcher.h"
#include "printing_test_support.h"
#include "print_windows/dispatcher/waybill_print_handoff.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "server/global_api.h"
#include "taobao_sim_shop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <initializer_list>
#include <utility>

namespace {

QString PdfText(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    // The fonts map some ideographs to their compatibility forms (⽺ for 羊): compare the normal forms.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

class PrintDispatcherTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        QFile::remove(TIniApi::SetupFileName());
        TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
        TGlobalApi::SetAllRights(true);
        InstallDefaultReportTemplates();
        settings = std::make_unique<TLocalSettings>(TAppPaths::DataDir() + QStringLiteral("/config.settings"));
        settings->SetByPath(TPrintDispatcher::CaiNiaoTutorialSetting, TJson(QStringLiteral("https://help.example/cainiao")));
        TLocalSettings::SetCurrent(settings.get());
        SetWaybillPrintOpener([this](const TWaybillPrintHandoff &h) { handoffs << h.templateCode + u'/' + h.platformCode; });
        // The program's own SF window may be registered by a test before: these tests register their own.
        SetSfHotPrintOpener({});

        struct TTpl {
            const char *code, *name, *company, *exts;
        };
        for (const TTpl &t : {TTpl{"PuTongDan", "圆通普通面单", "YTO", ""}, {"CxYTO", "圆通菜鸟", "YTO", ""},
                              {"CnYTO", "圆通菜鸟旧版", "YTO", ""}, {"Pdd1YTO", "圆通拼多多", "YTO", ""},
                              {"DyYTO", "圆通抖音", "YTO", ""}, {"SfHotTwo", "顺丰热敏", "SF", ""},
                              {"KsYTO", "圆通快手", "YTO", R"({"Provider":"KuaiShou"})"},
                              {"JdwlYTO", "京东云面单", "YTO", R"({"Provider":"Jdwl"})"},
                              {"JopCodHot", "京东货到付款", "JD", ""}})
            TLogisticsCompanyApi::Insert(QStringLiteral("100"), QString::fromLatin1(t.company), QString::fromLatin1(t.company),
                                         QString::fromLatin1(t.company), QString::fromLatin1(t.code),
                                         QString::fromUtf8(t.name), 1, 1, QString(), QString::fromLatin1(t.exts), &Db());
        Row("top_shop", {{"top_shop_kind", "NoShop"}, {"top_seller_nick", QStringLiteral("线下店")},
                         {"top_shop_name", QStringLiteral("维摩拉线下店")}, {"top_seller_name", QStringLiteral("王发货")},
                         {"top_seller_mobile", "13900000000"}});
        const char *receivers[] = {"张三", "李四", "王五"};
        for (int g = 1; g <= 3; ++g) {
            const QString tid = QStringLiteral("T%1").arg(g);
            Row("top_trade", {{"top_xuhao", g}, {"top_tid", tid}, {"top_shop_kind", "NoShop"},
                              {"top_seller_nick", QStringLiteral("线下店")}, {"top_company_code", "YTO"},
                              {"top_company_name", QStringLiteral("圆通速递")}, {"top_out_sid", QStringLiteral("YT%1000").arg(g)},
                              {"top_plain_recv_name", QString::fromUtf8(receivers[g - 1])},
                              {"top_plain_recv_addr", QStringLiteral("文三路%1号").arg(g)}, {"top_plain_recv_mobile", "13812345678"},
                              {"top_receiver_state", QStringLiteral("浙江省")}, {"top_receiver_city", QStringLiteral("杭州市")},
                              {"top_status", "WAIT_SELLER_SEND_GOODS"}, {"top_lock_uid", "u1"}, {"top_xuanzhong", 1}});
            Row("top_order", {{"top_xuhao", g}, {"top_tid", tid}, {"top_title", QStringLiteral("羊毛袜%1号").arg(g)},
                              {"top_num", g}, {"top_price", 12}, {"top_shifu", 12 * g}});
        }
    }
    void TearDown() override
    {
        SetWaybillPrintOpener({});
        TLocalSettings::SetCurrent(nullptr);
        TableApiSession::SetUserIdSource({});
        ShippedDbTest::TearDown();
    }
    void Row(const char *table, TPrintingColumns columns) { InsertPrintingRow(Db(), table, columns); }
    void Exec(const QString &sql) { TAqApi(Db()).SetSql(sql).ExecSql(); }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    TPrintDispatcher::THost Host() { return {.Prompts = prompts, .Close = [this] { ++closed; }}; }
    QStringList Families(const TPrintDispatcher &d)
    {
        QStringList texts;
        for (const TPrintTemplateNode &group : d.Tree())
            for (const TPrintTemplateNode &node : group.Children)
                texts << group.Text + u'/' + node.Code;
        return texts;
    }

    // The selection printed as ordinary waybills to a PDF without a preview: the PDF's text, empty when the
    // print failed.
    QString PrintPaperWaybills()
    {
        QTemporaryDir out;
        TIniApi().WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintNotPreview"), true);
        TPrintDispatcher d(Host());
        d.Show();
        d.SelectTemplate(QStringLiteral("圆通普通面单"));
        d.SetPdfFile(out.filePath(QStringLiteral("waybills.pdf")));
        return d.Press(TPrintButton::PuTong) ? PdfText(out.filePath(QStringLiteral("waybills.pdf"))) : QString();
    }

    TRecordedPrompts prompts;
    QStringList handoffs;
    int closed = 0;
    std::unique_ptr<TLocalSettings> settings;
};

} // namespace

TEST_P(PrintDispatcherTest, TheTreeOffersTheTemplatesOfTheSelectedOrdersPlatforms)
{
    TPrintDispatcher d(Host());
    // Offline orders: every family, the orders' courier preselected in its own family's order.
    d.Show();
    EXPECT_FALSE(d.MixedPlatforms());
    EXPECT_EQ(d.GroupCount(), 3);
    EXPECT_EQ(d.TemplateNames().size(), 9);
    EXPECT_EQ(d.Tree().first().Text, QStringLiteral("菜鸟电子面单"));
    EXPECT_EQ(d.Tree().last().Text, QStringLiteral("普通电子面单"));

    // Taobao with offline orders: not mixed; only ordinary and new Cainiao templates.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Top' WHERE top_xuhao = 1"));
    d.RefreshTemplateTree();
    EXPECT_FALSE(d.MixedPlatforms());
    EXPECT_EQ(Families(d), (QStringList{QStringLiteral("菜鸟电子面单/CxYTO"), QStringLiteral("普通电子面单/PuTongDan"),
                                        QStringLiteral("普通电子面单/CnYTO")}));
    // Taobao orders of one courier: that courier's template of the Taobao family is preselected.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Top'"));
    d.RefreshTemplateTree();
    EXPECT_EQ(d.SelectedTemplate(), QStringLiteral("圆通菜鸟"));

    // Taobao and Pinduoduo: the mixed-platform page and no tree.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Pdd' WHERE top_xuhao = 2"));
    d.RefreshTemplateTree();
    EXPECT_TRUE(d.MixedPlatforms());
    EXPECT_TRUE(d.Tree().isEmpty());
    EXPECT_FALSE(d.ButtonState(TPrintButton::PuTong).Enabled);

    // Kuaishou orders: Kuaishou templates only; Douyin orders: SF and Douyin.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Ks'"));
    d.RefreshTemplateTree();
    EXPECT_EQ(Families(d), QStringList{QStringLiteral("快手电子面单/KsYTO")});
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Dou'"));
    d.RefreshTemplateTree();
    EXPECT_EQ(Families(d), (QStringList{QStringLiteral("抖音电子面单/DyYTO"), QStringLiteral("顺丰电子面单/SfHotTwo")}));
    // The Douyin template passes the shared button's check; the ordinary one's button stays off.
    EXPECT_TRUE(d.CheckSelectTemplateIsTrue(7, QStringLiteral("DyYTO")));
    EXPECT_FALSE(d.CheckSelectTemplateIsTrue(0, QStringLiteral("DyYTO")));
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("您选择的模板为抖音热敏单,请点击【打印抖音热敏单】按钮打印."));

    // Two couriers: nothing preselected from the orders; the last template used, when the tree has it.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'NoShop'"));
    Exec(QStringLiteral("UPDATE top_trade SET top_company_code = 'SF' WHERE top_xuhao = 3"));
    settings->SetByPath(TPrintDispatcher::LastTemplateSetting, TJson(QStringLiteral("顺丰热敏")));
    d.RefreshTemplateTree();
    EXPECT_EQ(d.SelectedTemplate(), QStringLiteral("顺丰热敏"));
}

TEST_P(PrintDispatcherTest, TheThermalButtonsHandTheTemplateToTheWaybillWindow)
{
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Top'"));
    TPrintDispatcher d(Host());
    d.Show();
    d.SelectTemplate(QStringLiteral("圆通菜鸟"));
    ASSERT_TRUE(d.ButtonState(TPrintButton::CaiNiao).Enabled);
    EXPECT_FALSE(d.ButtonState(TPrintButton::PuTong).Enabled);
    EXPECT_TRUE(d.Press(TPrintButton::CaiNiao));
    EXPECT_EQ(handoffs, QStringList{QStringLiteral("CxYTO/Top")});
    EXPECT_EQ(closed, 1);

    // An old Cainiao template prints nothing and opens the tutorial page of the settings.
    d.SelectTemplate(QStringLiteral("圆通菜鸟旧版"));
    EXPECT_FALSE(d.Press(TPrintButton::CaiNiao));
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("此模板不再支持，请下载菜鸟官方的模板，点击OK后会网页弹出相关教程！"));
    EXPECT_EQ(prompts.Opened, QStringList{QStringLiteral("https://help.example/cainiao")});

    // Douyin with the shared button; Pinduoduo refused when the buyer asked for another courier.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Dou'"));
    d.RefreshTemplateTree();
    d.SelectTemplate(QStringLiteral("圆通抖音"));
    EXPECT_TRUE(d.Press(TPrintButton::Douyin));
    EXPECT_EQ(handoffs.last(), QStringLiteral("DyYTO/Dou"));
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Pdd'"));
    Row("top_attrs", {{"src_table", "top_trade"}, {"type_id", 14}, {"src_key", "T1"}, {"val", "ZTO"}});
    d.RefreshTemplateTree();
    d.SelectTemplate(QStringLiteral("圆通拼多多"));
    EXPECT_FALSE(d.Press(TPrintButton::Pdd));
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("当前选择的快递与买家指定的快递不一致，请重新选择模板打印"));
    EXPECT_EQ(handoffs.size(), 2);

    // JD cloud waybills go to the same window; the JD Express window is not registered yet, nor the SF one.
    Exec(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'NoShop'"));
    d.RefreshTemplateTree();
    d.SelectTemplate(QStringLiteral("京东云面单"));
    EXPECT_TRUE(d.Press(TPrintButton::Jop));
    EXPECT_EQ(handoffs.last(), QStringLiteral("JdwlYTO/Jop"));
    d.SelectTemplate(QStringLiteral("京东货到付款"));
    EXPECT_FALSE(d.ButtonState(TPrintButton::Jop).Enabled);
    EXPECT_FALSE(d.ButtonState(TPrintButton::Jop).Hint.isEmpty());
    // With it registered, JD Express templates go to the JD Express window, and the print window closes.
    SetJopHotPrintOpener([this](const TWaybillPrintHandoff &h) { handoffs << QStringLiteral("JopHot:") + h.templateCode; });
    ASSERT_TRUE(d.ButtonState(TPrintButton::Jop).Enabled);
    const int closedBeforeJd = closed;
    EXPECT_TRUE(d.Press(TPrintButton::Jop));
    EXPECT_EQ(handoffs.last(), QStringLiteral("JopHot:JopCodHot"));
    EXPECT_EQ(closed, closedBeforeJd + 1);
    SetJopHotPrintOpener({});
    d.SelectTemplate(QStringLiteral("顺丰热敏"));
    EXPECT_FALSE(d.ButtonState(TPrintButton::KdHot).Enabled);
    EXPECT_FALSE(d.ButtonState(TPrintButton::KdHot).Hint.isEmpty());
    // With the SF window registered its templates go there, and the print window closes.
    SetSfHotPrintOpener([this](const TWaybillPrintHandoff &h) { handoffs << QStringLiteral("SF:") + h.templateCode; });
    ASSERT_TRUE(d.ButtonState(TPrintButton::KdHot).Enabled);
    const int closedBefore = closed;
    EXPECT_TRUE(d.Press(TPrintButton::KdHot));
    EXPECT_EQ(handoffs.last(), QStringLiteral("SF:SfHotTwo"));
    EXPECT_EQ(closed, closedBefore + 1);
    SetSfHotPrintOpener({});

    // Without the window registered the thermal buttons are off, with a hint.
    SetWaybillPrintOpener({});
    d.SelectTemplate(QStringLiteral("京东云面单"));
    EXPECT_FALSE(d.ButtonState(TPrintButton::Jop).Enabled);
    EXPECT_FALSE(d.ButtonState(TPrintButton::Jop).Hint.isEmpty());

    // No right, no print.
    TGlobalApi::SetRight(TRight::printLogistics, false);
    SetWaybillPrintOpener([this](const TWaybillPrintHandoff &h) { handoffs << h.templateCode; });
    EXPECT_FALSE(d.PrintJop());
    EXPECT_EQ(prompts.Said.takeLast(), QString::fromUtf8(NoRightMessage));
}

TEST_P(PrintDispatcherTest, WaybillsAndPackingListsGoToPdfAndTheGroupsAreMarkedAfterwards)
{
    QTemporaryDir out;
    TIniApi().WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintNotPreview"), true);
    TPrintDispatcher d(Host());
    d.Show();
    EXPECT_EQ(d.InvoiceTemplateNames(), QStringList{QStringLiteral("Default")});

    // A printer that is not there: nothing is marked and the seller is told why.
    d.SelectTemplate(QStringLiteral("圆通普通面单"));
    d.SetInvoiceTemplate(QStringLiteral("Default"));
    TIniApi().WriteString(QStringLiteral("PrintTopOrderInvoice"), QStringLiteral("PrinterName"), QStringLiteral("没有这台打印机"));
    EXPECT_FALSE(d.PrintInvoice());
    EXPECT_TRUE(d.LastError().contains(QStringLiteral("没有这台打印机")));
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_print_invoice_status = 1")), "0");

    d.SetPdfFile(out.filePath(QStringLiteral("invoice.pdf")));
    ASSERT_TRUE(d.PrintInvoice()) << prompts.Said.join(u'\n').toStdString();
    const QString invoice = PdfText(out.filePath(QStringLiteral("invoice.pdf")));
    for (const char *text : {"张三", "李四", "王五", "羊毛袜1号", "羊毛袜3号"})
        EXPECT_TRUE(invoice.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_print_invoice_status = 1")), "3");
    EXPECT_FALSE(Value(QStringLiteral("SELECT top_print_invoice_time FROM top_trade WHERE top_tid = 'T2'")).isEmpty());
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuanzhong = 1")), "3");

    d.SetPdfFile(out.filePath(QStringLiteral("waybills.pdf")));
    ASSERT_TRUE(d.Press(TPrintButton::PuTong)) << prompts.Said.join(u'\n').toStdString();
    const QString waybills = PdfText(out.filePath(QStringLiteral("waybills.pdf")));
    for (const char *text : {"张三", "李四", "王五", "文三路2号", "王发货"})
        EXPECT_TRUE(waybills.contains(QString::fromUtf8(text))) << text;
    for (const char *tid : {"T1", "T2", "T3"}) {
        const QString where = QStringLiteral(" FROM top_trade WHERE top_tid = '%1'").arg(QString::fromLatin1(tid));
        EXPECT_EQ(Value(QStringLiteral("SELECT top_print_logistics_status") + where), "1") << tid;
        EXPECT_EQ(Value(QStringLiteral("SELECT top_template_code") + where), "PuTongDan");
        EXPECT_EQ(Value(QStringLiteral("SELECT top_print_type") + where), "PuTongDan");
        EXPECT_FALSE(Value(QStringLiteral("SELECT top_print_logistics_time") + where).isEmpty());
    }
    // The print ends the selection; another press finds none.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuanzhong = 1")), "0");
    EXPECT_EQ(TIniApi().ReadString(QStringLiteral("CreateOutSid"), QStringLiteral("TheLastTemplateCode")), "PuTongDan");
}

// A Taobao order's receiver kept masked prints in full on a paper waybill, as on a thermal label.
TEST_P(PrintDispatcherTest, AMaskedReceiverPrintsInFullOnAPaperWaybill)
{
    AddSimTaobaoShop();
    const std::shared_ptr<void> removed(nullptr, [](void *) { RemoveSimTaobaoPlatform(); });
    const QString nick = QString::fromUtf8(SimTaobao::Nick);
    const TSimpleComplexSearch cipher(nick);
    Row("top_shop", {{"top_shop_kind", "Top"}, {"top_seller_nick", nick}, {"top_shop_name", QStringLiteral("维摩拉旗舰店")},
                     {"top_seller_name", QStringLiteral("王发货")}, {"top_seller_mobile", "13900000000"}});
    TAqApi(Db())
        .SetSql(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Top', top_seller_nick = :nick, top_plain_recv_name = '赵*', "
                               "top_plain_recv_mobile = '138****5678', top_receiver_name = :name, top_receiver_mobile = :mobile "
                               "WHERE top_tid = 'T1'"))
        .Bind(":nick", nick)
        .Bind(":name", cipher.EncryptText(QStringLiteral("赵六一")))
        .Bind(":mobile", cipher.EncryptText(QStringLiteral("13812345678")))
        .ExecSql();
    const QString waybills = PrintPaperWaybills();
    ASSERT_FALSE(waybills.isEmpty()) << prompts.Said.join(u'\n').toStdString();
    EXPECT_TRUE(waybills.contains(QStringLiteral("赵六一"))) << waybills.toStdString();
    EXPECT_FALSE(waybills.contains(QStringLiteral("赵*")));
    EXPECT_FALSE(waybills.contains(QStringLiteral("138****5678")));
    // Only the printed page saw it: the order keeps its masked receiver.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_plain_recv_name FROM top_trade WHERE top_tid = 'T1'")), QStringLiteral("赵*"));
}

// Two staff each ticked one order of a merged parcel: the parcel is the first one's to print, and the
// other's paper print leaves it out, tells so and lets go of the order it held.
TEST_P(PrintDispatcherTest, AParcelAnotherUserHoldsAnOrderOfIsNotPrintedOnPaperHere)
{
    Row("top_trade", {{"top_xuhao", 2}, {"top_tid", "T2B"}, {"top_shop_kind", "NoShop"}, {"top_seller_nick", QStringLiteral("线下店")},
                      {"top_company_code", "YTO"}, {"top_company_name", QStringLiteral("圆通速递")}, {"top_out_sid", "YT2000"},
                      {"top_plain_recv_name", QStringLiteral("李四")}, {"top_plain_recv_addr", QStringLiteral("文三路2号")},
                      {"top_receiver_state", QStringLiteral("浙江省")}, {"top_receiver_city", QStringLiteral("杭州市")},
                      {"top_status", "WAIT_SELLER_SEND_GOODS"}, {"top_lock_uid", "u2"}, {"top_xuanzhong", 1}});
    const QString waybills = PrintPaperWaybills();
    ASSERT_FALSE(waybills.isEmpty()) << prompts.Said.join(u'\n').toStdString();
    EXPECT_TRUE(prompts.Said.contains(QStringLiteral("序号 2 的订单正由其他用户打印，本次不打印"))) << prompts.Said.join(u'\n').toStdString();
    EXPECT_TRUE(waybills.contains(QStringLiteral("张三")));
    EXPECT_TRUE(waybills.contains(QStringLiteral("王五")));
    EXPECT_FALSE(waybills.contains(QStringLiteral("李四")));
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_print_logistics_status = 1")), "2");
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuhao = 2 AND top_print_logistics_status = 1")), "0");
    // The other user still holds the order they ticked; this user holds none of the parcel.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_lock_uid FROM top_trade WHERE top_tid = 'T2B'")), "u2");
    EXPECT_EQ(Value(QStringLiteral("SELECT top_lock_uid FROM top_trade WHERE top_tid = 'T2'")), "");
}

TEST_P(PrintDispatcherTest, ThePackingListTemplatesOfTheTableNameTheirFiles)
{
    QTemporaryDir out;
    TInvoiceTemplateApi(&Db()).Insert(QStringLiteral("Default"), QStringLiteral("我的发货单"));
    TInvoiceTemplateApi(&Db()).Insert(QStringLiteral("Missing"), QStringLiteral("没有文件的发货单"));
    TPrintDispatcher d(Host());
    d.Show();
    EXPECT_EQ(d.InvoiceTemplateNames(), (QStringList{QStringLiteral("我的发货单"), QStringLiteral("没有文件的发货单")}));
    EXPECT_EQ(TInvoiceTemplateApi(&Db()).GetInvoiceCodeByName(QStringLiteral("我的发货单")), "Default");
    d.SetPdfFile(out.filePath(QStringLiteral("invoice.pdf")));
    d.SetInvoiceTemplate(QStringLiteral("没有文件的发货单"));
    EXPECT_FALSE(d.PrintInvoice());
    EXPECT_TRUE(d.LastError().contains(QStringLiteral("Missing.fr3")));
    d.SetInvoiceTemplate(QStringLiteral("我的发货单"));
    EXPECT_TRUE(d.PrintInvoice());
    EXPECT_TRUE(PdfText(out.filePath(QStringLiteral("invoice.pdf"))).contains(QStringLiteral("羊毛袜2号")));
    // Without the right nothing is printed.
    TGlobalApi::SetRight(TRight::printInvoice, false);
    EXPECT_FALSE(d.PrintInvoice());
    EXPECT_EQ(prompts.Said.takeLast(), QString::fromUtf8(NoRightMessage));
}

TEST_P(PrintDispatcherTest, OnTheCupsQueueThePagesReachTheSpooler)
{
    const QString printer = qEnvironmentVariable("VELMORA_TEST_PRINTER");
    const QString folder = qEnvironmentVariable("VELMORA_TEST_PRINT_OUT");
    const QString spool = qEnvironmentVariable("VELMORA_TEST_PRINT_SPOOL");
    if (printer.isEmpty() || folder.isEmpty() || spool.isEmpty())
        GTEST_SKIP() << "no CUPS queue configured (VELMORA_TEST_PRINTER, VELMORA_TEST_PRINT_OUT, VELMORA_TEST_PRINT_SPOOL; "
                        "scripts/test starts one as root)";
    const auto files = [](const QString &dir, const QString &pattern) {
        return QDir(dir).entryList({pattern}, QDir::Files);
    };
    const QStringList outBefore = files(folder, QStringLiteral("*.pdf"));
    const QStringList jobsBefore = files(spool, QStringLiteral("d*"));
    TIniApi().WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintNotPreview"), true);
    TPrintDispatcher d(Host());
    d.Show();
    ASSERT_TRUE(d.Printers().contains(printer));
    d.SetWaybillPrinter(printer);
    d.SelectTemplate(QStringLiteral("圆通普通面单"));
    ASSERT_TRUE(d.Press(TPrintButton::PuTong)) << d.LastError().toStdString();
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_print_logistics_status = 1")), "3");

    // The spooler holds the job as sent; cups-pdf writes its file a moment later.
    QString job, written;
    const QDeadlineTimer deadline(60000);
    while ((job.isEmpty() || written.isEmpty()) && !deadline.hasExpired()) {
        for (const QString &name : files(spool, QStringLiteral("d*")))
            if (!jobsBefore.contains(name) && PdfText(QDir(spool).filePath(name)).contains(QStringLiteral("王五")))
                job = QDir(spool).filePath(name);
        for (const QString &name : files(folder, QStringLiteral("*.pdf")))
            if (!outBefore.contains(name) && QFileInfo(QDir(folder).filePath(name)).size() > 0)
                written = QDir(folder).filePath(name);
        if (job.isEmpty() || written.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(job.isEmpty());
    ASSERT_FALSE(written.isEmpty());
    const QString text = PdfText(job);
    for (const char *receiver : {"张三", "李四", "王五"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(receiver))) << receiver;
}

VELMORA_DB_TEST_SUITE(PrintDispatcherTest);
