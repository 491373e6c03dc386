// The order pages of the main window on both backends: what each page lists and in which order, the
// status texts with their counts, the refresh keeping the current order and coalescing a burst of
// "Orders.Changed", the quick search, the side lists; the row rules' colours and texts; and the to-print
// grid of the real window painting deadline colours and held rows (pixels of the grabbed grid).
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/table_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "orders/workspace/filters/basic_filter_form.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/tabs/order_row_rules.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "platform/helpers/local_settings.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/clock.h"
#include "schema_test_support.h"
#include "server/global_api.h"
#include "ui/db_grid.h"
#include "ui/db_grid_proxy.h"
#include "workspace_test_support.h"

#include <QApplication>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

// The id signed in by the fixture. Seed rows and SQL statements repeat it as the literal 'u1', so
// a change here must be made in those strings too.
const QString Me = QStringLiteral("u1");

// Runs the order pages without a window: a TMainController gets a host whose callbacks record into
// the fixture, and TOrderTabs is installed on top of it. Tests store rows, drive the controller or
// the tabs, and then read the lists back from the shared top_trade grid model.
class OrderTabsTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base SetUp does not end this override, so it has to return by itself
        // before it touches the database.
        if (IsSkipped())
            return;
        // The schema has to be in place before the controller and the tabs are built, as the tests
        // query and fill its tables.
        UpgradeTo(Db(), ShippedDocument());
        ASSERT_TRUE(dir.isValid());
        TGlobalApi::SetAllRights(true);
        TGlobalApi::SetLoggedIn(true);
        TGlobalApi::SetTopUid(Me);
        // The table API gets its user through a callback, separately from the global top uid set
        // above; both have to name the same user or locks written by one would look foreign to the
        // other.
        TableApiSession::SetUserIdSource([] { return Me; });
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        settings->Load();
        TMainWindowHost host;
        // The reload decision is queued instead of run. A test can thus look at the state between
        // a signal and its reload, and then let the reload happen with RunDeferred.
        host.DeferRefresh = [this](std::function<void()> decide) { deferred.push_back(std::move(decide)); };
        // Flattens a hint to "control|title|text", so one string comparison covers all three
        // parts.
        host.ForceHint = [this](const QString &control, const QString &title, const QString &text) {
            hints << control + u'|' + title + u'|' + text;
        };
        host.RepaintGrids = [this] { ++repaints; };
        // The controller takes the settings and prompts that the fixture owns, and the host is set
        // before Create so that the callbacks are in place from the start.
        controller = std::make_unique<TMainController>(TMainServices{Dm(), *settings, nullptr, {QStringLiteral("velmora")}}, prompts);
        controller->SetWindowHost(host);
        controller->Create();
        // The tabs are built on a controller that has already been created, and TearDown takes the
        // two down in the reverse order.
        tabs = std::make_unique<TOrderTabs>(*controller);
        tabs->Install();
    }
    // Also runs after a skipped SetUp, where the pointers are still null and reset does nothing.
    // The tabs go before the controller they were built on, and both go before the base class
    // closes the database.
    void TearDown() override
    {
        tabs.reset();
        controller.reset();
        // The user source and the TGlobalApi values are static and outlive the fixture, so they
        // are put back or the next test in the process would start signed in.
        TableApiSession::SetUserIdSource(nullptr);
        TGlobalApi::SetLoggedIn(false);
        TGlobalApi::SetTopUid(QString());
        TGlobalApi::SetAllRights(false);
        DbTest::TearDown();
    }
    // One order to store, with defaults for an unprinted, unheld order that waits for shipping.
    // Seed fills it by position, so a new field belongs at the end; inserted in the middle it
    // would shift the values of the existing initialisers.
    struct TRow {
        const char *tid;
        qint64 group;
        const char *pay = "2026-12-01 10:00:00";
        bool printed = false;
        bool exception = false;
        const char *status = "WAIT_SELLER_SEND_GOODS";
        const char *lock = "";
        const char *nick = "buyer";
        const char *mobile = "13800000000";
        const char *memo = "";
    };
    // Turns a TRow into a trade record and inserts it with its receiver data. A lock also sets the
    // tick, and a printed order also gets a print time, so the paired columns agree.
    void Stored(const TRow &r)
    {
        TTradeRecord row;
        row.Tid = row.SourceTid = QString::fromUtf8(r.tid);
        // The group number is what merges orders: rows with equal XuHao, such as P1 and P2 with 7,
        // count as one merged parcel in the status text.
        row.XuHao = r.group;
        row.PayTime = TDateTime::Parse(QString::fromUtf8(r.pay));
        row.PrintLogisticsStatus = r.printed;
        // Yesterday at 08:00:00, where the digits in the format stand for themselves. The date is
        // relative to today so that it stays inside the 15-day print time list, and the fixed hour
        // gives S1 and D1 the same print time.
        if (r.printed)
            row.PrintLogisticsTime = TDateTime::Parse(QDateTime::currentDateTime().addDays(-1).toString(QStringLiteral("yyyy-MM-dd 08:00:00")));
        row.ExceptionStatus = r.exception;
        row.ExceptionMemo = QString::fromUtf8(r.memo);
        row.Status = QString::fromUtf8(r.status);
        row.LockUid = QString::fromUtf8(r.lock);
        // The tick follows the lock: a row held by someone is stored as ticked, a free one as not
        // ticked.
        row.XuanZhong = !row.LockUid.isEmpty();
        row.BuyerNick = QString::fromUtf8(r.nick);
        row.ShopKind = QStringLiteral("Fix");
        row.SellerNick = QStringLiteral("s1");
        const TPrivacyValues plain = TPrivacyValues::Create(QStringLiteral("张三"), QString::fromUtf8(r.mobile), "", QStringLiteral("文三路1号"));
        // The search values are keys derived from the same name, mobile and address as the plain
        // ones. If the two sets differed, a search by mobile would miss an order whose displayed
        // number matches.
        const TPrivacyValues search = TPrivacyValues::Create(TSimpleComplexSearch::GetSearchKey(QStringLiteral("张三")),
                                                             TSimpleComplexSearch::GetSearchKey(QString::fromUtf8(r.mobile)), "",
                                                             TSimpleComplexSearch::GetSearchKey(QStringLiteral("文三路1号")));
        TTradeApi(&Db()).Insert(row, plain, plain, search);
    }
    // Eight orders in seven groups. P1 to P4 are unprinted, with P3 held by the signed-in user and
    // P4 by another; S1 is printed and awaits shipping; E1 and E2 carry exceptions; D1 is printed
    // and finished. The expected lists and counts in the tests depend on this mix.
    void Seed()
    {
        Stored({"P1", 7, "2026-12-01 12:00:00"});
        Stored({"P2", 7, "2026-12-01 09:00:00"});  // merged with P1, paid earlier
        Stored({"P3", 9, "2026-12-02 08:00:00", false, false, "WAIT_SELLER_SEND_GOODS", "u1", "小明", "13912345678"});
        Stored({"P4", 8, "2026-12-01 08:00:00", false, false, "WAIT_SELLER_SEND_GOODS", "u2"});
        Stored({"S1", 3, "2026-12-01 08:00:00", true});
        Stored({"E1", 4, "2026-12-01 08:00:00", false, true, "WAIT_SELLER_SEND_GOODS", "", "b", "1", "有退款的订单"});
        Stored({"E2", 5, "2026-12-01 08:00:00", false, true, "TRADE_CLOSED", "", "b", "1", "地址异常"});
        Stored({"D1", 6, "2026-12-01 08:00:00", true, false, "TRADE_FINISHED"});
    }
    // The pages share this one top_trade model, so after a tab change or a search on another page
    // the same accessor returns the new page's rows.
    TGridModel &Orders() { return *Dm().GridModel(TTableNameEnum::top_trade); }
    // Order numbers in display order. Everything is fetched first, because a model that loads in
    // portions would report a rowCount that is too small.
    QStringList Shown()
    {
        QStringList out;
        Orders().FetchAll();
        for (int r = 0; r < Orders().rowCount(); ++r)
            out << Orders().Value(r, QStringLiteral("top_tid")).toString();
        return out;
    }
    QString CurrentTid() { return Orders().Value(Orders().CurrentRow(), QStringLiteral("top_tid")).toString(); }
    // Swaps the queue out before running it. A callback that defers again then pushes into the
    // emptied member, not into the vector being iterated, and waits for the next call.
    void RunDeferred()
    {
        std::vector<std::function<void()>> run;
        run.swap(deferred);
        for (auto &f : run)
            f();
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    // Handed to the controller at construction, so it has to live at least as long as the
    // controller does.
    TRecordingPrompts prompts;
    std::unique_ptr<TMainController> controller;
    std::unique_ptr<TOrderTabs> tabs;
    // Filled by the host callback that captures this fixture, as are hints and repaints; TearDown
    // drops the controller while these members still exist.
    std::vector<std::function<void()>> deferred;
    QStringList hints;
    int repaints = 0;
};

TEST_P(OrderTabsTest, EachPageListsItsOrdersInItsOrderWithItsCountsAndSwitchingChangesTheStatement)
{
    Seed();
    controller->Refresh().UserRefresh();
    // Groups run 9, 8, 7, and inside group 7 the order paid at 09:00 (P2) comes before the one
    // paid at 12:00 (P1).
    EXPECT_EQ(Shown(), (QStringList{"P3", "P4", "P2", "P1"})) << "group descending, then paid first";
    EXPECT_EQ(CurrentTid(), QStringLiteral("P3"));
    // The refresh released the user's own rows first.
    EXPECT_EQ(tabs->State(TMainTabs::PrintIndex).Tip,
              QStringLiteral("当前选项卡：共【4】单，自动合并【1】单，用户选中【0】人订单，点击可刷新"));
    // Ticks three orders directly in the database. P1 and P2 share group 7, so the text below
    // counts two buyers, not three.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'u1' WHERE top_tid IN ('P1','P2','P3')")).ExecSql();
    // Recounts without reloading; a UserRefresh here would release the ticks that are to be
    // counted.
    tabs->RecomputeTip(TMainTabs::PrintIndex);
    EXPECT_EQ(tabs->State(TMainTabs::PrintIndex).Tip,
              QStringLiteral("当前选项卡：共【4】单，自动合并【1】单，用户选中【2】人订单，点击可刷新"));
    const QString printSql = tabs->CurrentSql();
    EXPECT_TRUE(printSql.contains(QStringLiteral("top_print_logistics_status = 0"))) << printSql.toStdString();

    // The page is left with three orders still ticked by the user, which is what makes the release
    // check further down meaningful.
    controller->ChangeTab(TMainTabs::ExceptionIndex);
    EXPECT_NE(tabs->CurrentSql(), printSql);
    // Group 5 before group 4, the same descending rule as on the to-print page.
    EXPECT_EQ(Shown(), (QStringList{"E2", "E1"}));
    EXPECT_EQ(controller->Tabs().Caption(TMainTabs::ExceptionIndex), QStringLiteral("等待审核订单（2）"));
    QStringList reasons = tabs->State(TMainTabs::ExceptionIndex).Reasons;
    // Sorted because the test fixes which reasons are offered, not their order.
    reasons.sort();
    EXPECT_EQ(reasons, (QStringList{"地址异常", "有退款的订单"}));
    // Switching released the user's selection.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid = 'u1'")).toInt(), 0);

    controller->ChangeTab(TMainTabs::AllIndex);
    EXPECT_EQ(Shown().size(), 8);
    // Eight orders in seven groups still give one merge, and this page adds its note about the row
    // limit to the text.
    EXPECT_EQ(tabs->State(TMainTabs::AllIndex).Tip,
              QStringLiteral("当前选项卡：共【8】单，自动合并【1】单，用户选中【0】人订单，点击可刷新（订单较多，默认仅显示了最近3000单.）"));
    const QStringList times = tabs->State(TMainTabs::AllIndex).PrintTimes;
    // Four entries leave room for the leading "all" entry, the print time shared by S1 and D1, and
    // the two fixed entries at the end.
    ASSERT_GE(times.size(), 4);
    EXPECT_EQ(times.first(), QStringLiteral("全部"));
    EXPECT_EQ(times.mid(times.size() - 2), (QStringList{"1900-01-01 00:00:00", "显示所有打印时间"}));
    EXPECT_EQ(tabs->State(TMainTabs::AllIndex).PrintTimesCaption, QStringLiteral("最近15天打印时间"));
    // Clicking a row replaces the page's status text with the name of the page where that order
    // belongs; E1 has an exception, so it points to the review page.
    tabs->AllRowClicked(QStringLiteral("E1"));
    EXPECT_EQ(tabs->State(TMainTabs::AllIndex).Tip, QStringLiteral("当前鼠标定位订单所在选项卡智能提示->等待审核订单"));
}

TEST_P(OrderTabsTest, ARefreshKeepsTheFilterAndTheCurrentOrderAndABurstOfChangesReloadsOnce)
{
    Seed();
    controller->Refresh().UserRefresh();
    // Only the difference to this count is checked, so the number of reloads made while setting up
    // does not matter.
    const int before = tabs->Refreshes(TMainTabs::PrintIndex);
    // QuickSearch returns a message for the user, and an empty string means that the search ran.
    ASSERT_TRUE(tabs->QuickSearch(TMainTabs::PrintIndex, QStringLiteral("小明")).isEmpty());
    EXPECT_EQ(Shown(), QStringList{"P3"});
    // Three changes in one burst: one reload, the search still in force.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(controller->Signals().Dispatch(QStringLiteral("Orders.Changed"), TJson()));
    // Dispatching has only queued the decision so far; the page has not been read again.
    EXPECT_EQ(tabs->Refreshes(TMainTabs::PrintIndex), before);
    RunDeferred();
    EXPECT_EQ(tabs->Refreshes(TMainTabs::PrintIndex), before + 1);
    EXPECT_EQ(Shown(), QStringList{"P3"});

    // Without a filter the current order stays current by key, wherever another PC's change moved it.
    controller->Refresh().UserRefresh();
    // RowOfKey expects the top_trade_id key, so the order number is translated by a query first.
    Orders().SetCurrentRow(Orders().RowOfKey(Dm().QueryValue(QStringLiteral("SELECT top_trade_id FROM top_trade WHERE top_tid = 'P2'"))));
    ASSERT_EQ(CurrentTid(), QStringLiteral("P2"));
    // Group 20 sorts ahead of group 9, which moves P2 from row 2 to row 3. Keeping the row index
    // would make P4 current; keeping the key leaves P2 current.
    Stored({"P0", 20});
    // The payload asks for the selection to be cleared, and the current row still has to survive
    // that.
    ASSERT_TRUE(controller->Signals().Dispatch(QStringLiteral("Orders.Changed"), TJson::Parse(QByteArray(R"({"clearSelection":true})"))));
    RunDeferred();
    EXPECT_EQ(Shown().first(), QStringLiteral("P0"));
    EXPECT_EQ(CurrentTid(), QStringLiteral("P2"));
    // The refresh button drops the filter.
    ASSERT_TRUE(tabs->QuickSearch(TMainTabs::PrintIndex, QStringLiteral("P1")).isEmpty());
    controller->Refresh().UserRefresh();
    // The four seeded to-print orders plus P0.
    EXPECT_EQ(Shown().size(), 5);
}

TEST_P(OrderTabsTest, TheQuickSearchFindsByBuyerMobileAndOrderNumberWithinThePage)
{
    Seed();
    controller->Refresh().UserRefresh();
    // Blank input is refused with a prompt, so a search for spaces does not count as a search for
    // everything.
    EXPECT_EQ(tabs->QuickSearch(TMainTabs::PrintIndex, QStringLiteral("  ")), QStringLiteral("请输入要查询的内容"));
    // One key for each searchable field (buyer, mobile, order number), and then an order that
    // exists but lies outside the page.
    const std::pair<const char *, QStringList> cases[] = {
        {"小明", {"P3"}}, {"13912345678", {"P3"}}, {"P4", {"P4"}}, {"E1", {}},  // E1 waits for review
    };
    for (const auto &[key, tids] : cases) {
        ASSERT_TRUE(tabs->QuickSearch(TMainTabs::PrintIndex, QString::fromUtf8(key)).isEmpty());
        EXPECT_EQ(Shown(), tids) << key;
    }
    // The search names its page, and no ChangeTab precedes it; the shared model then holds that
    // page's result.
    ASSERT_TRUE(tabs->QuickSearch(TMainTabs::ExceptionIndex, QStringLiteral("E1")).isEmpty());
    EXPECT_EQ(Shown(), QStringList{"E1"});
    ASSERT_TRUE(tabs->QuickSearch(TMainTabs::AllIndex, QStringLiteral("D1")).isEmpty());
    EXPECT_EQ(Shown(), QStringList{"D1"});
    // The to-ship page searches its printed orders.
    ASSERT_TRUE(tabs->QuickSearch(TMainTabs::FaHuoIndex, QStringLiteral("S1")).isEmpty());
    EXPECT_EQ(Shown(), QStringList{"S1"});
    // P3 exists but is unprinted, so the to-ship page has to come back empty.
    ASSERT_TRUE(tabs->QuickSearch(TMainTabs::FaHuoIndex, QStringLiteral("P3")).isEmpty());
    EXPECT_EQ(Shown(), QStringList{});
}

TEST_P(OrderTabsTest, TheSearchDialogJoinsTheFilledFieldsOnTheActivePageAndRefusesASerialThatIsNoNumber)
{
    Seed();
    controller->Refresh().UserRefresh();
    using TFields = QList<QPair<QString, QString>>;
    // Column names are plain ASCII, whereas the typed text can be Chinese and has to be read as
    // UTF-8.
    const auto field = [](const char *column, const char *text) { return QPair<QString, QString>(QString::fromLatin1(column), QString::fromUtf8(text)); };
    // Each case names a page, the filled fields, exact or partial matching, and the orders
    // expected in display order. Blank fields drop out: with both of them blank the whole page is
    // listed.
    const struct {
        const char *name;
        int page;
        TFields fields;
        bool partial;
        QStringList shown;
    } cases[] = {
        {"AllEmptyListsThePage", TMainTabs::PrintIndex, {field("top_tid", " "), field("top_plain_recv_name", "")}, false, {"P3", "P4", "P2", "P1"}},
        {"SerialWholeGroup", TMainTabs::PrintIndex, {field("top_xuhao", "7")}, false, {"P2", "P1"}},
        {"OrderNumberExact", TMainTabs::PrintIndex, {field("top_tid", "P4")}, false, {"P4"}},
        {"OrderNumberPartial", TMainTabs::PrintIndex, {field("top_tid", "P")}, true, {"P3", "P4", "P2", "P1"}},
        {"ReceiverMobilePartial", TMainTabs::PrintIndex, {field("top_plain_recv_mobile", "91234")}, true, {"P3"}},
        {"ReceiverNameExactNeedsTheWholeName", TMainTabs::PrintIndex, {field("top_plain_recv_name", "张")}, false, {}},
        {"FieldsJoinedByAnd", TMainTabs::PrintIndex, {field("top_plain_recv_name", "张三"), field("top_buyer_nick", "小明")}, false, {"P3"}},
        {"AQuoteIsText", TMainTabs::PrintIndex, {field("top_tid", "x' OR '1'='1")}, false, {}},
        {"TheShippingPageByItsMode", TMainTabs::FaHuoIndex, {field("top_plain_recv_addr", "文三路")}, true, {"S1"}},
        {"ThePendingPage", TMainTabs::ExceptionIndex, {field("top_xuhao", "5")}, false, {"E2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Ticks P3 again in each pass, because the previous search released it and the release
        // check would otherwise have nothing to prove.
        TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = :me WHERE top_tid = 'P3'")).Bind(":me", Me).ExecSql();
        EXPECT_TRUE(tabs->FieldSearch(c.page, c.fields, c.partial).isEmpty());
        EXPECT_EQ(Shown(), c.shown);
        // The one lock left is P4's, held by u2. A count of 2 would mean P3 was not released, and
        // 0 that another user's lock was removed.
        EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid <> ''")).toInt(), 1)
            << "the search released the user's ticks (P4 stays another user's)";
    }
    const QString before = tabs->CurrentSql();
    // A serial has to parse as a whole number. "7a" is rejected outright, not cut down to 7, which
    // would have listed P1 and P2.
    EXPECT_EQ(tabs->FieldSearch(TMainTabs::PrintIndex, {field("top_xuhao", "7a")}, false),
              QStringLiteral("订单序号必需是整数，\"7a\" 不有一个有效的整数"));
    EXPECT_EQ(tabs->CurrentSql(), before) << "no search ran";
}

TEST_P(OrderTabsTest, TheSideListsNarrowThePage)
{
    Seed();
    controller->ChangeTab(TMainTabs::ExceptionIndex);
    tabs->ReasonClicked(QStringLiteral("有退款的订单"));
    EXPECT_EQ(Shown(), QStringList{"E1"});
    EXPECT_EQ(tabs->State(TMainTabs::ExceptionIndex).Tip, QStringLiteral("此审核状态订单的解决方案：全选--右键--删除购物车中退款的订单"));
    // The user's ticks go before a side list opens: the list shows none of them.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1,top_lock_uid = :me")).Bind(":me", Me).ExecSql();
    // The status is clicked by its display text, here the one that selects TRADE_CLOSED, which
    // among the exceptions is E2.
    tabs->StatusClicked(TMainTabs::ExceptionIndex, QStringLiteral("付款以后用户退款成功,交易自动关闭"));
    EXPECT_EQ(Shown(), QStringList{"E2"});
    // Read from the loaded row, not from the database: had the ticks been released after the list
    // was opened, the model would still show the old values.
    EXPECT_EQ(Orders().Value(0, QStringLiteral("top_xuanzhong")).toInt(), 0);
    EXPECT_TRUE(Orders().Value(0, QStringLiteral("top_lock_uid")).toString().isEmpty());
    // An unknown status text gives an empty list; it does not fall back to the unfiltered page.
    tabs->StatusClicked(TMainTabs::ExceptionIndex, QStringLiteral("不在列表里"));
    EXPECT_EQ(Shown(), QStringList{});

    controller->ChangeTab(TMainTabs::AllIndex);
    tabs->StatusClicked(TMainTabs::AllIndex, QStringLiteral("交易成功"));
    EXPECT_EQ(Shown(), QStringList{"D1"});
    const QStringList times = tabs->State(TMainTabs::AllIndex).PrintTimes;
    ASSERT_GE(times.size(), 3);
    // Entry 0 is "all", so entry 1 is the first actual print time.
    tabs->PrintTimeClicked(times[1]);
    EXPECT_EQ(Shown().size(), 2) << "S1 and D1 printed at the same time";
    tabs->PrintTimeClicked(QStringLiteral("全部"));
    EXPECT_EQ(Shown().size(), 8);
    // This entry widens the list of print times itself, which is visible in the caption changing
    // from the last 15 days to all.
    tabs->PrintTimeClicked(QStringLiteral("显示所有打印时间"));
    EXPECT_EQ(tabs->State(TMainTabs::AllIndex).PrintTimesCaption, QStringLiteral("全部打印时间"));
    // Mode 0 with a blank courier leaves nothing to filter by, so the call returns a message.
    EXPECT_EQ(tabs->TimeCourierFilter(0, QString(), QString(), QStringLiteral("  ")), QStringLiteral("请选择时间模式或选择快递类型进行筛选"));

    controller->ChangeTab(TMainTabs::JinXiaoCunIndex);
    // Gives the printed order S1 an item that has not left the stock. It fits the first node
    // below, and since no item is marked as shipped out, the second node stays empty.
    TAqApi(Db()).SetSql(QStringLiteral("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title,top_num,top_chuku_status) VALUES ('S1',3,'o1','t',1,0)")).ExecSql();
    tabs->StockNodeClicked(QStringLiteral("已打印未出库"));
    EXPECT_EQ(Shown(), QStringList{"S1"});
    tabs->StockNodeClicked(QStringLiteral("已出库的订单"));
    EXPECT_EQ(Shown(), QStringList{});
}

TEST_P(OrderTabsTest, AttributesAreReadOncePerPageOfRows)
{
    Seed();
    // Written before the refresh, so the first load of the page already has it to read.
    Dm().UpdateAttribute(QStringLiteral("top_trade"), QStringLiteral("P3"), 14000, QStringLiteral("Out"));
    controller->Refresh().UserRefresh();
    const int statements = tabs->TradeAttrs().Statements();
    // One statement serves all four rows of the page, not one per order.
    EXPECT_EQ(statements, 1);
    const TSimpleItemAttrs *p3 = tabs->TradeAttrs().Find(QStringLiteral("P3"));
    ASSERT_NE(p3, nullptr);
    ASSERT_EQ(p3->size(), 1);
    EXPECT_EQ(p3->first().Value, QStringLiteral("Out"));
    // Null means that the order was not read, and an empty list that it was read and has no
    // attributes. The distinction keeps orders without attributes from being queried again.
    ASSERT_NE(tabs->TradeAttrs().Find(QStringLiteral("P1")), nullptr);
    EXPECT_TRUE(tabs->TradeAttrs().Find(QStringLiteral("P1"))->isEmpty());
    tabs->LoadAttrs(0, 3);
    EXPECT_EQ(tabs->TradeAttrs().Statements(), statements) << "rows held are not read again";
}

// The background out-of-range check's findings: an order out of range or maybe so is stored once (a second
// finding updates it), the page's cached attributes are read again, the seller is told and the grids are
// repainted; another state changes nothing.
TEST_P(OrderTabsTest, TheOutOfRangeCheckStoresItsFindingsAndTheGridsShowThem)
{
    Seed();
    controller->Refresh().UserRefresh();
    // Makes sure the cache holds P3 first; otherwise the null expected after the findings would
    // prove nothing.
    ASSERT_NE(tabs->TradeAttrs().Find(QStringLiteral("P3")), nullptr);
    // The payload has the form "order=state". The ASSERT inside leaves only this lambda, so the
    // test goes on after a failed dispatch.
    const auto found = [this](const char *payload) {
        ASSERT_TRUE(controller->Signals().Dispatch(QStringLiteral("Order.Logistics.Blocks.Found"), TJson(QString::fromLatin1(payload))));
    };
    const auto stored = [this](const char *tid) {
        return Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_trade' AND type_id = 14000 AND src_key = '%1'")
                                   .arg(QString::fromLatin1(tid)))
            .toInt();
    };
    // An order inside the range leaves no attribute and raises no hint, but it does count as
    // checked.
    found("P1=Inside");
    EXPECT_EQ(stored("P1"), 0);
    EXPECT_TRUE(hints.isEmpty());
    // Two findings for the same order: the second overwrites the value, leaving one row that says
    // "Out".
    found("P3=Maybe");
    found("P3=Out");
    EXPECT_EQ(stored("P3"), 1);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT val FROM top_attrs WHERE src_key = 'P3' AND type_id = 14000")).toString(), QStringLiteral("Out"));
    EXPECT_EQ(tabs->TradeAttrs().Find(QStringLiteral("P3")), nullptr) << "the cache was cleared";
    // One hint and one repaint for each of the two P3 findings, none for P1.
    EXPECT_EQ(hints.size(), 2);
    EXPECT_EQ(hints.value(0), QStringLiteral("WeiTopFieldValue2_edt|快递超区检查|存在派送超区订单，请注意红底和红字订单"));
    EXPECT_EQ(repaints, 2);
    // Three orders were reported, the harmless one included, and the status line shows the same
    // number.
    EXPECT_EQ(controller->BlockChecked(), 3);
    EXPECT_EQ(controller->Status().Line().Html, QStringLiteral("正在后台进行快递超区检查(已完成:3)……"));
}

VELMORA_DB_TEST_SUITE(OrderTabsTest);

// ---- row rules

struct TRuleCase {
    const char *name;
    const char *kind;
    double minutesLeft;  // deadline − now
    const char *lock;
    // Pairs of attribute id and value, handed to the rules in this order.
    std::vector<std::pair<int, const char *>> attrs;
    QColor background;  // invalid: untouched
    QColor font;
    bool strike;
};

TEST(OrderRowRulesTest, RowsAreColouredByHolderDeadlineAndAttributes)
{
    // The settings stay empty, so the rules work with their default colours.
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    const TOrderRowRules rules(settings);
    const TOrderRowColours &c = rules.Colours();
    EXPECT_EQ(c.PassedDeadline, QColor(0xFF, 0xC8, 0xB8)) << "0xB8C8FF is blue-green-red";
    const TDateTime now = TDateTime::Parse(QStringLiteral("2026-12-18 10:00:00"));
    // An invalid colour is what an untouched cell style holds, so comparing with it proves that no
    // rule wrote there.
    const QColor none;
    // The deadline cases sit on the edges: 720 minutes left is coloured, 721 is not. The
    // placeholder case subtracts (now - 2.0) days, at 1440 minutes each, so the deadline falls on
    // day value 2.0 and is ignored, not treated as long past. The out-of-range case is also
    // overdue, and its attribute colour wins.
    const TRuleCase cases[] = {
        {"PassedOneMinuteAgo", "Pdd", -1, "", {}, c.PassedDeadline, Qt::black, false},
        {"SevenHundredTwentyMinutesLeft", "Pdd", 720, "", {}, c.DeadlineSoon, Qt::black, false},
        {"SevenHundredTwentyOneMinutesLeft", "Pdd", 721, "", {}, none, none, false},
        {"TaobaoNeverByDeadline", "Top", -1, "", {}, none, none, false},
        {"PlaceholderDeadline", "Pdd", -(now.Value() - 2.0) * 1440, "", {}, none, none, false},
        {"HeldByAnother", "Top", 5000, "u2", {}, none, c.HeldFont, true},
        {"HeldByMe", "Top", 5000, "u1", {}, none, none, false},
        {"PromiseWinsOverWarehouse", "Top", 5000, "", {{15, "WH1"}, {20, "tmallpromise.consign.timing"}}, c.PromiseBack, c.PromiseFont, false},
        {"DirectDelivery", "Top", 5000, "", {{1, "x"}}, c.InfoBack, none, false},
        {"RiskOrder", "Pdd", 5000, "", {{200, "1"}}, c.RiskBack, c.RiskFont, false},
        {"OutOfRangeEndsTheWalk", "Pdd", -1, "", {{14000, "Out"}, {20000, "x"}}, c.OutOfRangeBack, c.OutOfRangeFont, false},
        {"MaybeOutOfRange", "Top", 5000, "", {{14000, "Maybe"}}, none, c.MaybeOutFont, false},
    };
    for (const TRuleCase &t : cases) {
        TSimpleItemAttrs attrs;
        for (const auto &[id, value] : t.attrs)
            attrs.append({nullptr, id, QString::fromUtf8(value), QRect()});
        TOrderRowFacts facts;
        facts.LockUid = QString::fromUtf8(t.lock);
        facts.ShopKind = QString::fromUtf8(t.kind);
        facts.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        facts.ShipEndTime = now.AddSeconds(t.minutesLeft * 60);
        // Only a pointer is stored, so the attribute list has to stay alive until Apply returns.
        facts.Attrs = &attrs;
        TDBGridCellStyle style;
        // The current time is passed in, which keeps the 720 and 721 minute cases exact however
        // slowly the test runs.
        rules.Apply(facts, Me, now, style);
        EXPECT_EQ(style.Background, t.background) << t.name;
        EXPECT_EQ(style.Font, t.font) << t.name;
        EXPECT_EQ(style.StrikeOut, t.strike) << t.name;
    }
    EXPECT_EQ(TOrderRowRules::DeadlineText(now.AddSeconds(90 * 60), now), QStringLiteral("剩余1小时30分钟"));
    // Two days, no full hour, five and a half minutes: the empty hour part is left out and the odd
    // 30 seconds are dropped.
    EXPECT_EQ(TOrderRowRules::DeadlineText(now.AddSeconds(2 * 86400 + 5 * 60 + 30), now), QStringLiteral("剩余2天5分钟"));
    EXPECT_EQ(TOrderRowRules::DeadlineText(now.AddSeconds(-60), now), QStringLiteral("发货超时"));
    // An order without a deadline gets no text, rather than being reported as overdue.
    EXPECT_EQ(TOrderRowRules::DeadlineText(TDateTime(), now), QString());
}

TEST(OrderRowRulesTest, ColoursAreReadOnceAndAgainWhenAsked)
{
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    // The value under TobeExpire ends up in PassedDeadline and the one under Expired in
    // DeadlineSoon, as the checks below show. Red is the low byte, so 0x0000FF becomes pure red.
    settings.SetByPath(QStringLiteral("Colors.LastestShipTime.TobeExpire.Background"), TJson(qint64(0x0000FF)));
    settings.SetByPath(QStringLiteral("Colors.LastestShipTime.Expired.Background"), TJson(QStringLiteral("不是数字")));
    TOrderRowRules rules(settings);
    EXPECT_EQ(rules.Colours().PassedDeadline, QColor(0xFF, 0, 0));
    EXPECT_EQ(rules.Colours().DeadlineSoon, QColor(0xFF, 0xF2, 0xCC)) << "not a number: the default";
    // Changes the stored setting behind the rules' back; the colours in memory follow once
    // ReadColours is called.
    settings.SetByPath(QStringLiteral("Colors.LastestShipTime.TobeExpire.Background"), TJson(qint64(0x00FF00)));
    EXPECT_EQ(rules.Colours().PassedDeadline, QColor(0xFF, 0, 0)) << "painting reads memory";
    rules.ReadColours();
    EXPECT_EQ(rules.Colours().PassedDeadline, QColor(0, 0xFF, 0));
}

TEST(OrderRowRulesTest, TagsFollowTheRegistryAndSkipDefaultsAndHiddenIcons)
{
    // The second argument of Add is the icon: 0 is drawn, negative ones are not. Attribute 30 also
    // has the default "0", the very value its entry holds below.
    auto registry = std::make_shared<TRegisteredExtAttrs>();
    registry->Add(15, 0, QStringLiteral("s"), QStringLiteral("store"), QStringLiteral("发货仓"))->SetRemark(QStringLiteral("仓库发货"));
    registry->Add(20, -1, QStringLiteral("s"), QStringLiteral("promise"), QStringLiteral("承诺类型"));
    registry->Add(30, -2, QStringLiteral("s"), QStringLiteral("x"), QStringLiteral("三十"), {}, QStringLiteral("0"));
    // The entries start without a definition (null Attr); Tags looks it up by id in the registry
    // and writes it back, so the list cannot be const.
    TSimpleItemAttrs attrs{{nullptr, 15, QStringLiteral("WH"), {}}, {nullptr, 20, QStringLiteral("p"), {}}, {nullptr, 30, QStringLiteral("0"), {}}};
    const TDateTime now = TDateTime::Parse(QStringLiteral("2026-12-18 10:00:00"));
    TDBGridTags tags;
    TOrderRowRules::Tags(registry, attrs, now.AddSeconds(-1), now, tags);
    ASSERT_EQ(tags.Tags.size(), 1) << "icon -1 not drawn, a default value draws no tag";
    EXPECT_EQ(tags.Tags[0].Text, QStringLiteral("发货仓"));
    EXPECT_EQ(tags.Tags[0].HintTitle, QStringLiteral("发货仓"));
    EXPECT_EQ(tags.Tags[0].HintText, QStringLiteral("仓库发货"));
    // The overdue text goes to the trailing part and not among the tags, which is why the tag
    // count stays at one.
    EXPECT_EQ(tags.Trailing, QStringLiteral("发货超时"));
    EXPECT_NE(attrs[1].Attr, nullptr) << "matched definitions are kept with the entry";
}

// ---- the real window's to-print grid

class OrderTabsWindowTest : public OrderTabsTest {};

// Counts the pixels near a colour, summing the absolute differences of the three channels. With
// tolerance 30, being off by 10 in each channel still counts and by 11 does not. The loops include
// the last row and column, since QRect's bottom and right lie inside the rectangle.
int TabsPixelsOf(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 30)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) + std::abs(p.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

TEST_P(OrderTabsWindowTest, TheToPrintGridPaintsDeadlinesAndHeldRows)
{
    // Two Pinduoduo orders, one past its deadline and one due within the hour, and one held by another user.
    const TDateTime now = TDateTime::Now();
    // Stores the order and then updates it, because Stored writes a fixed shop kind and TRow has
    // no deadline. The time is converted to the database's own form before it is bound.
    auto pdd = [&](const char *tid, qint64 group, double minutes, const char *lock) {
        Stored({tid, group, "2026-12-01 08:00:00", false, false, "WAIT_SELLER_SEND_GOODS", lock});
        TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_shop_kind = 'Pdd', top_ship_end_time = :t WHERE top_tid = :tid"))
            .Bind(":t", TSqlDialect::DateTimeToDb(now.AddSeconds(minutes * 60)))
            .Bind(":tid", QString::fromUtf8(tid))
            .ExecSql();
    };
    // Groups 30, 20 and 10 fix the display order, so A1, A2 and A3 are rows 0, 1 and 2 in the
    // pixel checks.
    pdd("A1", 30, -30, "");
    pdd("A2", 20, 60, "");
    Stored({"A3", 10, "2026-12-01 08:00:00", false, false, "WAIT_SELLER_SEND_GOODS", "u2", "持有者"});
    // The window brings its own controller over the same data module, so the fixture's pair is
    // dropped before it is built.
    tabs.reset();
    controller.reset();
    TfrmMain window(TMainServices{Dm(), *settings, nullptr, {QStringLiteral("velmora")}});
    window.resize(1400, 800);
    window.show();
    window.Controller().Refresh().UserRefresh();
    QApplication::processEvents();
    auto *grid = window.Page(TMainTabs::PrintIndex)->findChild<TDBGrid *>(QStringLiteral("WeiTradeShowDbg"));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->RowCount(), 3);
    // Lets pending layout and paint events finish, so that the grab and the cell rectangles
    // describe the same state.
    QApplication::processEvents();
    // The viewport is grabbed, not the whole view, because visualRect returns viewport
    // coordinates; with the header included, the rows would be shifted.
    const QImage image = grid->View()->viewport()->grab().toImage();
    const TOrderRowColours colours = TOrderRowColours::Read(*settings);
    // Samples one cell of the row, shrunk by two pixels on each side to keep grid lines and
    // borders out of the count.
    auto rowRect = [&](int row) {
        QRect r = grid->View()->visualRect(grid->Proxy()->index(row, grid->ColumnIndex(QStringLiteral("top_seller_flag"))));
        return r.adjusted(2, 2, -2, -2);
    };
    // A third of the cell is enough, which leaves room for whatever the cell draws over its
    // background.
    EXPECT_GT(TabsPixelsOf(image, rowRect(0), colours.PassedDeadline), rowRect(0).width() * rowRect(0).height() / 3);
    EXPECT_GT(TabsPixelsOf(image, rowRect(1), colours.DeadlineSoon), rowRect(1).width() * rowRect(1).height() / 3);
    EXPECT_EQ(TabsPixelsOf(image, rowRect(2), colours.PassedDeadline), 0);
    // The held row's buyer is written in grey.
    const QRect nick = grid->View()->visualRect(grid->Proxy()->index(2, grid->ColumnIndex(QStringLiteral("top_buyer_nick"))));
    // Letters are smoothed at the edges, so the tolerance is wider and a single matching pixel is
    // enough. The check for black then shows that the grey replaced the normal text colour.
    EXPECT_GT(TabsPixelsOf(image, nick, colours.HeldFont, 40), 0);
    EXPECT_EQ(TabsPixelsOf(image, nick, QColor(Qt::black), 20), 0);
    // The status label shows the counts.
    EXPECT_TRUE(window.Page(TMainTabs::PrintIndex)->findChild<QLabel *>(QStringLiteral("PrintTip_lbl"))->text().contains(QStringLiteral("共【3】单")));
}

// The basic filter is the panel on the left of the to-print page: its courier groups follow the page's
// refresh, its run narrows the page's list (and ticks the listed rows nobody holds), a plain refresh
// keeps the filter and the refresh button drops it.
TEST_P(OrderTabsWindowTest, TheBasicFilterPanelOnTheToPrintPageNarrowsItsList)
{
    {
        // The first main window of a process runs the first-run steps once its events are processed,
        // and those open the built-in database; a throwaway window takes them, so the window below
        // lists the orders seeded here whether or not another test ran before it in this process.
        TfrmMain first(TMainServices{Dm(), *settings, nullptr, {QStringLiteral("velmora")}});
        first.show();
        QApplication::processEvents();
    }
    // Seeded after the throwaway window has gone, so its first-run steps cannot affect these
    // orders.
    Seed();
    tabs.reset();
    controller.reset();
    TfrmMain window(TMainServices{Dm(), *settings, nullptr, {QStringLiteral("velmora")}});
    window.resize(1400, 800);
    window.show();
    window.Controller().Refresh().UserRefresh();
    QApplication::processEvents();
    QWidget *page = window.Page(TMainTabs::PrintIndex);
    auto *grid = page->findChild<TDBGrid *>(QStringLiteral("WeiTradeShowDbg"));
    auto *panel = page->findChild<TfrmBasicFilter *>(QStringLiteral("BasicFilter_pnl"));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget()->objectName(), QStringLiteral("WeiBasicFilter_pnl"));
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(grid->RowCount(), 4);
    // The seeded orders name no courier, so all four fall into the single "not recognised" group,
    // whose text carries the count.
    ASSERT_EQ(panel->WeiTopCompanyName_rg->count(), 1);
    EXPECT_EQ(panel->WeiTopCompanyName_rg->item(0)->text(), QStringLiteral("无法识别-4"));

    // Groups of two orders or more: the merged pair only.
    panel->WeiTradeTidCountOperator_cbb->setCurrentText(QStringLiteral(">="));
    panel->WeiTradeTidCount_edt->setText(QStringLiteral("2"));
    panel->BasicFilter_btn->click();
    QApplication::processEvents();
    // Sorted, since the filter checks are about which orders are listed. The values come from the
    // shared model behind the window's grid.
    auto shownTids = [&] {
        QStringList tids;
        for (int r = 0; r < grid->RowCount(); ++r)
            tids << Orders().Value(r, QStringLiteral("top_tid")).toString();
        tids.sort();
        return tids;
    };
    EXPECT_EQ(shownTids(), (QStringList{"P1", "P2"}));
    TAqApi held(Db());
    // Asks the database who holds what, as the ticks have to be stored there and not just drawn in
    // the grid.
    held.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_lock_uid = :me ORDER BY top_tid")).Bind(":me", Me).Open();
    QStringList mine;
    for (; !held.Eof(); held.Next())
        mine << held.Data().Field(0).AsString();
    EXPECT_EQ(mine, (QStringList{"P1", "P2"})) << "the listed rows are ticked, the earlier one released";
    // A refresh raised by a change keeps the filter; the page's refresh button drops it.
    window.Controller().Tabs().Show(0);
    EXPECT_EQ(shownTids(), (QStringList{"P1", "P2"}));
    window.Controller().Refresh().UserRefresh();
    QApplication::processEvents();
    // All four to-print orders are back, so the button has dropped the group size condition.
    EXPECT_EQ(shownTids(), (QStringList{"P1", "P2", "P3", "P4"}));
}

VELMORA_DB_TEST_SUITE(OrderTabsWindowTest);

} // namespace
