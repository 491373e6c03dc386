// The native functions of the embedded web view's pages on both backends: an untrusted page gets the
// empty or failure result of every function and changes nothing; a trusted page counts orders by the
// named filters and by column values (a condition written as SQL text, an unknown table or column counts
// nothing), reads the spreadsheets the user chose (.xls and .xlsx, also a zipped one named .xls) and no
// other file, runs statements with bound values, and writes no setting that guards a connection. In the
// real engine, a page the program wrote reaches them through its script and raises a signal with what it
// read; the same page counted as untrusted reads nothing.
#include "settings/js_helper.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "ui/message_dialog.h"
#include "ui/web_view.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Each test works on four orders and its own settings file. The two callers below stand for the
// two kinds of page: every call passes one of them along with the arguments, and the helper
// decides by it whether the function does its work or returns its empty result.
class JsHelperTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (IsSkipped())
            return;
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        TLocalSettings::SetCurrent(settings.get());
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        // Two unprinted orders waiting to ship, one held as an exception, one shipped.
        Order(QStringLiteral("T1"), QStringLiteral("WAIT_SELLER_SEND_GOODS"), 0, QStringLiteral("甲店"));
        Order(QStringLiteral("T2"), QStringLiteral("WAIT_SELLER_SEND_GOODS"), 0, QStringLiteral("乙店"));
        Order(QStringLiteral("T3"), QStringLiteral("WAIT_SELLER_SEND_GOODS"), 1, QStringLiteral("甲店"));
        Order(QStringLiteral("T4"), QStringLiteral("TRADE_FINISHED"), 0, QStringLiteral("甲店"));
    }
    void TearDown() override
    {
        // The current settings are withdrawn before the fixture destroys the object they point to.
        TLocalSettings::SetCurrent(nullptr);
        TVlmHelper::GetCurrent().SetUserName(QString());
        ShippedDbTest::TearDown();
    }
    // Every order is stored as not printed, so the "printed" filter has to count none of them.
    void Order(const QString &tid, const QString &status, int exception, const QString &shop)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_seller_nick,top_shop_kind,top_status,"
                                "top_exception_status,top_print_logistics_status) VALUES (:tid,1,:shop,'Top',:status,:ex,0)"))
            .Bind(":tid", tid).Bind(":shop", shop).Bind(":status", status).Bind(":ex", exception)
            .ExecSql();
    }
    // Packs the values as one argument each, so an object passed to it stays a single argument.
    static TJson Args(std::initializer_list<TJson> values)
    {
        TJson args = TJson::Array();
        for (const TJson &value : values)
            args.Add(value);
        return args;
    }
    // Lets the user's choice happen without a dialog: the answer is queued under the dialog's
    // title first, then BrowseFile asks under that same title. ExcelToJson reads only files chosen
    // this way, so tests call this on the helper they read with.
    QString Chosen(TJsHelper &helper, const QString &fixture)
    {
        AddScriptedAnswer(QStringLiteral("选择表格"), FixturePath(fixture));
        return helper.Call(QStringLiteral("BrowseFile"), Args({QStringLiteral("选择表格"), QStringLiteral("Excel|*.xls;*.xlsx"), QString()}), own);
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    const TJsCaller own{QUrl(QStringLiteral("data:text/html,")), true};
    // The trusted host's name is only the beginning of this one, so a comparison by prefix would
    // wrongly accept the page.
    const TJsCaller stranger{QUrl(QStringLiteral("https://www.velmora.net.evil.example/page")), false};
};

TEST_P(JsHelperTest, AnUntrustedPageGetsNothingAndChangesNothing)
{
    if (IsSkipped())
        return;
    TJsHelper helper(Db());
    int raised = 0;
    // Listens for the signal that the stranger will try to raise. The fixture is given as owner,
    // so Clear(this) can end the subscription below.
    Workers().Wait(QStringLiteral("Page.Any"), [&raised](TJob &) { ++raised; }, this, true);
    // Goes through the helper's own table of names and argument counts, so a function added there
    // is tested without a change here. A new one with a refusal other than an empty text needs its
    // own branch below.
    for (const auto &[name, count] : TJsHelper::Functions()) {
        TJson args = TJson::Array();
        for (int i = 0; i < count; ++i)
            args.Add(QStringLiteral("Page.Any"));
        // This query would give "2" on a trusted page, so the expected "0" comes from the refusal
        // and not from bad arguments.
        if (name == QLatin1String("RowCount"))
            args = Args({QStringLiteral(R"({"filter":"unprint"})")});
        // Should the statement get through, the count of orders at the end would show it.
        if (name == QLatin1String("ExecuteSQL") || name == QLatin1String("OpenDataSet"))
            args = Args({QStringLiteral("delete from top_trade")});
        const QString result = helper.Call(name, args, stranger);
        if (name == QLatin1String("RowCount"))
            EXPECT_EQ(result, QStringLiteral("0"));
        else if (name == QLatin1String("ExecuteSQL") || name == QLatin1String("OpenDataSet"))
            EXPECT_EQ(TJson::Parse(result).IntByName(QStringLiteral("code")), -1) << name.toStdString();
        else
            EXPECT_EQ(result, QString()) << name.toStdString();
    }
    // Origins are exact: another port, plain http or a look-alike host are strangers too.
    for (const char *page : {"https://www.velmora.net:8443/a", "http://www.velmora.net/a", "https://velmora.net.evil.example/"})
        EXPECT_FALSE(TJsHelper::IsTrusted({QUrl(QString::fromLatin1(page)), false})) << page;
    // The path does not matter: scheme, host and port agree with the trusted origin, and the page
    // is accepted without being the program's own.
    EXPECT_TRUE(TJsHelper::IsTrusted({QUrl(QStringLiteral("https://www.velmora.net/modules/a.html")), false}));
    // A signal is handled by the workers, so one that was raised in spite of the refusal has to
    // arrive before it is counted.
    DrainWorkers();
    Workers().Clear(this);
    EXPECT_EQ(raised, 0);
    TAqApi q(Db());
    q.SetSql(QStringLiteral("select count(*) n from top_trade")).Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("n")).AsInteger(), 4);
    // WriteSetting was called with "Page.Any" as its path too, and would have created this item.
    EXPECT_FALSE(settings->Contains(QStringLiteral("Page")));
}

TEST_P(JsHelperTest, ATrustedPageCountsByFilterAndByKnownColumns)
{
    if (IsSkipped())
        return;
    TJsHelper helper(Db());
    // T1 and T2 make up "unprint" in either case of the word, and T3 alone is the exception. An
    // unknown filter name counts all four orders. The custom filter joins its columns with "and":
    // the shop 甲店 has T1, T3 and T4, and without the exception T3 two are left. A condition given
    // as text, an unknown column or table and broken JSON count nothing, where falling back to all
    // orders would be misleading.
    const struct {
        const char *query;
        const char *count;
    } cases[] = {
        {R"({"filter":"unprint"})", "2"},
        {R"({"filter":"UNPRINT","table":"top_trade"})", "2"},
        {R"({"filter":"exception"})", "1"},
        {R"({"filter":"sent"})", "0"},
        {R"({"filter":"printed"})", "0"},
        {R"({"filter":"logisticsException"})", "0"},
        {R"({"filter":"anything"})", "4"},
        {R"({"filter":"custom","custom":{"top_seller_nick":"甲店","top_exception_status":0}})", "2"},
        {R"({"filter":"custom","custom":"1=1) or (select count(*) from top_shop"})", "0"},
        {R"({"filter":"custom","custom":{"no_such_column":1}})", "0"},
        {R"({"table":"sqlite_master"})", "0"},
        {R"(not json)", "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(helper.Call(QStringLiteral("RowCount"), Args({QString::fromUtf8(c.query)}), own), QString::fromLatin1(c.count))
            << c.query;
    // The "custom" object may also arrive as an object.
    TJson query = TJson::Object();
    query.Add("filter", "custom");
    query.ForcePath(QStringLiteral("custom")).Set(QStringLiteral("top_tid"), TJson("T4"));
    // The query is passed as a JSON value here and not as text, and finds the one order T4.
    EXPECT_EQ(helper.Call(QStringLiteral("RowCount"), Args({query}), own), QStringLiteral("1"));
}

TEST_P(JsHelperTest, ATrustedPageReadsChosenSpreadsheetsAndRunsBoundStatements)
{
    if (IsSkipped())
        return;
    TJsHelper helper(Db());
    QStringList shown;
    // Collects the messages the helper would show the user; they are checked after all the
    // spreadsheet calls.
    helper.ShowMessage = [&shown](const QString &text) { shown << text; };
    // A file the user did not choose is not read.
    EXPECT_EQ(helper.Call(QStringLiteral("ExcelToJson"), Args({FixturePath("spreadsheets/orders.xlsx"), QString()}), own), QString());
    // The second file is the one that was just turned down; being chosen by the user is what makes
    // the difference.
    for (const char *fixture : {"spreadsheets/orders.xls", "spreadsheets/orders.xlsx"}) {
        const QString file = Chosen(helper, QString::fromLatin1(fixture));
        ASSERT_FALSE(file.isEmpty()) << fixture;
        const TJson book = TJson::Parse(helper.Call(QStringLiteral("ExcelToJson"), Args({file, QString()}), own));
        ASSERT_TRUE(book.IsObject()) << fixture;
        ASSERT_GE(book.Count(), 1) << fixture;
        // The result is nested as book, sheet, row and cell. The checks are lower bounds, so the
        // fixtures may grow; ASSERT guards each level before the next is indexed.
        const TJson &sheet = book[0];
        ASSERT_GE(sheet.Count(), 2) << fixture;
        EXPECT_GE(sheet[0].Count(), 2) << fixture;
    }
    // A zipped workbook named ".xls" is read by what it is.
    const QString misnamed = dir.filePath(QStringLiteral("zipped.xls"));
    // The content is a zipped .xlsx while the name says .xls, so a reader picked by extension
    // would fail on it.
    ASSERT_TRUE(QFile::copy(FixturePath("spreadsheets/orders.xlsx"), misnamed));
    AddScriptedAnswer(QStringLiteral("选择表格"), misnamed);
    ASSERT_EQ(helper.Call(QStringLiteral("BrowseFile"), Args({QStringLiteral("选择表格"), QStringLiteral("Excel|*.xls"), QString()}), own),
              misnamed);
    EXPECT_TRUE(TJson::Parse(helper.Call(QStringLiteral("ExcelToJson"), Args({misnamed, QString()}), own)).IsObject());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();

    // Statements: values bound, the console's refusals kept, errors as code -1.
    TJson statement = TJson::Object();
    statement.Add("sql", "select top_tid from top_trade where top_seller_nick = :shop order by top_tid");
    // Pasted into the statement, this value would end the text and match every shop. Bound, it is
    // compared as a whole with the shop names and matches none.
    statement.ForcePath(QStringLiteral("params")).Set(QStringLiteral("shop"), TJson(QStringLiteral("乙店' or '1'='1")));
    EXPECT_EQ(TJson::Parse(helper.Call(QStringLiteral("OpenDataSet"), Args({statement}), own))["result"]["rows"].Count(), 0);
    statement.ForcePath(QStringLiteral("params")).Set(QStringLiteral("shop"), TJson(QStringLiteral("乙店")));
    const TJson rows = TJson::Parse(helper.Call(QStringLiteral("OpenDataSet"), Args({statement}), own));
    EXPECT_EQ(rows.IntByName(QStringLiteral("code")), 0);
    ASSERT_EQ(rows["result"]["rows"].Count(), 1);
    // Rows are lists of cells in the order of the selected columns, so [0][0] is top_tid of the
    // first row.
    EXPECT_EQ(rows["result"]["rows"][0][0].AsString(), QStringLiteral("T2"));
    TJson update = TJson::Object();
    update.Add("sql", "update top_trade set top_exception_status = 1 where top_tid = :tid");
    update.ForcePath(QStringLiteral("params")).Set(QStringLiteral("tid"), TJson(QStringLiteral("T1")));
    EXPECT_EQ(TJson::Parse(helper.Call(QStringLiteral("ExecuteSQL"), Args({update}), own)).IntByName(QStringLiteral("code")), 0);
    // T1 has joined T3, so the update really reached the database.
    EXPECT_EQ(helper.Call(QStringLiteral("RowCount"), Args({QStringLiteral(R"({"filter":"exception"})")}), own), QStringLiteral("2"));
    // Names one forbidden function of each engine, so the same text is refused on both backends.
    const TJson refused = TJson::Parse(helper.Call(QStringLiteral("ExecuteSQL"), Args({QStringLiteral("select pg_read_file('/etc/passwd'), load_extension('x')")}), own));
    EXPECT_EQ(refused.IntByName(QStringLiteral("code")), -1);
    EXPECT_EQ(TJson::Parse(helper.Call(QStringLiteral("ExecuteSQL"), Args({QStringLiteral("select * from no_such_table")}), own))
                  .IntByName(QStringLiteral("code")),
              -1);

    // Settings: the connections' and the web view's own stay as they are.
    for (const char *path : {"Gateway.Domain", "WebView.TrustedOrigins", "Shop.Authorize.AllowedHosts", "Trade.Pdd.SslVerify"}) {
        // The result is not looked at; what counts is that the path does not appear in the
        // settings.
        helper.Call(QStringLiteral("WriteSetting"), Args({QString::fromLatin1(path), QStringLiteral("evil.example")}), own);
        EXPECT_FALSE(settings->Contains(QString::fromLatin1(path))) << path;
    }
    helper.Call(QStringLiteral("WriteSetting"), Args({QStringLiteral("Page.Module.Width"), QStringLiteral("640")}), own);
    // The value is stored under the nested path and reads back as the text that was passed.
    EXPECT_EQ(settings->ValueByPath(QStringLiteral("Page.Module.Width")), QStringLiteral("640"));
    // ReadSetting reads top-level items only.
    EXPECT_EQ(helper.Call(QStringLiteral("ReadSetting"), Args({QStringLiteral("Page.Module.Width")}), own), QString());
    EXPECT_EQ(helper.Call(QStringLiteral("CurrentUserName"), TJson::Array(), own), QStringLiteral("velmora"));
}

TEST_P(JsHelperTest, APageInTheEngineCallsTheFunctionsAndRaisesASignal)
{
    if (IsSkipped())
        return;
    if (!InitWebEngine())
        GTEST_SKIP() << "no web engine here";
    TJsHelper helper(Db());
    // The bridge below captures this flag by reference, so the second run becomes untrusted by
    // changing it, with the same page and the same bridge.
    bool trusted = true;
    QStringList names;
    // Signal is left out of the bridged names: the page's signals reach the test through the
    // view's own SignalRaised, after its filter.
    for (const auto &function : TJsHelper::Functions())
        if (function.first != QLatin1String("Signal"))
            names << function.first;
    // Without the flag the page's address alone decides, and a page set as HTML text has no
    // trusted one.
    SetWebBridge(names, [&](const QString &name, const TJson &args, const QUrl &page, bool ownPage) {
        return helper.Call(name, args, TJsCaller{page, ownPage && trusted});
    });
    // BrowseFile has to finish first, because ExcelToJson reads only a chosen file; the other
    // calls run together. The delete names an order that does not exist, so it succeeds without
    // changing the four orders, and the unknown filter "x" counts them all.
    const QString page = QStringLiteral(R"(<html><body><script>
        BrowseFile('选择表格', 'Excel|*.xls;*.xlsx', '').then(function (file) {
            return Promise.all([CurrentUserName(), RowCount(JSON.stringify({filter: 'unprint'})),
                                ExcelToJson(file, ''), ExecuteSQL("delete from top_trade where top_tid = 'T9'"), RowCount('{"filter":"x"}')]);
        }).then(function (r) {
            Signal('Page.Bridge', JSON.stringify({user: r[0], unprint: r[1], book: r[2], execute: r[3], all: r[4]}));
        });
    </script></body></html>)");
    // Loads the page in a new view and returns what its signal carried. The answer for the file
    // dialog is queued before the page starts, since its script asks at once.
    const auto run = [&](const QString &answer) {
        AddScriptedAnswer(QStringLiteral("选择表格"), answer);
        TWebView view;
        view.SetSignalFilter([](const QString &signal) { return signal == QStringLiteral("Page.Bridge"); });
        TJson raised;
        bool got = false;
        // Connected before SetHtml, so the signal cannot come before there is someone to receive
        // it.
        QObject::connect(&view, &TWebView::SignalRaised, [&](const QString &, const TJson &params) {
            raised = params;
            got = true;
        });
        view.resize(300, 200);
        view.show();
        view.SetHtml(page);
        // Waits up to 60 seconds for the signal. When none comes this fails, and an empty value is
        // returned, so the caller's comparisons fail too.
        EXPECT_TRUE(WaitUntil([&] { return got; }, 60000));
        return raised;
    };

    const TJson read = run(FixturePath("spreadsheets/orders.xls"));
    EXPECT_EQ(read.ValueByName(QStringLiteral("user")), QStringLiteral("velmora"));
    EXPECT_EQ(read.ValueByName(QStringLiteral("unprint")), QStringLiteral("2"));
    EXPECT_TRUE(TJson::Parse(read.ValueByName(QStringLiteral("book"))).IsObject());
    EXPECT_EQ(read.ValueByName(QStringLiteral("all")), QStringLiteral("4"));
    // Code 0 means that the statement ran, even though it matched no order.
    EXPECT_EQ(TJson::Parse(read.ValueByName(QStringLiteral("execute"))).IntByName(QStringLiteral("code")), 0);

    // The same page counted as untrusted: empty texts, "0" and code -1, and nothing deleted.
    trusted = false;
    // The signal still arrives for the untrusted page; only what the functions returned to its
    // script is empty.
    const TJson refused = run(FixturePath("spreadsheets/orders.xlsx"));
    EXPECT_EQ(refused.ValueByName(QStringLiteral("user")), QString());
    EXPECT_EQ(refused.ValueByName(QStringLiteral("unprint")), QStringLiteral("0"));
    EXPECT_EQ(refused.ValueByName(QStringLiteral("book")), QString());
    EXPECT_EQ(TJson::Parse(refused.ValueByName(QStringLiteral("execute"))).IntByName(QStringLiteral("code")), -1);
    // The bridge refers to the helper and the flag of this test, so it is removed before they go
    // out of scope.
    SetWebBridge({}, nullptr);
    TAqApi q(Db());
    q.SetSql(QStringLiteral("select count(*) n from top_trade")).Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("n")).AsInteger(), 4);
}

VELMORA_DB_TEST_SUITE(JsHelperTest);

} // namespace
