// The settings centre's template lists on both backends against vendor-sim: the courier templates
// reordered and deleted (with their files and, only with a courier's last template, its coverage), the
// report-template pages' import numbering and deletion, the template library read page by page and a
// template downloaded from the store's mirror when the primary fails, foreign content and unfit codes
// refused, a download under a name already listed taking the name's row over.
#include "gateway_sim.h"
#include "sim_test.h"

#include "server/vlm_helper.h"
#include "setup_prompts.h"

#include "data/couriers/logistics_company_api.h"
#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "print_engine/templates/template_store.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "server/global_api.h"
#include "settings/report_template_list.h"
#include "settings/template_design.h"
#include "settings/waybill_template_list.h"
#include "data/trades/trade_api.h"
#include "report/report_engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The built-in invoice template, used wherever a test needs content the store recognises as its
// own format. The purchase, sales and waybill tests use the same bytes, as the format is what
// counts there.
QByteArray OwnTemplate()
{
    return DefaultReportTemplate(QStringLiteral("TopOrderInvoice/Default.fr3"));
}

// Creates missing folders on the way, which the tests rely on because SetUp removes the whole
// template folder. The return type has to stay void: a failed ASSERT leaves the function with a
// plain return.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Database, gateway, login and template folder are prepared anew for each test. The gateway plays
// both the server that lists the library and the two mirrors that hold the files.
class TemplateListsTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base class only leaves the base SetUp. Without this check the code would
        // go on as if the database were there.
        if (IsSkipped())
            return;
        port = StartGateway(sim);
        ASSERT_NE(port, 0);
        TVlmHelper::GetCurrent().SetSession(session);
        ASSERT_TRUE(session->Relogin());
        // One test takes the template right away again. Granting the rights here for each test
        // keeps that from reaching the next one.
        TGlobalApi::SetAllRights(true);
        // The template folder belongs to the application and not to dir, so files from an earlier
        // test would still be there.
        QDir(TAppPaths::TemplateDir()).removeRecursively();
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        // Two addresses on the same gateway, told apart by the prefixes a and b. Their order
        // counts: a is tried first as the primary, b after it, and a test chooses which one has a
        // file by the prefix under which it stores it.
        TJson mirrors = TJson::Array();
        mirrors.Add(QStringLiteral("http://127.0.0.1:%1/a/").arg(port));
        mirrors.Add(QStringLiteral("http://127.0.0.1:%1/b/").arg(port));
        settings->SetByPath(QStringLiteral("Template.Store.Mirrors"), mirrors);
        TLocalSettings::SetCurrent(settings.get());
    }
    void TearDown() override
    {
        // The current settings are a plain pointer to an object this fixture owns, so it is
        // withdrawn before that object is destroyed.
        TLocalSettings::SetCurrent(nullptr);
        // The port is still 0 when SetUp skipped, and then no gateway was started that could be
        // stopped.
        if (port)
            StopGateway(sim);
        ShippedDbTest::TearDown();
    }

    // Adds one courier template, using the same text for code and name of both the courier and the
    // template. Precedence gives its place in the list. Rows that need provider data are inserted
    // directly by the tests.
    void Courier(const char *template_, const char *company, int precedence)
    {
        TLogisticsCompanyApi::Insert(QStringLiteral("1"), QString::fromLatin1(company), QString::fromLatin1(company), QString(),
                                     QString::fromLatin1(template_), QString::fromLatin1(template_), 1, precedence, QString(),
                                     QString(), &Db());
    }
    // Reads the first field of the first row, so the statement has to return one, as a COUNT does.
    int Count(const QString &sql)
    {
        TAqApi q(Db());
        q.SetSql(sql).Open();
        return q.Data().Field(0).AsInteger();
    }
    // Fills the simulated server's list for one method with numbered entries: 模板1 with code Fh1,
    // 模板2 with code Fh2 and so on.
    void Library(const char *method, int entries)
    {
        sim.WithState([&](TSimState &state) {
            TJson list = TJson::Array();
            for (int i = 1; i <= entries; ++i) {
                TJson entry = TJson::Object();
                entry.Add("name", QStringLiteral("模板%1").arg(i));
                entry.Add("code", QStringLiteral("Fh%1").arg(i));
                list.Add(entry);
            }
            state.data.ForcePath("templateLibrary").Set(QString::fromLatin1(method), list);
        });
    }

    TVendorSim sim;
    std::shared_ptr<TTestSession> session = std::make_shared<TTestSession>();
    quint16 port = 0;
    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    TRecordedSetupPrompts prompts;
};

// From ZTO, YTO, SF the two moves down give YTO, SF, ZTO. The current row follows the template
// from 0 to 2, which is why repeated moves carry the same one along, and moves past either end
// change nothing.
TEST_P(TemplateListsTest, MovesAWaybillTemplateAndKeepsTheCursorOnIt)
{
    Courier("T_ZTO", "ZTO", 1);
    Courier("T_YTO", "YTO", 2);
    Courier("T_SF", "SF", 3);
    TWaybillTemplateListController list(prompts, &Db());
    list.Reload();
    ASSERT_EQ(list.Rows().size(), 3);
    list.SetCurrent(0);
    list.MoveUp();  // the first row stays
    EXPECT_EQ(list.Rows()[0].TemplateCode, "T_ZTO");
    list.MoveDown();
    list.MoveDown();
    EXPECT_EQ(list.Rows()[2].TemplateCode, "T_ZTO");
    EXPECT_EQ(list.Current(), 2);
    list.MoveDown();  // the last row stays
    EXPECT_EQ(list.Rows()[2].TemplateCode, "T_ZTO");
    EXPECT_EQ(list.Rows()[0].TemplateCode, "T_YTO");
    // Read through a new object from the database, which shows that the new order was stored and
    // not only changed in the list.
    EXPECT_EQ(TLogisticsCompanyApi(&Db()).GetCompanyCodeListStr().split(u',').first(), "YTO");
}

// ZTO has two templates and YTO one, each courier with one coverage row. Deleting PuTongDan must
// leave the ZTO coverage because ZtoTwo still needs it; deleting ZtoTwo then removes it.
TEST_P(TemplateListsTest, DeletingATemplateKeepsTheCoverageItsCourierStillUses)
{
    Courier("PuTongDan", "ZTO", 1);
    Courier("ZtoTwo", "ZTO", 2);
    // Inserted directly because this row needs the provider text, which the Courier helper leaves
    // empty.
    TLogisticsCompanyApi::Insert(QStringLiteral("3"), QStringLiteral("YTO"), QStringLiteral("YTO"), QString(),
                                 QStringLiteral("CaiNiaoNewHot_YTO"), QStringLiteral("YTO"), 1, 3, QString(),
                                 QStringLiteral(R"({"Provider":"CaiNiao"})"), &Db());
    Exec(QStringLiteral("INSERT INTO top_logistics_partner (top_company_code,top_company_name,top_target_id,top_xuanzhong) "
                        "VALUES ('ZTO','ZTO','330106',0)"));
    Exec(QStringLiteral("INSERT INTO top_logistics_partner (top_company_code,top_company_name,top_target_id,top_xuanzhong) "
                        "VALUES ('YTO','YTO','330106',0)"));
    const QString folder = QDir(TAppPaths::TemplateDir()).filePath(QLatin1String(WaybillTemplateFolder));
    WriteFile(folder + QStringLiteral("/PuTongDan.fr3"), OwnTemplate());
    WriteFile(folder + QStringLiteral("/PuTongDan.custom.xml"), "<a/>");
    // Both custom files exist for the one template. A deletion takes the xml if there is one and
    // leaves the json, as the checks below show.
    WriteFile(folder + QStringLiteral("/PuTongDan.custom.json"), "{}");
    TIniApi ini(dir.filePath(QStringLiteral("setup.ini")));
    // A printer stored in a section named after the template code. Deleting that template must
    // remove the section too.
    ini.WriteString(QStringLiteral("CaiNiaoNewHot_YTO"), QStringLiteral("Printer"), QStringLiteral("P1"));

    TWaybillTemplateListController list(prompts, &Db(), &ini);
    list.Reload();
    // Looked up by code before each deletion, as the row numbers shift when a row goes.
    list.SetCurrent(list.Locate(QStringLiteral("PuTongDan")));
    // No answer is prepared, so the confirmation gets No and the three rows stay.
    EXPECT_FALSE(list.Delete());  // No
    EXPECT_EQ(list.Rows().size(), 3);
    prompts.answers = {true};
    ASSERT_TRUE(list.Delete());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/PuTongDan.fr3")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/PuTongDan.custom.xml")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/PuTongDan.custom.json")));  // the xml came first
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), 1);

    list.SetCurrent(list.Locate(QStringLiteral("ZtoTwo")));
    prompts.answers = {true};
    ASSERT_TRUE(list.Delete());  // the courier's last template: its coverage goes too, files or not
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'ZTO'")), 0);

    list.SetCurrent(list.Locate(QStringLiteral("CaiNiaoNewHot_YTO")));
    prompts.answers = {true};
    ASSERT_TRUE(list.Delete());
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("CaiNiaoNewHot_YTO")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_company")), 0);

    TGlobalApi::SetRight(TRight::templateEdt, false);
    // A row is added back so that the refusal is due to the missing right and not to an empty
    // list. The message checked below tells it from a No at the confirmation, which returns false
    // as well.
    Courier("PuTongDan", "ZTO", 1);
    list.Reload();
    EXPECT_FALSE(list.Delete());
    EXPECT_EQ(prompts.informed.last(), QString::fromUtf8(NoRightMessage));
}

// The order group decides whether an ordinary waybill can be designed: 0 stands for no current
// order and ends in a message, 7 is passed on to the designer.
TEST_P(TemplateListsTest, EditingAnOrdinaryWaybillNeedsACurrentOrder)
{
    Courier("PuTongDan", "ZTO", 1);
    TWaybillTemplateListController list(prompts, &Db());
    QStringList designed;
    TWaybillTemplateListController::TOpeners openers;
    qint64 group = 0;
    // Reads the local variable at each call, so setting group to 7 later changes the answer
    // without setting the openers again.
    openers.CurrentGroup = [&] { return group; };
    openers.Designer = [&](const QString &file, const QString &company, const QString &code, qint64 g) {
        designed << QFileInfo(file).fileName() + u'|' + company + u'|' + code + u'|' + QString::number(g);
    };
    list.SetOpeners(openers);
    list.Reload();
    EXPECT_FALSE(list.Edit());
    EXPECT_EQ(prompts.informed.last(), TWaybillTemplateListController::NoOrderText);
    group = 7;
    EXPECT_TRUE(list.Edit());
    // The designer gets the template's file, the courier, the template code and the group, in this
    // order.
    EXPECT_EQ(designed, QStringList{QStringLiteral("PuTongDan.fr3|ZTO|PuTongDan|7")});
}

// Import picks the next free number, copies the file under that code and adds a row named after
// the picked file. Content in another format is refused before a row is made.
TEST_P(TemplateListsTest, ImportNumbersDaoRuCodesAndRefusesForeignTemplates)
{
    TInvoiceTemplateApi invoices(&Db());
    invoices.Insert(QStringLiteral("DaoRu9"), QStringLiteral("九"));
    invoices.Insert(QStringLiteral("DaoRu10"), QStringLiteral("十"));
    invoices.Insert(QStringLiteral("XDaoRu99"), QStringLiteral("别人的"));
    TReportTemplateListController page(TReportTemplatePage::Invoice(), prompts, &Db());
    // The numbers are compared as numbers: as text, DaoRu9 would come after DaoRu10 and the next
    // code would be DaoRu10 again. XDaoRu99 does not count because it does not begin with DaoRu.
    EXPECT_EQ(page.NextImportCode(), "DaoRu11");

    const QString picked = dir.filePath(QStringLiteral("我的发货单.fr3"));
    WriteFile(picked, OwnTemplate());
    // An empty name, as from a file dialog without a choice, fails with the plain message.
    EXPECT_FALSE(page.Import(QString()));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("导入失败"));
    ASSERT_TRUE(page.Import(picked));
    ASSERT_TRUE(page.Import(picked));  // twice: two rows of the same name, two codes
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("导入成功"));
    // Two rows now have this name, with the codes DaoRu11 and DaoRu12; the lookup by name gives
    // the first.
    EXPECT_EQ(invoices.CodeByName(QStringLiteral("我的发货单")), "DaoRu11");
    EXPECT_TRUE(QFile::exists(ReportTemplateFile(QLatin1String(InvoiceTemplateFolder), QStringLiteral("DaoRu12"))));

    const QString foreign = dir.filePath(QStringLiteral("别家.fr3"));
    // Well-formed XML with a report as its root, yet not in this program's own format, so being
    // readable is not enough to be accepted.
    WriteFile(foreign, "<?xml version=\"1.0\"?><TfrxReport Version=\"6\"><TfrxReportPage/></TfrxReport>");
    EXPECT_FALSE(page.Import(foreign));
    EXPECT_TRUE(prompts.informed.last().startsWith(QStringLiteral("导入失败：")));
    EXPECT_FALSE(invoices.CheckExistByName(QStringLiteral("别家")));

    TReportTemplateListController purchases(TReportTemplatePage::Purchase(), prompts, &Db());
    // Purchase templates are numbered on their own. The invoice codes up to DaoRu12 do not count
    // here, so the first is DaoRu1.
    EXPECT_EQ(purchases.NextImportCode(), "DaoRu1");
}

// Row and file go together. Reload makes the only row current, so nothing has to be selected
// before Delete.
TEST_P(TemplateListsTest, DeletingASalesTemplateRemovesItsFile)
{
    TSaleTemplateApi(&Db()).Insert(QStringLiteral("Default"), QStringLiteral("销售统计"));
    const QString file = ReportTemplateFile(QLatin1String(SaleCountTemplateFolder), QStringLiteral("Default"));
    WriteFile(file, OwnTemplate());
    TReportTemplateListController page(TReportTemplatePage::Sale(), prompts, &Db());
    page.Reload();
    prompts.answers = {true};
    ASSERT_TRUE(page.Delete());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(page.Rows().isEmpty());
}

TEST_P(TemplateListsTest, TheLibraryIsReadInPagesOfAHundred)
{
    Library("InvoiceTemplateGet", 230);
    TServerTemplateController library(TReportTemplatePage::Invoice(), prompts, &Db());
    QList<int> shown;
    // The callback gets the whole list so far after each page and not just the new entries: 100,
    // then 200, then 230.
    library.List([&](const QList<TServerTemplateEntry> &entries) { shown << int(entries.size()); });
    EXPECT_EQ(shown, (QList<int>{100, 200, 230}));
    ASSERT_EQ(library.Entries().size(), 230);
    // Numbers start at 1 and run on across the pages.
    EXPECT_EQ(library.Entries().last().Number, 230);
    EXPECT_EQ(library.Entries().last().Code, "Fh230");
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("InvoiceTemplateGet")).size(), 3);

    // An exact multiple of the page size. The second page is full, so a third request is needed to
    // learn that the list has ended.
    Library("SaleTemplateGet", 200);
    TServerTemplateController sales(TReportTemplatePage::Sale(), prompts, &Db());
    sales.List();
    EXPECT_EQ(sales.Entries().size(), 200);
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("SaleTemplateGet")).size(), 3);  // the third page is empty
}

// Four entries are offered and three are listed, so the row numbers used below are 0 for Fh1, 1
// for Fh2 and 2 for Fh3. Each stands for one outcome: served by the second address, refused for
// its content, and taking over an existing name.
TEST_P(TemplateListsTest, DownloadsFromTheMirrorAndRefusesWhatIsNotOurs)
{
    sim.WithState([](TSimState &state) {
        TJson list = TJson::Array();
        for (const char *code : {"Fh1", "../../evil", "Fh2", "Fh3"}) {
            TJson entry = TJson::Object();
            // Fh3 is the exception and is named 模板1, the name given to an existing row further
            // down; the others are named after their code.
            entry.Add("name", QString::fromLatin1(code) == QLatin1String("Fh3") ? QStringLiteral("模板1") : QStringLiteral("模板") + QString::fromLatin1(code));
            entry.Add("code", QString::fromLatin1(code));
            list.Add(entry);
        }
        state.data.ForcePath("templateLibrary").Set("PurchaseTemplateGet", list);
        // Stored under b only, so the first address has nothing for Fh1 and the download must go
        // on to the next.
        state.files.insert(QStringLiteral("b/template/purchase/Fh1.fr3"), OwnTemplate());
        state.files.insert(QStringLiteral("a/template/purchase/Fh2.fr3"), "<TfrxReport/>");
        state.files.insert(QStringLiteral("a/template/purchase/Fh3.fr3"), OwnTemplate());
    });
    TServerTemplateController library(TReportTemplatePage::Purchase(), prompts, &Db());
    library.List();
    ASSERT_EQ(library.Entries().size(), 3);  // the code that would leave the folder is not listed
    TPurchaseTemplateApi purchases(&Db());

    ASSERT_TRUE(library.Download(0));  // 404 on the primary, the mirror answers
    EXPECT_EQ(prompts.informed.last(), TServerTemplateController::Downloaded);
    EXPECT_EQ(purchases.CodeByName(QStringLiteral("模板Fh1")), "Fh1");
    const QString fh1 = ReportTemplateFile(QLatin1String(PurchaseTemplateFolder), QStringLiteral("Fh1"));
    EXPECT_TRUE(QFile::exists(fh1));

    EXPECT_FALSE(library.Download(1));  // not our format: no file, no row
    EXPECT_TRUE(prompts.informed.last().contains(QStringLiteral("不是本系统的报表模板格式")));
    EXPECT_FALSE(QFile::exists(ReportTemplateFile(QLatin1String(PurchaseTemplateFolder), QStringLiteral("Fh2"))));
    EXPECT_FALSE(purchases.CheckExistByName(QStringLiteral("模板Fh2")));

    // "模板1" again under another code: the row takes the new code, the old file no row names goes.
    purchases.Insert(QStringLiteral("Old1"), QStringLiteral("模板1"));
    const QString old = ReportTemplateFile(QLatin1String(PurchaseTemplateFolder), QStringLiteral("Old1"));
    WriteFile(old, OwnTemplate());
    ASSERT_TRUE(library.Download(2));
    EXPECT_EQ(purchases.CodeByName(QStringLiteral("模板1")), "Fh3");
    // Two rows, 模板Fh1 and 模板1: the download changed the existing row and did not add a third.
    EXPECT_EQ(purchases.Rows().size(), 2);
    EXPECT_FALSE(QFile::exists(old));

    // With the files gone neither address can serve Fh1. The copy downloaded earlier does not hide
    // this: Download reports a failure with the code and the HTTP status.
    sim.WithState([](TSimState &state) { state.files.clear(); });
    EXPECT_FALSE(library.Download(0));  // both addresses fail: the last failure is told
    EXPECT_TRUE(prompts.informed.last().startsWith(QStringLiteral("下载模板 Fh1 失败：HTTP 404")));
}

// PrepareTemplateDesign loads a template into an engine and fills it with data of the requested
// kind. Order 5 serves the invoice and the waybills; sales and purchase designs take their own
// data sets and pass 0.
TEST_P(TemplateListsTest, DesigningATemplateOpensItWithThePreviewDataOfItsKind)
{
    // SetUp emptied the template folder, so the shipped templates are put back before they are
    // opened.
    InstallDefaultReportTemplates();
    Exec(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name) VALUES ('NoShop','线下店','门店')"));
    TTradeRecord row;
    row.Tid = row.SourceTid = QStringLiteral("D1");
    // The number that ties things together: the goods row below has it as top_xuhao, and the
    // invoice and waybill designs ask for the order by it.
    row.XuHao = 5;
    row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    row.ShopKind = QStringLiteral("NoShop");
    row.SellerNick = QStringLiteral("线下店");
    row.OutSid = QStringLiteral("JD0001");
    const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("赵六"), "13900000001", "", QStringLiteral("文一路"));
    TTradeApi(&Db()).Insert(row, r, r, r);
    Exec(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_price) VALUES (5,'D1','手套',3,9)"));
    TLogisticsCompanyApi::Insert(QStringLiteral("1"), QStringLiteral("JD"), QStringLiteral("京东"), QString(), QStringLiteral("JdRemin"),
                                 QStringLiteral("京东"), 1, 1, QString(), QStringLiteral(R"({"Provider":"JingDong"})"), &Db());
    Courier("PuTongDan", "ZTO", 2);

    TReportEngine invoice;
    const auto data = PrepareTemplateDesign(
        invoice, {TTemplateDesignKind::Invoice, ReportTemplateFile(QLatin1String(InvoiceTemplateFolder), QStringLiteral("Default")), {}, {}, 5});
    EXPECT_EQ(invoice.PreparedPageCount(), 1);
    EXPECT_EQ(invoice.Variable(QStringLiteral("xuhao")), "5");

    TReportEngine jd;
    // The file is the ordinary waybill's, while courier and code are those of JD. The JD values
    // checked below therefore come from the courier and not from the template that was opened.
    const auto jdData = PrepareTemplateDesign(
        jd, {TTemplateDesignKind::Waybill, ReportTemplateFile(QLatin1String(WaybillTemplateFolder), QStringLiteral("PuTongDan")),
             QStringLiteral("JD"), QStringLiteral("JdRemin"), 5});
    EXPECT_EQ(jd.Variable(QStringLiteral("产品类型")), QStringLiteral("'在线支付'"));
    // Waybill texts are set as quoted expressions, so the quantity 3 of the goods row appears with
    // apostrophes around it; the invoice's number above has none.
    EXPECT_EQ(jd.Variable(QStringLiteral("总数量")), "'3'");
    EXPECT_EQ(jd.Variable(QStringLiteral("JopCodHao")), "'JD0001-1-1-'");
    TReportEngine plain;
    const auto plainData = PrepareTemplateDesign(
        plain, {TTemplateDesignKind::Waybill, ReportTemplateFile(QLatin1String(WaybillTemplateFolder), QStringLiteral("PuTongDan")),
                QStringLiteral("ZTO"), QStringLiteral("PuTongDan"), 5});
    // For an ordinary courier the product type is still set, but as an empty quoted text, so a
    // template that uses the variable finds it.
    EXPECT_EQ(plain.Variable(QStringLiteral("产品类型")), "''");
    EXPECT_EQ(plain.PreparedPageCount(), 1);

    TReportEngine sales;
    const auto salesData = PrepareTemplateDesign(
        sales, {TTemplateDesignKind::Sale, ReportTemplateFile(QLatin1String(SaleCountTemplateFolder), QStringLiteral("Default")), {}, {}, 0});
    ASSERT_TRUE(sales.DataSet(QStringLiteral("销售统计")));
    EXPECT_GE(sales.PreparedPageCount(), 1);
    TReportEngine purchases;
    const auto purchaseData = PrepareTemplateDesign(
        purchases, {TTemplateDesignKind::Purchase, ReportTemplateFile(QLatin1String(PurchaseTemplateFolder), QStringLiteral("Default")), {}, {}, 0});
    EXPECT_TRUE(purchases.DataSet(QStringLiteral("拿货单")));
}

// A code becomes part of a file name, so anything that could lead out of the folder or hide the
// file is refused: separators, a colon, a leading dot, two dots in a row, blanks and an empty
// code. Single dots and hyphens inside a code are fine.
TEST(TemplateStoreTest, OnlyPlainCodesNameFiles)
{
    for (const char *bad : {"", "..", "../x", "a/b", "a\\b", ".hidden", "a..b", "c:x", "a b"})
        EXPECT_FALSE(IsTemplateCode(QString::fromLatin1(bad))) << bad;
    for (const char *good : {"PuTongDan", "DaoRu12", "CaiNiaoNewHot_YTO", "jd-1.2"})
        EXPECT_TRUE(IsTemplateCode(QString::fromLatin1(good))) << good;
    EXPECT_TRUE(IsTemplateCode(QStringLiteral("发货单")));
    // Building the path checks the code again and throws, so a caller that did not ask
    // IsTemplateCode first still gets no path outside the folder.
    EXPECT_THROW(TemplateFilePath(QStringLiteral("SaleCount"), QStringLiteral("../../setup")), EShopException);
}

// Supplies the parameters for the TEST_P cases above, which have nothing to run with until the
// suite is instantiated. The plain TEST before it needs none.
VELMORA_DB_TEST_SUITE(TemplateListsTest);

} // namespace
