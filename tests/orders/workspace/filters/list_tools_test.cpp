// The order-list tools' controllers on both backends: the advanced filter's presets and its run into the
// grid with the user's ticks, the list filter's entries, import and run, and the sales statistics with
// their charts drawn offscreen, their print through the report engine to a PDF and their xlsx export read
// back by openpyxl.
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "data/templates/report_template_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "orders/workspace/filters/advanced_filter_controller.h"
#include "orders/workspace/filters/filter_by_list_controller.h"
#include "orders/workspace/statistics/simple_sale_count_controller.h"
#include "orders/workspace/statistics/simple_sale_count_form.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "workspace_test_support.h"
#include "support/xlsx_rows.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace {

const QString ListToolsMe = QStringLiteral("me");

// Fixture for the order-list tests. It gives each test one signed-in user, a scratch directory
// holding the ini and settings files, a prompt recorder and a trade API, plus helpers that write
// orders and read back which ones the user has ticked.
class ListToolsTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip raised inside the base SetUp only leaves that function, so without this check the
        // rest of the setup would go on in a skipped test.
        if (IsSkipped())
            return;
        // The same id goes to the session source, to the trade API below and into the query in
        // Held(); if they differed, ticks set by a controller would not be found again.
        TableApiSession::SetUserIdSource([] { return ListToolsMe; });
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<TIniApi>(dir.filePath(QStringLiteral("setup.ini")));
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        api.SetUserId(ListToolsMe);
    }
    void TearDown() override
    {
        // The source is static and outlives the fixture, so it is cleared here to keep this user
        // id from reaching later tests. TearDown also runs after a skipped SetUp.
        TableApiSession::SetUserIdSource(nullptr);
        ShippedDbTest::TearDown();
    }
    // Inserts one trade with a single goods line. The tid and the group number must agree in both
    // rows, and the payment is stored on both, so totals per trade and per goods line come out the
    // same. The defaults describe an unprinted order with one item.
    void Order(const QString &tid, qint64 group, const QString &nick, const QString &kind, double payment, bool printed = false,
               const QString &company = QStringLiteral("中通快递"), const QString &state = QStringLiteral("浙江省"),
               const QString &title = QStringLiteral("T恤"), int num = 1)
    {
        TTradeRecord row;
        row.Tid = row.SourceTid = tid;
        row.XuHao = group;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = kind;
        row.SellerNick = nick;
        row.Type = QStringLiteral("fixed");
        row.CompanyName = company;
        row.ReceiverState = state;
        row.Payment = Currency::FromDouble(payment);
        row.PrintLogisticsStatus = printed;
        // Stamped with the current time so the order falls inside filters and reports whose period
        // starts today.
        row.Created = TDateTime::Now();
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路1号"));
        TTradeApi().Insert(row, r, r, r);
        TAqApi(Db())
            .SetSql("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title,top_num,top_status,top_shifu) "
                    "VALUES (:t,:g,:o,:title,:n,'WAIT_SELLER_SEND_GOODS',:shifu)")
            .Bind(":t", tid)
            .Bind(":g", group)
            .Bind(":o", tid + QStringLiteral("-1"))
            .Bind(":title", title)
            .Bind(":n", num)
            .Bind(":shifu", Currency::FromDouble(payment))
            .ExecSql();
    }
    // Reads the ticks straight from the lock column instead of asking a controller, so the tests
    // check what was really stored. The sort makes the result comparable with a literal list.
    QStringList Held()
    {
        TAqApi q(Db());
        q.SetSql("SELECT top_tid FROM top_trade WHERE top_lock_uid = :me ORDER BY top_tid").Bind(":me", ListToolsMe).Open();
        QStringList tids;
        for (; !q.Eof(); q.Next())
            tids << q.FieldByName("top_tid").AsString();
        return tids;
    }

    // Declared before the ini and settings objects, which live on paths inside it: members are
    // destroyed in reverse order, so the directory is removed last.
    QTemporaryDir dir;
    std::unique_ptr<TIniApi> ini;
    std::unique_ptr<TLocalSettings> settings;
    TRecordingPrompts prompts;
    TTradeApi api;
};
VELMORA_DB_TEST_SUITE(ListToolsTest);

TEST_P(ListToolsTest, AdvancedFilterListsAndTicksItsOrdersAndKeepsItsPresets)
{
    // A1 is the only unprinted Top order. A2 differs from it by being printed and B1 by its
    // platform, so each condition of the filter has an order to exclude.
    Order("A1", 1, "s1", "Top", 50);
    Order("A2", 2, "s1", "Top", 150, true);
    Order("B1", 3, "京东店", "Jop", 80);
    TShopApi().Insert(QStringLiteral("京东店"), QStringLiteral("Jop"), TShopSellerRecord(), 0);
    TAdvancedFilterController filter(api, prompts);
    TAdvancedFilterStatement shown;
    filter.ShowStatement = [&shown](const TAdvancedFilterStatement &statement) { shown = statement; };
    filter.Search = [] { return TAdvancedFilterSearch(); };
    // From the to-print tab the status is fixed and the box locked; the window starts from today.
    filter.SetHint(TJson::Parse(QByteArray(R"({"top_print_logistics_status":"0","top_status":"WAIT_SELLER_SEND_GOODS","top_exception_status":"0"})")));
    // The hint has to be set before the form is shown, since the locked status checked next comes
    // from it.
    filter.FormShow();
    EXPECT_TRUE(filter.Boxes().StatusLocked);
    EXPECT_EQ(filter.Boxes().TradeStatus, QStringLiteral("买家已付款"));
    // A weight that is no number stops the run with its message and changes nothing.
    filter.Boxes().Weight = {">", "abc"};
    EXPECT_FALSE(filter.Run());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("abc 不是一个有效的商品重量值"));
    filter.Boxes().Weight = {};
    filter.Boxes().ShopTypes = 1;  // 淘宝
    ASSERT_TRUE(filter.Run());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("操作成功"));
    // Only A1 is left: A2 is already printed and B1 is of kind Jop.
    EXPECT_EQ(Held(), QStringList{"A1"});
    EXPECT_EQ(shown.Sql, filter.Statement().Sql);

    // A preset keeps the platforms, the chosen shop with its kind and the order marks; applied, it
    // checks exactly what it saved.
    const std::vector<TAdvancedFilterShop> shops = filter.ShopEntries();
    // One entry for all shops, which comes first, plus the single shop inserted above.
    ASSERT_EQ(shops.size(), 2u);
    EXPECT_EQ(shops.front().Nick, TAdvancedFilter::AllShops);
    filter.ChooseShop(shops.back());
    filter.Boxes().Marks.fill(false);
    filter.Boxes().Marks[6] = true;  // 客户催单
    filter.Boxes().Provinces = 1u << 10;
    filter.Boxes().BuyerMemoType = QStringLiteral("有留言");
    filter.Boxes().OrderNo = QStringLiteral("A1");  // not part of a preset
    const TJson preset = filter.SavePreset();
    EXPECT_EQ(preset.ValueByName("shopKind"), QStringLiteral("京东商城"));
    EXPECT_EQ(preset["tradeAttrs"].Count(), 1);
    // A preset stores a mark's own number, not its position: the box at index 6 is saved as 24.
    // Reordering the boxes must therefore keep these numbers with their marks.
    EXPECT_EQ(preset["tradeAttrs"][0].AsInt(), 24);
    EXPECT_FALSE(preset.Contains("orderNo"));
    filter.Reset();
    EXPECT_EQ(filter.Boxes().ShopTypes, 0);
    EXPECT_TRUE(filter.Boxes().OrderNo.isEmpty());
    // All marks are set beforehand so that loading has to clear the ones the preset lacks, not
    // merely set the one it holds.
    filter.Boxes().Marks.fill(true);
    EXPECT_FALSE(filter.LoadPreset(preset, true));
    EXPECT_EQ(filter.Boxes().ShopTypes, 1);
    EXPECT_EQ(filter.Boxes().SellerNick, QStringLiteral("京东店"));
    // The preset holds the platform's display name, 京东商城, and loading has to turn it back into the
    // kind code Jop.
    EXPECT_EQ(filter.Values().ShopKind, QStringLiteral("Jop"));
    EXPECT_EQ(filter.Boxes().BuyerMemoType, QStringLiteral("有留言"));
    // Provinces are bits in a 64-bit mask, so the expected value is widened before the shift.
    EXPECT_EQ(filter.Boxes().Provinces, quint64(1) << 10);
    for (size_t i = 0; i < filter.Boxes().Marks.size(); ++i)
        EXPECT_EQ(filter.Boxes().Marks[i], i == 6) << i;
    // Applied without the edit option it runs at once.
    filter.Boxes().Marks.fill(false);
    TJson plain = TJson::Parse(QByteArray(R"({"shopTypes":8,"sellerNick":"","shopKind":""})"));
    EXPECT_TRUE(filter.LoadPreset(plain, false));
    // The new run also gives up the earlier tick: A1 was held before and is no longer in the list.
    EXPECT_EQ(Held(), QStringList{"B1"});
}

TEST_P(ListToolsTest, ListFilterCountsEachValueAndListsTheTabsOrders)
{
    // Every fourth order is printed, so T001 to T500 hold 125 printed and 375 unprinted ones. The
    // numbers are padded to three digits, and the last 20 orders stay outside the import below.
    for (int i = 1; i <= 520; ++i)
        Order(QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0')), i, "s1", "Top", 10, i % 4 == 0);
    TFilterByListController filter(api, prompts);
    TListFilterStatement shown;
    std::optional<TMainTabEnum> tab = TMainTabEnum::AllTab;
    // The tab is captured by reference, so assigning to it later changes what the filter sees on
    // its next Start().
    filter.ActiveTab = [&tab] { return tab; };
    // Runs the filter's statement against the database and returns the number of rows, walking the
    // cursor to count them; Listed() is compared with these counts.
    filter.ShowStatement = [this, &shown](const TListFilterStatement &statement) {
        shown = statement;
        TAqApi q(Db());
        q.SetSql(statement.Sql).Bind(statement.Params).Open();
        int rows = 0;
        for (; !q.Eof(); q.Next())
            ++rows;
        return rows;
    };
    filter.FormShow();
    EXPECT_FALSE(filter.Enter());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择筛选字段."));
    filter.Field = QStringLiteral("订单编号");
    filter.Input = QStringLiteral("T0,01");
    ASSERT_TRUE(filter.Enter());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("提示: 不支持字段内容中含有逗号,程序将自动去除逗号."));
    filter.Input = QStringLiteral("T001");
    ASSERT_TRUE(filter.Enter());
    filter.Input = QStringLiteral("T999");
    ASSERT_TRUE(filter.Enter());
    // Each line reads position, value and number of matching orders. The comma typed in T0,01 is
    // gone, a repeated value gets a line of its own, and T999 stays with a count of 0 although no
    // such order exists.
    EXPECT_EQ(filter.Lines, (QStringList{"1-----T001-----1单", "2-----T001-----1单", "3-----T999-----0单"}));
    EXPECT_TRUE(filter.Input.isEmpty());
    // A line typed into the memo by hand is taken whole.
    filter.Lines << QStringLiteral("T002") << QString();
    // Values() strips the position and count from generated lines, keeps duplicates and drops the
    // empty line.
    EXPECT_EQ(filter.Values(), (QStringList{"T001", "T001", "T999", "T002"}));
    ASSERT_TRUE(filter.Start());
    // Four values give two orders: T001 is named twice but listed once, and T999 matches nothing.
    EXPECT_EQ(filter.Listed(), 2);
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("筛选列表中有: 4 条内容.\n\n共筛选出来有: 2 条数据.\n\n=====操作成功====="));
    EXPECT_EQ(Held(), (QStringList{"T001", "T002"}));

    // 500 numbers pasted from a file, empty lines left out; from the shipping tab only printed orders match.
    QFile file(dir.filePath(QStringLiteral("tids.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each number is padded with spaces and ends in CRLF, with a blank line after every fiftieth,
    // so the import has to trim the values and skip ten empty lines.
    for (int i = 1; i <= 500; ++i)
        file.write(QStringLiteral("  T%1  \r\n%2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 50 == 0 ? QStringLiteral("\r\n") : QString()).toUtf8());
    file.close();
    ASSERT_TRUE(filter.ImportFile(file.fileName()));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("导入成功"));
    // Exactly 500 also shows that the import replaces the lines entered earlier instead of adding
    // to them.
    EXPECT_EQ(filter.Lines.size(), 500);
    EXPECT_EQ(filter.Lines.at(499), QStringLiteral("500-----T500-----1单"));
    ASSERT_TRUE(filter.Start());
    EXPECT_EQ(filter.Listed(), 500);
    tab = TMainTabEnum::PiLiangFaHuoTab;
    ASSERT_TRUE(filter.Start());
    // The lines are unchanged and only the tab differs: 500 / 4 = 125 printed orders. Held() has
    // the same size, so T001 and T002, ticked earlier but unprinted, have been released.
    EXPECT_EQ(filter.Listed(), 125);
    EXPECT_EQ(Held().size(), 125);
    tab = TMainTabEnum::PrintTab;
    ASSERT_TRUE(filter.Start());
    // The print tab takes the other part, 500 - 125 = 375 unprinted orders.
    EXPECT_EQ(filter.Listed(), 375);
    filter.Lines.clear();
    EXPECT_FALSE(filter.Start());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请输入要筛选的值。"));
}

TEST_P(ListToolsTest, SalesStatisticsDrawPrintAndExport)
{
    // S1 and S3 share a carrier, a province and a title but not a shop, so grouping by shop,
    // carrier or goods gives different rows. The payments add up to 30.5 + 12 + 40 = 82.5.
    Order("S1", 1, "淘宝店", "Top", 30.5, false, "中通快递", "浙江省", "T恤", 2);
    Order("S2", 2, "淘宝店", "Top", 12, false, "圆通速递", "广东省", "袜子", 5);
    Order("S3", 3, "快手店", "Ks", 40, false, "中通快递", "浙江省", "T恤", 1);
    TShopApi().Insert(QStringLiteral("淘宝店"), QStringLiteral("Top"), TShopSellerRecord(), 0);
    TShopApi().Insert(QStringLiteral("快手店"), QStringLiteral("Ks"), TShopSellerRecord(), 0);
    TSimpleSaleCountController counter(prompts, ini.get(), settings.get());
    counter.FormShow();
    EXPECT_EQ(counter.TypeName, QStringLiteral("店铺实付金额表"));
    EXPECT_EQ(counter.TimeType, QStringLiteral("成交时间"));
    ASSERT_TRUE(counter.Run());
    // The table has one row per shop, while the first chart has one bar per carrier.
    EXPECT_EQ(counter.Result().Values.size(), 2);
    EXPECT_EQ(counter.Sums(), (std::vector<std::pair<QString, double>>{{"总实付金额", 82.5}}));
    EXPECT_EQ(counter.Charts()[0].Bars.size(), 2u);  // 中通快递, 圆通速递
    // "所有快手店铺" narrows the report; the shop entries list only the platforms that have shops.
    const auto entries = counter.ShopEntries();
    QStringList texts;
    for (const auto &entry : entries)
        texts << entry.Text;
    // The order matters beyond this check: entries 2 and 4 are picked by position below, as all
    // Kuaishou shops and the single shop 淘宝店.
    EXPECT_EQ(texts, (QStringList{"全部店铺", "所有淘宝店铺", "所有快手店铺", "快手店", "淘宝店"}));
    counter.ChooseShop(entries[2]);
    ASSERT_TRUE(counter.Run());
    ASSERT_EQ(counter.Result().Values.size(), 1);
    EXPECT_EQ(counter.Result().Values.first().value(1).toString(), QStringLiteral("快手"));
    // The goods report: the shop grouping goes when a shop is chosen; without a field it is refused.
    counter.SetOption(TSaleCountOption::SellerNick, true);
    counter.ChooseShop(entries[4]);
    EXPECT_FALSE(counter.Option(TSaleCountOption::SellerNick));
    // The default passed is true, so a false result can only come from a value that was written to
    // the ini file.
    EXPECT_FALSE(ini->ReadBool(TSimpleSaleCountController::Section, QStringLiteral("TopSellerNickCanYuEnabled"), true));
    counter.ChooseShop(std::nullopt);
    counter.TypeName = QStringLiteral("商品销售统计表");
    counter.SetOption(TSaleCountOption::ShiFu, true);
    EXPECT_FALSE(counter.Run());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择参与统计的字段"));
    counter.SetOption(TSaleCountOption::Title, true);
    // Has to be switched on again, because choosing a single shop above cleared it and returning
    // to all shops did not need to restore it.
    counter.SetOption(TSaleCountOption::SellerNick, true);
    ASSERT_TRUE(counter.Run());
    // Grouping by shop brings two columns, the shop and its platform. The grouping columns come
    // first, then the sums.
    EXPECT_EQ(counter.Result().Columns, (QStringList{"卖出店铺", "店铺类型", "商品标题", "实付金额", "数量统计"}));
    EXPECT_EQ(counter.Result().Values.first().value(2).toString(), QStringLiteral("袜子"));
    EXPECT_EQ(counter.Result().Values.first().value(4).toLongLong(), 5);
    EXPECT_EQ(settings->ValueByPath(TSimpleSaleCountController::TimeTypeSetting), QStringLiteral("成交时间"));

    // Printed through the sales template "Template/SaleCount/Default.fr3" into a PDF.
    InstallDefaultReportTemplates();
    TSaleTemplateApi().Insert(QStringLiteral("Default"), QStringLiteral("默认销售统计"));
    TReportEngine engine;
    // Refused as long as no template is chosen, even though one has just been inserted; the choice
    // is made by its display name, not by "Default".
    EXPECT_FALSE(counter.PreparePrint(engine));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择销售统计模板"));
    counter.TemplateName = QStringLiteral("默认销售统计");
    ASSERT_TRUE(counter.PreparePrint(engine));
    const QString pdf = dir.filePath(QStringLiteral("sales.pdf"));
    ASSERT_TRUE(engine.ExportToPdf(pdf));
    QProcess text;
    // Needs the pdftotext program on the path. The final dash sends the text to standard output,
    // and the wait below fails if the program cannot start.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // Text taken from a PDF can contain compatibility forms of Chinese characters that look the
    // same but compare unequal; NFKC maps them to the ordinary ones before the search.
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    EXPECT_TRUE(printed.contains(QStringLiteral("袜子"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("快手店"))) << printed.toStdString();

    // Exported to xlsx and read back by a reader we did not write.
    const QString xlsx = dir.filePath(QStringLiteral("sales.xlsx"));
    QString error;
    ASSERT_TRUE(counter.ExportXlsx(xlsx, &error)) << error.toStdString();
    const TXlsxRows sheet = ReadXlsxRows(xlsx);
    ASSERT_TRUE(sheet.Finished);
    const QStringList &rows = sheet.Rows;
    // The header plus three groups: T恤 was sold by two shops and so takes two rows.
    ASSERT_EQ(rows.size(), 4) << sheet.Error.toStdString();
    EXPECT_EQ(rows.at(0), QStringLiteral("卖出店铺|店铺类型|商品标题|实付金额|数量统计"));
    EXPECT_EQ(rows.at(1), QStringLiteral("淘宝店|淘宝、天猫、供销|袜子|12|5"));

    // The window draws the charts (offscreen).
    TfrmSimpleSaleCount form(prompts);
    form.Controller().SetOption(TSaleCountOption::Title, false);
    form.show();
    form.TopCountType_cbb->setCurrentText(QStringLiteral("快递票数统计表"));
    form.StartCount();
    EXPECT_EQ(form.Controller().Result().Columns, (QStringList{"快递类型", "快递票数"}));
    form.resize(1200, 760);
    // Lets the pending resize and layout events run before the chart is grabbed.
    QApplication::processEvents();
    const QImage chart = form.Charts[0]->grab().toImage();
    ASSERT_FALSE(chart.isNull());
    int bars = 0;
    // Samples every second pixel in both directions and counts exact matches with the bar colour.
    // The low threshold only tells drawn bars from an empty chart, without tying the test to their
    // size.
    for (int y = 0; y < chart.height(); y += 2)
        for (int x = 0; x < chart.width(); x += 2)
            bars += chart.pixelColor(x, y) == QColor(0x99, 0xD1, 0x16) ? 1 : 0;
    EXPECT_GT(bars, 20);
    form.hide();
}

// The charts' value axes: whole steps of 1, 2 or 5 times a power of ten, whole numbers for the counts.
struct ChartAxisCase {
    const char *name;
    double top;
    bool counts;
    double max;
    // Counts both ends of the axis, so a maximum of 150 with 4 ticks means steps of 50.
    int ticks;
    const char *format;
};

class ChartAxisTest : public testing::TestWithParam<ChartAxisCase> {};

TEST_P(ChartAxisTest, StepsWholeAndEndsAboveTheHighestBar)
{
    const ChartAxisCase &c = GetParam();
    const TSimpleSaleCountController::TChartAxis axis = TSimpleSaleCountController::ValueAxis(c.top, c.counts);
    EXPECT_DOUBLE_EQ(axis.Max, c.max);
    EXPECT_EQ(axis.TickCount, c.ticks);
    EXPECT_EQ(axis.LabelFormat, QString::fromLatin1(c.format));
    // Every tick a whole number of the step: a count's ticks are whole counts.
    const double step = axis.Max / (axis.TickCount - 1);
    if (c.counts) {
        EXPECT_DOUBLE_EQ(step, std::round(step));
    }
    // Strictly greater, so a bar never touches the upper edge: a top of 100 moves the axis on to
    // 150.
    EXPECT_GT(axis.Max, c.top);
}

// For example, 13 waybills take a step of 5 and end at 15, while 0.6 takes a step of 0.2, ends at
// 0.8 and needs two decimals in its labels.
const ChartAxisCase kChartAxisCases[] = {
    {"NothingCounted", 0, true, 1, 2, "%d"},
    {"OneWaybill", 1, true, 2, 3, "%d"},
    {"TwoWaybills", 2, true, 3, 4, "%d"},
    {"ThirteenWaybills", 13, true, 15, 4, "%d"},
    {"AHundredWaybills", 100, true, 150, 4, "%d"},
    {"ADaysPayments", 18363.5, false, 20000, 3, "%.0f"},
    {"SmallPayments", 0.6, false, 0.8, 5, "%.2f"},
};

// Uses the case's own name in the test name instead of an index; GoogleTest requires such names to
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, ChartAxisTest, testing::ValuesIn(kChartAxisCases),
                         [](const testing::TestParamInfo<ChartAxisCase> &info) { return std::string(info.param.name); });

} // namespace
