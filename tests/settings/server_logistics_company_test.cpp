// The vendor's courier template library "快递单模板库" against vendor-sim on both backends: 250 entries read in
// pages of 100 until an empty fourth page, the old JD templates hidden, the keyword found in any case of its
// letters, a JD template downloaded with its twin from the store's mirror (the primary unreachable) into
// the template folder and two disabled rows, a name already listed updated in place, foreign content and
// codes that would leave the folder refused, and a gateway error told; the settings centre's fetch of a
// missing template.
#include "gateway_sim.h"
#include "sim_test.h"

#include "data/couriers/logistics_company_api.h"
#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/session/progress_view.h"
#include "print_engine/templates/server_logistics_company.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Builds one library entry in the gateway's member names. The short name is the first two
// characters of cpName, so "京东快递" gives "京东", which the tests later expect in the list and in the
// database. createMethod stays 7 unless a test needs to tell an entry apart by it.
TJson Entry(const QString &code, const QString &name, const QString &cpCode, const QString &cpName, int createMethod = 7)
{
    TJson entry = TJson::Object();
    entry.Add("code", code);
    entry.Add("name", name);
    entry.Add("cpCode", cpCode);
    entry.Add("cpName", cpName);
    entry.Add("cpShortName", cpName.left(2));
    entry.Add("regex", "");
    entry.Add("createMethod", createMethod);
    // The library sends the extension object as its JSON text.
    entry.Add("exts", QStringLiteral(R"({"Provider":"","Page":{"Width":100,"Height":180},"code":"%1"})").arg(code));
    return entry;
}

// Encodes a real picture in memory, because the download decodes what it gets and refuses bytes
// that are no image, as the T6 case shows.
QByteArray Png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fixture that serves both the library listing and the template files from one simulated gateway.
// Each test builds its own controller on the shared prompts, so whatever the controller tells the
// user ends up in told.
class ServerLogisticsCompanyTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // Leaving here keeps port at 0, which tells TearDown that no gateway was started.
        if (IsSkipped())
            return;
        // The gateway has to run before the mirror list is written, since the second mirror's
        // address contains its port.
        port = StartGateway(sim);
        ASSERT_NE(port, 0);
        TVlmHelper::GetCurrent().SetSession(session);
        ASSERT_TRUE(session->Relogin());
        TGlobalApi::SetAllRights(true);
        // Files left by an earlier test would make the checks for existing or absent templates
        // meaningless.
        QDir(TAppPaths::TemplateDir()).removeRecursively();
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        // The vendor's template host cannot be reached; its mirror answers.
        TJson mirrors = TJson::Array();
        mirrors.Add(QStringLiteral("http://127.0.0.1:1/"));
        // The /b/ prefix matches the keys of state.files below: code ZTO1 is served as
        // b/template/logistics/ZTO1.fr3.
        mirrors.Add(QStringLiteral("http://127.0.0.1:%1/b/").arg(port));
        settings->SetByPath(QStringLiteral("Template.Store.Mirrors"), mirrors);
        // The current settings are a plain pointer to an object this fixture owns, so TearDown
        // must clear it before the member is destroyed.
        TLocalSettings::SetCurrent(settings.get());
        prompts.Inform = [this](const QString &text) { told << text; };
        // 250 entries: JD templates old and official, the JD twins, one ZTO template and ordinary ones.
        sim.WithState([](TSimState &state) {
            TJson list = TJson::Array();
            list.Add(Entry(QStringLiteral("Jd1"), QStringLiteral("京东快递"), QStringLiteral("JD"), QStringLiteral("京东快递")));
            list.Add(Entry(QStringLiteral("Jd2"), QStringLiteral("京东快递【京东官方】"), QStringLiteral("JD"), QStringLiteral("京东快递")));
            list.Add(Entry(QStringLiteral("JopPayHot1"), QStringLiteral("京东在线支付【京东官方】"), QStringLiteral("JopPayHot"),
                           QStringLiteral("京东在线支付"), 3));
            list.Add(Entry(QStringLiteral("ZTO1"), QStringLiteral("中通一联单"), QStringLiteral("ZTO"), QStringLiteral("中通快递")));
            // 4 entries before the loop, 245 in it (5 to 249) and 1 after it make 250. JopPayHot1
            // thus comes on page one and its twin JopCodHot1 as the last entry of page three.
            for (int i = 5; i <= 249; ++i)
                list.Add(Entry(QStringLiteral("T%1").arg(i), QStringLiteral("模板%1").arg(i), QStringLiteral("YTO"), QStringLiteral("圆通速递")));
            list.Add(Entry(QStringLiteral("JopCodHot1"), QStringLiteral("京东货到付款【京东官方】"), QStringLiteral("JopCodHot"),
                           QStringLiteral("京东货到付款"), 4));
            state.data.Set("waybillTemplates", list);
            // One shipped report serves all three codes; the tests look at whether the files
            // arrive, not at their layout.
            const QByteArray report = DefaultReportTemplate(QStringLiteral("TopLogisticsCompany/JopPayHot.fr3"));
            for (const char *code : {"JopPayHot1", "JopCodHot1", "ZTO1"}) {
                state.files.insert(QStringLiteral("b/template/logistics/%1.fr3").arg(QString::fromLatin1(code)), report);
                state.files.insert(QStringLiteral("b/template/logistics/%1.png").arg(QString::fromLatin1(code)), Png());
            }
            // Another program's report, and a picture that is none.
            state.files.insert(QStringLiteral("b/template/logistics/T5.fr3"), "<?xml version=\"1.0\"?><TfrxReport/>");
            // T5 has a report but no picture and T6 a picture but no report, so each refusal can
            // be traced to a single file.
            state.files.insert(QStringLiteral("b/template/logistics/T6.png"), "MZ\x90\x00 not a picture");
        });
    }
    void TearDown() override
    {
        TLocalSettings::SetCurrent(nullptr);
        if (port)
            StopGateway(sim);
        ShippedDbTest::TearDown();
    }
    // The codes in display order, after the hiding of old JD templates and the last keyword
    // search.
    QStringList Shown(const TServerLogisticsCompanyController &c)
    {
        QStringList codes;
        for (const IServerWaybillTemplatePtr &t : c.DisplayTemplates())
            codes << t->GetCode();
        return codes;
    }
    // The row shifts with the filter, so it is looked up anew for each download. A code that is
    // not displayed gives -1, the same value the controller takes as no selection.
    int Row(const TServerLogisticsCompanyController &c, const QString &code)
    {
        return int(Shown(c).indexOf(code));
    }
    QString Folder() const { return QDir(TAppPaths::TemplateDir()).filePath(QLatin1String(WaybillTemplateFolder)); }

    TVendorSim sim;
    std::shared_ptr<TTestSession> session = std::make_shared<TTestSession>();
    quint16 port = 0;
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before the temporary folder that holds its file is
    // removed.
    std::unique_ptr<TLocalSettings> settings;
    TEditorPrompts prompts;
    QStringList told;
};

// Loads the whole library once, then changes only the filter and reads the displayed rows after
// each search.
TEST_P(ServerLogisticsCompanyTest, TheLibraryLoadsInPagesOfAHundredUntilAnEmptyPageAndFilters)
{
    TServerLogisticsCompanyController c(prompts, &Db());
    TPlainProgressView progress;
    c.LoadTemplateLibrary(&progress);
    EXPECT_EQ(c.Templates().size(), 250u);
    const QList<TSimRequest> requests = sim.RequestsFor(QStringLiteral("WaybillTemplateListGet"));
    // The third page brings only 50 entries, yet a short page does not end the loading; only an
    // empty one does.
    ASSERT_EQ(requests.size(), 4);  // 100, 100, 50 and the empty fourth page
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].params.IntByName("page"), i + 1);
        EXPECT_EQ(requests[i].params.IntByName("pageSize"), 100);
        EXPECT_FALSE(requests[i].params.Contains("code"));
    }
    EXPECT_EQ(progress.GetHint(), QStringLiteral("正在下载第 4 页数据……"));
    EXPECT_FALSE(progress.IsVisible());
    // The entries keep the library's order and members; the extension text is parsed.
    const IServerWaybillTemplatePtr &first = c.Templates().front();
    EXPECT_EQ(first->GetCode(), QStringLiteral("Jd1"));
    EXPECT_EQ(first->GetCompanyName(), QStringLiteral("京东快递"));
    // Index 2 is JopPayHot1, created with 3 instead of the default 7, so a value that was not read
    // from the entry would show.
    EXPECT_EQ(c.Templates()[2]->GetCreateMethod(), 3);
    EXPECT_EQ(c.Templates()[2]->GetExts().ValueByName(QStringLiteral("code")), QStringLiteral("JopPayHot1"));

    // The older JD template is hidden, the official one shown.
    EXPECT_EQ(Row(c, QStringLiteral("Jd1")), -1);
    EXPECT_EQ(Row(c, QStringLiteral("Jd2")), 0);
    // Of the 250 entries only Jd1 is dropped: it has courier code JD but lacks the 【京东官方】 mark
    // that Jd2 carries in its name.
    EXPECT_EQ(c.DisplayTemplates().size(), 249u);
    c.SetShowOldJd(true);
    c.SearchMuban_btnClick();
    EXPECT_EQ(Row(c, QStringLiteral("Jd1")), 0);
    EXPECT_EQ(c.RowTexts(0), (QStringList{QStringLiteral("0"), QStringLiteral("京东快递"), QStringLiteral("京东"), QStringLiteral("京东快递"),
                                          QStringLiteral("JD"), QStringLiteral("Jd1")}));
    // A keyword in lower case finds the courier code ZTO.
    c.SetKeyword(QStringLiteral("  zto "));
    c.SearchMuban_btnClick();
    EXPECT_EQ(Shown(c), QStringList{QStringLiteral("ZTO1")});
    c.SetKeyword(QStringLiteral("货到付款"));
    c.SearchMuban_btnClick();
    EXPECT_EQ(Shown(c), QStringList{QStringLiteral("JopCodHot1")});

    int seen = 0;
    // The callback clears go on the third entry, which ends the walk. Only one row is displayed at
    // this point, so reaching three proves that the walk covers the loaded library and not the
    // filtered rows.
    c.ForEachTemplate([&](const IServerWaybillTemplatePtr &, bool &go) { go = ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

// Follows one click on JopPayHot1 through to the files and rows of both twins, then checks how a
// repeated download treats a name already in the table.
TEST_P(ServerLogisticsCompanyTest, AJdTemplateComesWithItsTwinFromTheMirrorAsDisabledRows)
{
    TServerLogisticsCompanyController c(prompts, &Db());
    c.LoadTemplateLibrary();
    EXPECT_FALSE(c.DownloadMuban_btnClick(-1));
    EXPECT_EQ(told.last(), QStringLiteral("请先选中要下载的模板"));
    // An existing row with precedence 5 shows that new rows are appended behind it: the twins are
    // expected at 6 and 7.
    TLogisticsCompanyApi::Insert(QStringLiteral("1"), QStringLiteral("YTO"), QStringLiteral("圆通速递"), QString(), QStringLiteral("PuTongDan"),
                                 QStringLiteral("圆通普通面单"), 1, 5, QString(), QString(), &Db());

    ASSERT_TRUE(c.DownloadMuban_btnClick(Row(c, QStringLiteral("JopPayHot1")))) << told.join(u'\n').toStdString();
    EXPECT_EQ(told.last(), TServerLogisticsCompanyController::Downloaded);
    for (const char *code : {"JopPayHot1", "JopCodHot1"}) {
        EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("/%1.fr3").arg(QString::fromLatin1(code)))) << code;
        EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("/%1.png").arg(QString::fromLatin1(code)))) << code;
    }
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_template_code,top_company_id,top_company_code,top_company_short_name,top_company_enabled,"
                            "top_company_precedence,top_judge_mode,top_exts FROM top_logistics_company WHERE top_template_code LIKE 'Jop%' "
                            "ORDER BY top_company_precedence"))
        .Open();
    QStringList rows;
    for (; !q.Eof(); q.Next()) {
        rows << QStringList{q.Data().Field(0).AsString(), q.Data().Field(1).AsString(), q.Data().Field(2).AsString(),
                            q.Data().Field(3).AsString(), q.Data().Field(4).AsString(), q.Data().Field(5).AsString(),
                            q.Data().Field(6).AsString()}
                    .join(u'|');
        // The extension is compared by one member after parsing, so spacing and member order in
        // the stored text do not matter.
        TJson exts;
        EXPECT_TRUE(exts.TryParse(q.Data().Field(7).AsString().toUtf8()));
        EXPECT_EQ(exts.ValueByName(QStringLiteral("code")), q.Data().Field(0).AsString());
    }
    // The second column is the entry's createMethod, 3 and 4, and the fifth is the enabled flag, 0
    // for both.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("JopPayHot1|3|JopPayHot|京东|0|6|BaoPiao"),
                                 QStringLiteral("JopCodHot1|4|JopCodHot|京东|0|7|BaoPiao")}));
    EXPECT_EQ(TServerLogisticsCompanyController::TwinCode(QStringLiteral("JopCodHot1")), QStringLiteral("JopPayHot1"));
    // The repeated "joppay" in lower case goes too, leaving "X" behind a single "JopCod".
    EXPECT_EQ(TServerLogisticsCompanyController::TwinCode(QStringLiteral("JopPayjoppayX")), QStringLiteral("JopCodX"));

    // The same name downloaded again updates its row.
    ASSERT_TRUE(c.DownloadMuban_btnClick(Row(c, QStringLiteral("ZTO1"))));
    // Spoils the row's code and company name but keeps its template name, by which the next
    // download must find it. The checks then expect one row, with code ZTO1 back in place of OLD.
    TLogisticsCompanyApi::UpdateCompanyIdCodeNameShortNameTemplateCodeNameByTemplateName(
        QStringLiteral("0"), QStringLiteral("ZTO"), QStringLiteral("旧名"), QString(), QStringLiteral("OLD"), QStringLiteral("中通一联单"),
        QString(), &Db());
    ASSERT_TRUE(c.DownloadMuban_btnClick(Row(c, QStringLiteral("ZTO1"))));
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_logistics_company WHERE top_template_name = '中通一联单'")).toInt(), 1);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_template_code FROM top_logistics_company WHERE top_template_name = '中通一联单'")).toString(),
              QStringLiteral("ZTO1"));
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_company_enabled FROM top_logistics_company WHERE top_template_code = 'ZTO1'")).toInt(), 1);
}

// Covers the refusals at each stage: while listing, while downloading through the list, while
// fetching by code alone, and when the gateway itself reports an error.
TEST_P(ServerLogisticsCompanyTest, ForeignContentUnfitCodesAndGatewayErrorsAreRefused)
{
    sim.WithState([](TSimState &state) {
        TJson list = state.data["waybillTemplates"];
        // The code becomes the file name in the template folder, so this one would climb two
        // folders up. It must be added before the load, which then receives 252 entries and keeps
        // 250.
        list.Add(Entry(QStringLiteral("../../setup"), QStringLiteral("坏模板"), QStringLiteral("YTO"), QStringLiteral("圆通速递")));
        list.Add(Entry(QStringLiteral("a/b"), QStringLiteral("坏模板2"), QStringLiteral("YTO"), QStringLiteral("圆通速递")));
        state.data.Set("waybillTemplates", list);
    });
    TServerLogisticsCompanyController c(prompts, &Db());
    c.LoadTemplateLibrary();
    EXPECT_EQ(c.Templates().size(), 250u);  // the two codes that would name a file outside are not listed

    EXPECT_FALSE(c.DownloadMuban_btnClick(Row(c, QStringLiteral("T5"))));
    EXPECT_TRUE(told.last().contains(QStringLiteral("不是本系统的报表模板格式"))) << told.last().toStdString();
    EXPECT_FALSE(c.DownloadMuban_btnClick(Row(c, QStringLiteral("T6"))));
    EXPECT_TRUE(told.last().contains(QStringLiteral("不是有效的图片"))) << told.last().toStdString();
    for (const char *file : {"T5.fr3", "T5.png", "T6.png"})
        EXPECT_FALSE(QFile::exists(Folder() + u'/' + QString::fromLatin1(file))) << file;
    // A refused download must leave no row either, or the table would list a template without its
    // files.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_logistics_company")).toInt(), 0);

    // A template with nothing in the store: no error, nothing saved (the settings centre's fetch).
    EXPECT_TRUE(DownloadLogisticsTemplate(QStringLiteral("T9")));
    EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("/T9.fr3")));
    EXPECT_TRUE(DownloadLogisticsTemplate(QStringLiteral("ZTO1")));
    EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("/ZTO1.fr3")));
    EXPECT_FALSE(DownloadLogisticsTemplate(QStringLiteral("../x")));

    TSimFault fault;
    fault.code = 5;
    // The fault hits a single call, the request for page one.
    fault.times = 1;
    sim.SetFault(QStringLiteral("WaybillTemplateListGet"), fault);
    EXPECT_THROW(c.LoadTemplateLibrary(), EShopException);
    // The controller held 250 entries from the load above, so a failed reload must empty the list
    // instead of leaving the old one.
    EXPECT_TRUE(c.Templates().empty());
}

VELMORA_DB_TEST_SUITE(ServerLogisticsCompanyTest);

} // namespace
