// The small order and log views on both backends: the operation log's 1,000-row pages by key in both
// directions with the empty page past either end, its keyword taken literally; the download log by state;
// the "Orders.View" filters (a tab, a list, and a custom condition accepted only as bound comparisons of
// known columns); the notification history of seven days by kind; and the single-order look-up.
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/views/order_log_views.h"
#include "runtime/clock.h"
#include "schema_test_support.h"
#include "server/global_api.h"

#include <QDate>

namespace {

class OrderLogViewsTest : public ShippedDbTest {
protected:
    // Inserts rows that are alike down to the time, so top_log_id, which the database fills in, is
    // what tells them apart. The paging test can therefore pass only if the pages follow the key.
    void Log(int rows, const QString &category = QStringLiteral("打印"), const QString &content = QStringLiteral("打印订单"))
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_log (top_time, top_uid, top_content, top_category) VALUES (:time, 'velmora', :content, :category)"));
        for (int i = 0; i < rows; ++i) {
            // One query object serves the whole loop, so the values of the previous row are
            // cleared before the same three names are bound again.
            q.ClearParams()
                .Bind(QStringLiteral(":time"), TSqlDialect::DateTimeToDb(TDateTime::Parse("2026-12-01 10:00:00")))
                .Bind(QStringLiteral(":content"), content)
                .Bind(QStringLiteral(":category"), category);
            q.ExecSql();
        }
    }
    // The paging test states its expected ids as offsets from this value. It does not matter where
    // the numbering starts, but the rows of one Log call must get consecutive ids.
    qint64 Max() { return Dm().QueryValue(QStringLiteral("SELECT MAX(top_log_id) FROM top_log")).toLongLong(); }
    static qint64 Id(TLogViewerController &log, int row) { return log.Model().Value(row, QStringLiteral("top_log_id")).toLongLong(); }
};

// With N as the newest id, the 2,500 rows give forward pages starting at N, N-1000 and N-2000, the
// third holding the remaining 500. The steps after that check how the controller leaves the empty
// page and where the pages lie afterwards, so the order of the calls matters: each one starts from
// the position the previous one left.
TEST_P(OrderLogViewsTest, TheOperationLogPagesAThousandRowsByKey)
{
    Log(2500);
    TLogViewerController log(Db());
    log.SetFilter(0, QString(), QString());
    log.FirstPage();
    ASSERT_EQ(log.Rows(), 1000);
    const qint64 newest = Max();
    EXPECT_EQ(Id(log, 0), newest) << "newest first";
    log.NextPage();
    ASSERT_EQ(log.Rows(), 1000);
    EXPECT_EQ(Id(log, 0), newest - 1000);
    log.NextPage();
    ASSERT_EQ(log.Rows(), 500);
    log.NextPage();
    EXPECT_EQ(log.Rows(), 0) << "past the end: an empty page";
    // Going on from the empty page fills a whole page from the oldest end instead of showing the
    // 500-row remainder again. It holds newest-1500 down to newest-2499, so index 999 is the first
    // row inserted.
    log.NextPage();
    ASSERT_EQ(log.Rows(), 1000) << "pressed again: the last (oldest) page";
    EXPECT_EQ(Id(log, 999), newest - 2499);
    // The page before is counted from the first key of the current one: newest-500 down to
    // newest-1499. After the turn at the end, the pages no longer start at multiples of 1,000 from
    // the newest row.
    log.PriorPage();
    ASSERT_EQ(log.Rows(), 1000);
    EXPECT_EQ(Id(log, 999), newest - 1499);
    // LastPage gives the same page as the second press past the end, with newest-1500 in its first
    // row.
    log.LastPage();
    EXPECT_EQ(Id(log, 0), newest - 1500);
}

TEST_P(OrderLogViewsTest, TheKeywordAndTheCategoryAreSearchedAsTyped)
{
    // Three contents hold "100%" and two hold "1000". If the typed % acted as a wildcard, the
    // first search would also match the "1000" rows and return 5 instead of 3.
    Log(3, QStringLiteral("打印"), QStringLiteral("打印订单 100% 完成"));
    Log(2, QStringLiteral("打印"), QStringLiteral("打印订单 1000 完成"));
    Log(4, QStringLiteral("发货"), QStringLiteral("发货 O'Brien"));
    TLogViewerController log(Db());
    log.SetFilter(0, QString(), QStringLiteral("100%"));
    log.FirstPage();
    EXPECT_EQ(log.Rows(), 3) << "a typed % is a percent sign";
    log.SetFilter(0, QString(), QStringLiteral("O'Brien"));
    log.FirstPage();
    EXPECT_EQ(log.Rows(), 4) << "a quote is part of the keyword";
    // An empty keyword leaves the category as the sole condition, which gives the four 发货 rows.
    // The next filter sets both, and the keyword narrows the five 打印 rows to two.
    log.SetFilter(2, QStringLiteral("发货"), QString());
    log.FirstPage();
    EXPECT_EQ(log.Rows(), 4);
    log.SetFilter(1, QStringLiteral("打印"), QStringLiteral("1000"));
    log.FirstPage();
    EXPECT_EQ(log.Rows(), 2);
    EXPECT_FALSE(log.Sql().contains(QStringLiteral("1000 "))) << "values are bound: " << log.Sql().toStdString();
}

// RootText stands for no restriction and lists the three rows; a state text lists the rows whose
// top_exception equals it, two and one here. CurrentBuyer is read without picking a row first, so
// selecting a state must leave the model on a row.
TEST_P(OrderLogViewsTest, TheDownloadLogListsByState)
{
    Exec(QStringLiteral("INSERT INTO top_push (top_tid, top_exception, top_shop_kind, top_buyer_nick) VALUES "
                        "('T1', '打印后信息变更', 'Top', 'b1'), ('T2', '打印后买家申请退款', 'Top', 'b2'), ('T3', '打印后信息变更', 'Top', 'b3')"));
    TPushLogController pushes(Db());
    pushes.SelectState(TPushLogController::RootText);
    EXPECT_EQ(pushes.Model().rowCount(), 3);
    pushes.SelectState(QStringLiteral("打印后信息变更"));
    EXPECT_EQ(pushes.Model().rowCount(), 2);
    pushes.SelectState(QStringLiteral("打印后买家申请退款"));
    ASSERT_EQ(pushes.Model().rowCount(), 1);
    EXPECT_EQ(pushes.CurrentBuyer(), QStringLiteral("b2"));
}

struct TViewCase {
    const char *name;
    const char *payload;
    int tab;      // -1: the list window
    int rows;     // listed orders
    // When this is set, tab and rows are not looked at, because the test returns right after
    // checking the refusal.
    bool refused = false;
};
// Four orders: T1 to print, T2 printed today, T3 waiting for audit, T4 printed and sent today.
const TViewCase ViewCases[] = {
    {"UnprintInCapitalsSwitchesToTheFirstTab", R"x({"filter":"UNPRINT"})x", TMainTabs::PrintIndex, 0},
    {"PresendSwitchesToTheShippingTab", R"x({"filter":"presend"})x", TMainTabs::FaHuoIndex, 0},
    {"ViewOnlyListsTheUnprinted", R"x({"filter":"unprint","viewOnly":true})x", -1, 1},
    {"PrintedToday", R"x({"filter":"printed"})x", -1, 2},
    {"SentToday", R"x({"filter":"sent"})x", -1, 1},
    {"AnUnknownFilterListsAll", R"x({"filter":"whatever"})x", -1, 4},
    {"AnEmptyCustomListsAll", R"x({"filter":"custom","custom":""})x", -1, 4},
    {"ACustomComparisonIsBound", R"x({"filter":"custom","custom":"top_tid = 'T3' or top_tid='T4'"})x", -1, 2},
    {"ACustomLikeAndNumber", R"x({"filter":"custom","custom":"top_tid LIKE 'T%' AND top_exception_status = 1"})x", -1, 1},
    {"ACustomSubqueryIsRefused", R"x({"filter":"custom","custom":"top_tid IN (SELECT top_tid FROM top_trade)"})x", -1, 0, true},
    {"ACustomStatementIsRefused", R"x({"filter":"custom","custom":"1=1; DELETE FROM top_trade"})x", -1, 0, true},
    {"AnUnknownColumnIsRefused", R"x({"filter":"custom","custom":"top_secret = 'x'"})x", -1, 0, true},
    {"ACommentIsRefused", R"x({"filter":"custom","custom":"top_tid = 'T1' --"})x", -1, 0, true},
    {"AQuoteInsideAValueStaysAValue", R"x({"filter":"custom","custom":"top_buyer_nick = 'O''Brien'"})x", -1, 1},
};

// Runs each row of ViewCases against a freshly filled database. The row counts in the table depend
// on the four orders added in SetUp, so a new or changed order means going through those counts
// again.
class OrdersViewTest : public DbCaseTest<TViewCase> {
protected:
    void SetUp() override
    {
        DbCaseTest<TViewCase>::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the
        // upgrade and the inserts would still run for a skipped case.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        const auto add = [this](const char *tid, bool printed, const char *status, int exception, bool sentToday, const char *buyer) {
            TTradeRecord row;
            row.Tid = row.SourceTid = QString::fromLatin1(tid);
            // The number is the tid without its letter, so "T3" gives 3 and each order has its
            // own.
            row.XuHao = QString::fromLatin1(tid).mid(1).toLongLong();
            row.PrintLogisticsStatus = printed;
            // The print time is the current time because the request is built for the current date
            // and the "printed" case expects today's orders. An unprinted order keeps a zero time;
            // ConsignTime below follows the same rule for "sent".
            row.PrintLogisticsTime = printed ? TDateTime::Now() : TDateTime();
            row.Status = QString::fromLatin1(status);
            row.ExceptionStatus = exception != 0;
            row.ConsignTime = sentToday ? TDateTime::Now() : TDateTime();
            row.ShopKind = QStringLiteral("NoShop");
            row.BuyerNick = QString::fromUtf8(buyer);
            const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路"));
            TTradeApi(&Db()).Insert(row, r, r, r);
        };
        // T1 and T3 are both unprinted, but the exception on T3 keeps it out of the "unprint"
        // list, which expects one row. T2 and T4 make the two printed rows, and T4 is the one
        // sent.
        add("T1", false, "WAIT_SELLER_SEND_GOODS", 0, false, "甲");
        add("T2", true, "WAIT_SELLER_SEND_GOODS", 0, false, "乙");
        add("T3", false, "WAIT_SELLER_SEND_GOODS", 1, false, "O'Brien");
        add("T4", true, "WAIT_BUYER_CONFIRM_GOODS", 0, true, "丁");
    }
};

// Checks the outcomes in the order in which they exclude each other: a refused condition ends the
// test, then a tab, and what remains must be a query that runs. The SQL is executed with its bound
// values, so a wrong column or a missing parameter fails here too.
TEST_P(OrdersViewTest, TheFilterPicksATabOrTheListedOrders)
{
    const TViewCase &c = TestCase();
    const TTradeViewRequest request = TTradeViewRequest::FromPayload(TJson::Parse(QByteArray(c.payload)), QDate::currentDate());
    EXPECT_EQ(request.RefusedCondition, c.refused);
    if (c.refused)
        return;
    if (c.tab >= 0) {
        // A missing tab turns into -1 and shows up as a mismatch, since the cases on this path
        // expect 0 or more.
        EXPECT_EQ(request.Tab.value_or(-1), c.tab);
        return;
    }
    ASSERT_FALSE(request.Tab.has_value());
    EXPECT_EQ(request.Caption, TTradeViewRequest::DefaultCaption);
    TAqApi q(Db());
    q.SetSql(request.Sql).Bind(request.Params).Open();
    int rows = 0;
    for (; !q.Eof(); q.Next())
        ++rows;
    EXPECT_EQ(rows, c.rows) << request.Sql.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, OrdersViewTest,
                         testing::Combine(testing::Values(TTestBackend::Sqlite, TTestBackend::Postgres), testing::ValuesIn(ViewCases)),
                         DbCaseName<TViewCase>);

TEST_P(OrderLogViewsTest, TheHistoryKeepsSevenDaysByKind)
{
    // Stores a notice received the given number of days ago, counted back from now, so the
    // seven-day limit is tested relative to the day of the run.
    const auto notice = [this](const char *kind, const char *title, int daysAgo) {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_notice (type_ident, title, ignored, recv_time, content) VALUES (:kind, :title, 0, :time, '<b>x</b>')"))
            .Bind(QStringLiteral(":kind"), QString::fromLatin1(kind))
            .Bind(QStringLiteral(":title"), QString::fromUtf8(title))
            .Bind(QStringLiteral(":time"), TSqlDialect::DateTimeToDb(TDateTime::FromQDateTime(TDateTime::Now().ToQDateTime().addDays(-daysAgo))))
            .ExecSql();
    };
    notice("BuyerAddr", "改地址一", 1);
    notice("BuyerAddr", "改地址二", 0);
    notice("System", "系统", 2);
    notice("Unknown", "不认识", 1);
    notice("Aftersale", "太旧", 9);
    // Loading also cleans up: the nine-day-old notice is deleted from the table, not just left
    // out. The roots come back in a fixed order, with BuyerAddr at index 0 and the System notice
    // at index 3.
    const std::vector<TNotifyRoot> roots = TNotifyHistory::Load();
    ASSERT_EQ(roots.size(), 4u) << "every kind, empty ones too";
    ASSERT_EQ(roots[0].Items.size(), 2u);
    // This notice was inserted second but is the more recent one, so the order follows the
    // received time. The title is compared by its end because the item puts other text and a space
    // before it.
    EXPECT_TRUE(roots[0].Items[0].Title.endsWith(QStringLiteral(" 改地址二"))) << "newest first";
    EXPECT_TRUE(roots[1].Items.empty()) << "the old one is gone";
    EXPECT_TRUE(roots[2].Items.empty());
    ASSERT_EQ(roots[3].Items.size(), 1u);
    // The four left are two BuyerAddr, one System and the one of kind "Unknown", which appears
    // under no root and yet stays in the table.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_notice")).toInt(), 4) << "older than seven days deleted";
}

VELMORA_DB_TEST_SUITE(OrderLogViewsTest);

} // namespace
