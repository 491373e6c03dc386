/*
 * Runs the four change pollers against a test database and a fake shop, and checks what they
 * store, count, announce and ask for. A test seeds stored orders, queues changes on the shop, runs
 * one poller to its end and reads back the tables, the recorded page calls, the notices and the
 * pool's change signal. Time comes from a manual clock, so poll windows can be checked to the
 * second; a second run needs the clock moved on first when its changes lie in a later window. The
 * tests at the end need no database and cover the pollers' periods and the choice of shops.
 */
#include "tasks/change_pollers.h"

#include "data/query/database_provider.h"
#include "data/db_test.h"
#include "data/schema_test_support.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/orders/order_list.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "change_shop.h"
#include "poller_test_support.h"
#include "runtime/clock.h"
#include "support/fixture_platform.h"
#include "support/plain_platform.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Poller() hands this address to the poller it builds, and a held poll lock shows it in
// top_syncs.lock_ip; a free lock reads as empty there.
const QString Ip = QStringLiteral("192.168.1.11");

// Owns everything a poller touches: clock, pool, platform, shop and database providers. The
// pollers keep references or raw pointers to these, so the order in TearDown matters as much as
// the one in SetUp.
class ChangePollerTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The base SetUp can skip the test, and a skip there does not leave this function by
        // itself. TearDown still runs afterwards, so it has to cope with members that were never
        // filled.
        if (IsSkipped())
            return;
        // One upgrade with the four tables: an upgrade builds the tables its document lists.
        TJson document = ShippedTable(QStringLiteral("top_trade"));
        // Appends the entries of the other three documents to both lists of the first one, so that
        // a single UpgradeTo call creates top_trade, top_order, top_attrs and top_syncs.
        for (const char *table : {"top_order", "top_attrs", "top_syncs"}) {
            const TJson more = ShippedTable(QString::fromLatin1(table));
            for (const char *member : {"upgradeTableList", "upgradeList"})
                for (int i = 0; i < more[member].Count(); ++i)
                    document.Find(QString::fromLatin1(member))->Add(more[member][i]);
        }
        UpgradeTo(Db(), document);
        // TClock keeps a pointer to this fixture's clock, so it has to be taken out again before
        // the fixture is destroyed.
        TClock::Install(&FClock);
        FPlatform = std::make_shared<TPlainPlatform>(QStringLiteral("Top"));
        FShop = std::make_shared<TChangeShop>(FPlatform->GetShopService());
        FShop->SetId(7);
        // The account and the shop name hold markup characters on purpose: the notice tests expect
        // them escaped, for example a&lt;b&amp;c for this account.
        FShop->SetPlatformAccount(QStringLiteral("a<b&c"));
        FShop->SetName(QStringLiteral("小店<1>"));
        FShop->SetIsClient(true);
        FPlatform->GetShopService()->Add(FShop);
        FWorkers = std::make_unique<TDatabaseProviders>([this] { return Settings(); });
        // Records the parameters of each Orders.Changed job. The callback may run on a pool
        // thread, hence the lock. The last argument marks this fixture as the owner, which is the
        // key TearDown clears by.
        FPool.Wait(QStringLiteral("Orders.Changed"), [this](TJob &job) {
            std::lock_guard lock(FSignalLock);
            FChanged.push_back(job.Params().ToString());
        }, this);
        // The notifier belongs to the class, not to one poller, and captures this fixture;
        // TearDown replaces it so that no later test calls into a destroyed object.
        TChangePoller::SetNotifier([this](const TChangeNotice &notice) { FNotices.push_back(notice); });
    }
    void TearDown() override
    {
        // Takes things down against the direction of use: first the notifier and the pool entries
        // that capture this fixture, then the pollers, then the database providers they hold by
        // raw pointer, and the clock after its readers are gone.
        TChangePoller::SetNotifier({});
        FPool.Clear(this, true);
        FPollers.clear();
        FWorkers.reset();
        TClock::Install(nullptr);
        DbTest::TearDown();
    }

    // Builds a poller that sees just FShop and uses the fixture's pool, database and clock. The
    // reference stays valid until TearDown: FPollers owns the object through a pointer, so growth
    // of the vector moves the pointer and not the poller.
    template <class P>
    TTestPoller<P> &Poller()
    {
        auto poller = std::make_unique<TTestPoller<P>>(FPool, std::vector<IShopItemPtr>{FShop});
        poller->SetSourceIp(Ip);
        poller->SetDialect(Dialect().Kind());
        poller->SetDatabase(FWorkers.get());
        poller->SetConnectionSettings(Settings());
        // Reads FClock at the time of the call, so a poller that already exists follows a later
        // Advance().
        poller->SetServerClock([this] { return TDateTime::FromQDateTime(FClock.Now()); });
        auto &result = *poller;
        FPollers.push_back(std::move(poller));
        return result;
    }
    void Advance(int seconds) { FClock.SetNow(FClock.Now().addSecs(seconds)); }
    // Polls once and waits until the pool has neither running nor waiting jobs and the poller
    // itself is done. All three are checked because the test body reads the poller's counters and
    // the tables right afterwards. On a timeout the ASSERT leaves just this helper; the caller
    // goes on.
    void Run(TShopPoller &poller)
    {
        poller.Start();
        ASSERT_TRUE(WaitUntil([&] { return FPool.RunningCount() == 0 && FPool.PendingCount() == 0 && !poller.Processing(); }));
    }
    // Returns a copy taken under the lock, so the caller can look at it while the pool may still
    // deliver a signal.
    std::vector<QString> Signals()
    {
        std::lock_guard lock(FSignalLock);
        return FChanged;
    }
    TDateTime Now() const { return TDateTime::FromQDateTime(FClock.Now()); }
    QString Stamp(const TDateTime &t) const { return t.ToString(); }
    // The leading :: is needed: inside the class this member hides the free function of the same
    // name, and the call with two arguments would not compile.
    QString DateLiteral(const QString &text) const { return ::DateLiteral(text, IsPostgres()); }
    void Seed(int count)
    {
        for (const QString &sql : SeedStoredOrdersSql(count, IsPostgres()))
            Exec(sql);
    }
    IOrderItemPtr Order(const QString &tid, const TDateTime &modified, const QString &name = QStringLiteral("张三"))
    {
        return ChangedOrder(FShop, tid, modified, name);
    }
    // Reads one attribute of a trade by its numeric type. Tests compare the result with an empty
    // QString for "not set"; Qt treats null and empty strings as equal, so a missing value and a
    // stored empty one look the same here.
    QString Attr(const QString &tid, int type)
    {
        return Dm().QueryValue(QStringLiteral("select val from top_attrs where src_table='top_trade' and src_key=:k and type_id=:t"),
                               {{QStringLiteral(":k"), tid}, {QStringLiteral(":t"), type}})
            .toString();
    }
    // The column name is put into the text because SQL cannot bind an identifier; the key is bound
    // as a parameter. Pass only column names written in the test.
    QString Line(const QString &oid, const QString &column)
    {
        return Dm().QueryValue(QStringLiteral("select %1 from top_order where top_oid=:k").arg(column), {{QStringLiteral(":k"), oid}})
            .toString();
    }
    QString TradeValue(const QString &tid, const QString &column)
    {
        return Dm().QueryValue(QStringLiteral("select %1 from top_trade where top_tid=:k").arg(column), {{QStringLiteral(":k"), tid}})
            .toString();
    }

    // A fixed start at noon. With it the first poll's five windows of one day run from 5 March
    // 12:00 to 10 March 12:00.
    TManualClock FClock{QDateTime(QDate(2026, 3, 10), QTime(12, 0))};
    // Declared before the pollers, so it is destroyed after them. The lock and the signal list
    // below are destroyed before the pool, which is why TearDown clears the fixture's pool entries
    // first.
    TWorkers FPool{4};
    std::shared_ptr<TPlainPlatform> FPlatform;
    std::shared_ptr<TChangeShop> FShop;
    std::unique_ptr<TDatabaseProviders> FWorkers;
    std::vector<std::unique_ptr<TShopPoller>> FPollers;
    std::mutex FSignalLock;
    std::vector<QString> FChanged;
    std::vector<TChangeNotice> FNotices;
};

TEST_P(ChangePollerTest, AddressChangesOnAHundredThousandStoredOrders)
{
    Seed(100000);
    // One hour ago, which puts these changes in the last of the five one-day windows and leaves
    // the four before it empty.
    const TDateTime recent = Now().AddSeconds(-3600);
    // 150 changes in one window: 120 newer than the stored copy (every 10th printed), 20 not newer, 10 of
    // orders not stored here.
    for (int i = 1; i <= 120; ++i)
        FShop->Addresses.push_back(Order(QStringLiteral("T%1").arg(i), recent.AddSeconds(i), i == 7 ? QStringLiteral("欧阳娜娜") : QStringLiteral("张三")));
    for (int i = 0; i < 20; ++i)
        FShop->Addresses.push_back(Order(QStringLiteral("T%1").arg(500 + i), recent));
    // Makes the stored copies of T500 to T519 newer (60 seconds old) than their queued changes (an
    // hour old). The two underscores fix the length at four characters: compared as text alone,
    // T5000 would also lie between T500 and T520.
    Exec(QStringLiteral("update top_trade set top_modified=%1,top_plain_recv_name='旧' where top_tid like 'T5__' and top_tid>='T500' and top_tid<'T520'")
             .arg(DateLiteral(Now().AddSeconds(-60).ToString())));
    for (int i = 0; i < 10; ++i)
        FShop->Addresses.push_back(Order(QStringLiteral("X%1").arg(i), recent.AddSeconds(200 + i)));
    auto &poller = Poller<TAddressPoller>();
    Run(poller);

    // Of 150 queued changes the 20 older ones and the 10 for unknown orders do not count. Every
    // tenth of T1 to T120 is printed, which gives 12.
    EXPECT_EQ(poller.TotalChanges(), 120);
    EXPECT_EQ(poller.PrintedChanges(), 12);
    // Four empty windows, then the last one's two pages of 100 and 50.
    int lastWindowPages = 0;
    for (const TPageCall &call : FShop->Calls) {
        EXPECT_EQ(call.Size, 100);
        // Adds 1 for each request of a second page. Only the last window fills a page of 100, so
        // the sum over all calls is 1.
        lastWindowPages += call.Page == 2;
    }
    EXPECT_EQ(lastWindowPages, 1);
    // Chinese text comes back as written, the masked column holds the masked mobile.
    EXPECT_EQ(TradeValue(QStringLiteral("T7"), QStringLiteral("top_plain_recv_name")), QStringLiteral("欧阳娜娜"));
    EXPECT_EQ(TradeValue(QStringLiteral("T7"), QStringLiteral("top_receiver_state")), QStringLiteral("浙江省"));
    EXPECT_EQ(TradeValue(QStringLiteral("T7"), QStringLiteral("top_masked_recv_mobile")), QStringLiteral("138****1111"));
    EXPECT_EQ(TradeValue(QStringLiteral("T7"), QStringLiteral("top_plain_recv_mobile")), QStringLiteral("13800001111"));
    EXPECT_EQ(TradeValue(QStringLiteral("T7"), QStringLiteral("top_receiver_name")), QStringLiteral("~cipher"));
    // Attribute 23 holds the modification time of the change itself, here seven seconds after the
    // start of the batch, and not the time of the poll.
    EXPECT_EQ(Attr(QStringLiteral("T7"), 23), recent.AddSeconds(7).ToString());
    // T121 is stored but has no queued change, so its plain name stays empty. T505 and X1 below
    // stand for the two other groups: the older change leaves both name and attribute alone, the
    // unknown order gets no attribute.
    EXPECT_EQ(TradeValue(QStringLiteral("T121"), QStringLiteral("top_plain_recv_name")), QString());
    EXPECT_EQ(TradeValue(QStringLiteral("T505"), QStringLiteral("top_plain_recv_name")), QStringLiteral("旧"));
    EXPECT_EQ(Attr(QStringLiteral("T505"), 23), QString());
    EXPECT_EQ(Attr(QStringLiteral("X1"), 23), QString());
    // The signal arrives through the pool, so the test waits for it; the ASSERT also protects the
    // index access on the next line.
    ASSERT_TRUE(WaitUntil([&] { return Signals().size() == 1u; }));
    EXPECT_EQ(Signals()[0], QStringLiteral(R"({"mode":"manual","clearSelection":false,"clearFilters":false})"));
    ASSERT_EQ(FNotices.size(), 1u);
    EXPECT_TRUE(FNotices[0].Popup);
    EXPECT_EQ(FNotices[0].Kind, QStringLiteral("BuyerAddr"));
    EXPECT_EQ(FNotices[0].Title, QStringLiteral("重要提示"));
    // The headline counts all 120 changes, while the list below it names just the printed orders:
    // T10 appears and T11 does not.
    EXPECT_TRUE(FNotices[0].Html.contains(QStringLiteral("您的以下店铺中的 120 项交易，买家修改了收货地址")));
    EXPECT_TRUE(FNotices[0].Html.contains(QStringLiteral("<li>&nbsp;店铺 a&lt;b&amp;c (小店&lt;1&gt;) 订单发生变更：<ul>")));
    EXPECT_TRUE(FNotices[0].Html.contains(QStringLiteral("<font color=red><B>订单 T10 已打印，请及时处理。</B>")));
    // The blank after T11 matters: T110 is printed and listed, and without the blank its entry
    // would match too.
    EXPECT_FALSE(FNotices[0].Html.contains(QStringLiteral("订单 T11 ")));

    // The same changes again: nothing is newer, nothing is counted, no signal.
    Advance(60);
    Run(poller);
    EXPECT_EQ(poller.TotalChanges(), 0);
    EXPECT_EQ(FNotices.size(), 1u);
}

TEST_P(ChangePollerTest, UnprintedAddressChangesRaiseTheSignalWithoutAPopUp)
{
    Seed(30);
    // Only every tenth seeded order is printed, so T3 counts as a change but gives no reason for a
    // pop-up.
    FShop->Addresses.push_back(Order(QStringLiteral("T3"), Now().AddSeconds(-60)));
    auto &poller = Poller<TAddressPoller>();
    Run(poller);
    EXPECT_EQ(poller.TotalChanges(), 1);
    ASSERT_TRUE(WaitUntil([&] { return Signals().size() == 1u; }));
    // Neither shown nor stored: only the after-sale poller keeps a notice it does not show.
    EXPECT_TRUE(FNotices.empty());
}

TEST_P(ChangePollerTest, AnAddressPollPausedAfterAFullPageReadsTheWindowsLaterPagesNextTime)
{
    Seed(150);
    // The first poll starts its first window here, five days back. All 150 changes fall within its
    // first minutes, so they need a page of 100 and one of 50 from the same window.
    const TDateTime windowStart = Now().AddDays(-5);
    for (int i = 1; i <= 150; ++i)
        FShop->Addresses.push_back(Order(QStringLiteral("T%1").arg(i), windowStart.AddSeconds(60 + i)));
    auto &poller = Poller<TAddressPoller>();
    // Paused while the first page is stored, after the page was read.
    FShop->Addresses[0] = ChangedOrder(FShop, QStringLiteral("T1"), windowStart.AddSeconds(61), QStringLiteral("张三"),
                                       [&] { poller.Pause(); });
    Run(poller);
    // The first page is stored; the window is not done, so it keeps its start and its lock is free.
    ASSERT_EQ(FShop->Calls.size(), 1u);
    // The page in progress is stored in full before the pause takes effect: 100 orders are counted
    // and T150, on the second page, is untouched.
    EXPECT_EQ(poller.TotalChanges(), 100);
    EXPECT_EQ(TSqlDialect::DateTimeFromDb(Dm().QueryValue(QStringLiteral("select last_stop from top_syncs"))).ToString(),
              windowStart.ToString());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select lock_ip from top_syncs")).toString(), QString());
    EXPECT_EQ(TradeValue(QStringLiteral("T150"), QStringLiteral("top_plain_recv_name")), QString());
    poller.Resume();
    // Puts a plain T1 back; the order with the callback would pause the second run as well.
    FShop->Addresses[0] = Order(QStringLiteral("T1"), windowStart.AddSeconds(61));
    Run(poller);
    // Calls[1] is the first request of the second run. It starts the same window again from its
    // first page, and Calls[2] goes on to page 2. The 100 stored orders are no longer newer, so 50
    // changes remain.
    EXPECT_EQ(FShop->Calls[1].Start.ToString(), windowStart.ToString());
    EXPECT_EQ(FShop->Calls[2].Page, 2);
    // The stored page changes nothing again; the later pages do.
    EXPECT_EQ(poller.TotalChanges(), 50);
    EXPECT_EQ(TradeValue(QStringLiteral("T150"), QStringLiteral("top_plain_recv_name")), QStringLiteral("张三"));
}

// A missing service is not treated like a pause: the lock keeps this client's address and
// last_stop stays unset, whereas a paused poll frees its lock.
TEST_P(ChangePollerTest, AShopWithoutTheAddressServiceKeepsItsLockAndPosition)
{
    Seed(5);
    FShop->AddressChangeEnabled = false;
    FShop->Addresses.push_back(Order(QStringLiteral("T3"), Now().AddSeconds(-60)));
    auto &poller = Poller<TAddressPoller>();
    Run(poller);
    EXPECT_EQ(poller.TotalChanges(), 0);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select lock_ip from top_syncs")).toString(), Ip);
    EXPECT_FALSE(TSqlDialect::DateTimeFromDb(Dm().QueryValue(QStringLiteral("select last_stop from top_syncs"))).IsSet());
    EXPECT_EQ(TradeValue(QStringLiteral("T3"), QStringLiteral("top_plain_recv_name")), QString());
}

TEST_P(ChangePollerTest, UrgesWriteTheirTimeForEveryOrderAndListTheStoredOnes)
{
    // Stores T1 to T50. The 22 urges for stored orders and the 3 for X orders make 25, more than
    // one page of 20.
    Seed(50);
    const TDateTime at = Now().AddSeconds(-600);
    for (int i = 1; i <= 22; ++i)
        FShop->Urges.push_back(Order(QStringLiteral("T%1").arg(i), at.AddSeconds(i)));
    for (int i = 0; i < 3; ++i)
        FShop->Urges.push_back(Order(QStringLiteral("X%1").arg(i), at.AddSeconds(100 + i)));
    auto &poller = Poller<TTaobaoUrgePoller>();
    Run(poller);
    // Unknown orders are left out of the count and the notice, yet attribute 24 is written for
    // them too, as X2 shows. The address poller writes nothing for such orders.
    EXPECT_EQ(poller.TotalChanges(), 22);
    EXPECT_EQ(Attr(QStringLiteral("T5"), 24), at.AddSeconds(5).ToString());
    EXPECT_EQ(Attr(QStringLiteral("X2"), 24), at.AddSeconds(102).ToString());
    ASSERT_EQ(FNotices.size(), 1u);
    EXPECT_TRUE(FNotices[0].Popup);
    EXPECT_TRUE(FNotices[0].Html.contains(QStringLiteral("您的以下店铺中的 22 项交易，客户催您发货")));
    // T22 is not a printed order and is still listed in a pop-up: for urges the printed state does
    // not decide.
    EXPECT_TRUE(FNotices[0].Html.contains(QStringLiteral("<li><B>订单 T22 客户催单，请尽快发货</B>")));
    EXPECT_FALSE(FNotices[0].Html.contains(QStringLiteral("订单 X0")));
    for (const TPageCall &call : FShop->Calls)
        EXPECT_EQ(call.Size, 20);
}

// A full page cannot be told from the last one, so 20 changes at a page size of 20 must lead to a
// request for page 2. Stopping after a full page would lose a 21st change.
TEST_P(ChangePollerTest, APageOfExactlyTwentySkuChangesAsksForTheNextPage)
{
    Seed(40);
    const TDateTime at = Now().AddSeconds(-600);
    for (int i = 1; i <= 20; ++i) {
        IOrderItemPtr order = Order(QStringLiteral("T%1").arg(i), at.AddSeconds(i));
        // The new SKU goes under the order's first goods item. The cast is needed because the
        // setters are called on the concrete class and not on the interface that Add() returns.
        IGoodsSkuPtr sku = order->GetGoodsList()->GetItems(0)->GetSkus()->Add();
        auto base = std::dynamic_pointer_cast<TBaseGoodsSku>(sku);
        base->SetName(QStringLiteral("颜色:蓝色;尺码:XL"));
        base->SetOuterId(QStringLiteral("SKU-%1").arg(i));
        FShop->Skus.push_back(order);
    }
    auto &poller = Poller<TTaobaoSkuPoller>();
    Run(poller);
    EXPECT_EQ(poller.TotalChanges(), 20);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select top_sku_properties_name from top_order where top_oid='O3'")).toString(),
              QStringLiteral("颜色:蓝色;尺码:XL"));
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select top_outer_sid from top_order where top_oid='O3'")).toString(),
              QStringLiteral("SKU-3"));
    EXPECT_EQ(Attr(QStringLiteral("T3"), 51), QStringLiteral("1"));
    // O21 belongs to the first order without a change and keeps its seeded properties. Attribute
    // 51 above is the mark for a SKU change.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select top_sku_properties_name from top_order where top_oid='O21'")).toString(),
              QStringLiteral("颜色:红"));
    bool askedSecond = false;
    for (const TPageCall &call : FShop->Calls)
        askedSecond = askedSecond || call.Page == 2;
    EXPECT_TRUE(askedSecond);
    ASSERT_EQ(FNotices.size(), 1u);
    EXPECT_TRUE(FNotices[0].Html.contains(QStringLiteral("订单SKU属性发生变更，请核查")));
}

// After-sale cases

TEST_P(ChangePollerTest, AfterSaleCasesOnAHundredThousandStoredOrders)
{
    Seed(100000);
    const TDateTime at = Now().AddSeconds(-3600);
    // 40 open cases (every 10th order printed, none shipped): two full pages and an empty third; besides
    // them a case without refund, one not yet assigned and one of an order not stored here.
    for (int i = 1; i <= 40; ++i)
        FShop->Refunds->Records.push_back({at.AddSeconds(i), RefundRecord(FShop, QStringLiteral("T%1").arg(i),
                                                                          TRefundStatus::rsInRefunding, TRefundStep::rsWaitProcess)});
    FShop->Refunds->Records.push_back({at.AddSeconds(50), RefundRecord(FShop, QStringLiteral("T50"), TRefundStatus::rsNone, TRefundStep::rsRequire)});
    FShop->Refunds->Records.push_back({at.AddSeconds(51), RefundRecord(FShop, QStringLiteral("T51"), TRefundStatus::rsUnassigned, TRefundStep::rsRequire)});
    FShop->Refunds->Records.push_back({at.AddSeconds(52), RefundRecord(FShop, QStringLiteral("X1"), TRefundStatus::rsInServicing, TRefundStep::rsRequire)});
    auto &poller = Poller<TDouyinAfterSalePoller>();
    Run(poller);

    // The case without refund, the unassigned one and the one for X1 do not count. T50 is a
    // printed order, so counting it would also raise the printed number from 4 to 5.
    EXPECT_EQ(poller.TotalChanges(), 40);
    EXPECT_EQ(poller.PrintedChanges(), 4);
    // The first poll walks five windows of one day; the last one asks for pages 1 to 3 of 20.
    const std::vector<TPageCall> &calls = FShop->Refunds->Calls;
    // Four windows take one call each and the last takes three, 4 + 3 = 7. That makes calls[6] the
    // third page of the last window, whose end is the current time.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].Start.ToString(), Now().AddDays(-5).ToString());
    EXPECT_EQ(calls[1].Start.ToString(), Now().AddDays(-4).ToString());
    EXPECT_EQ(calls[6].Page, 3);
    EXPECT_EQ(calls[6].Stop.ToString(), Now().ToString());
    for (const TPageCall &call : calls)
        EXPECT_EQ(call.Size, 20);

    EXPECT_EQ(Attr(QStringLiteral("T7"), 50), QStringLiteral("1"));
    EXPECT_EQ(Line(QStringLiteral("O7"), QStringLiteral("top_refund_status")), QStringLiteral("WAIT_SELLER_AGREE"));
    EXPECT_EQ(Line(QStringLiteral("O7"), QStringLiteral("top_status")), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
    EXPECT_EQ(Line(QStringLiteral("O7"), QStringLiteral("top_refund_id")), QStringLiteral("AS-T7"));
    // Cases that are skipped must leave both places alone: the mark in attribute 50 and the refund
    // status of the order line.
    for (const char *untouched : {"50", "51"}) {
        EXPECT_EQ(Attr(QStringLiteral("T") + QLatin1String(untouched), 50), QString()) << untouched;
        EXPECT_EQ(Line(QStringLiteral("O") + QLatin1String(untouched), QStringLiteral("top_refund_status")), QString()) << untouched;
    }
    // Unlike an urge, a case for an order that is not stored leaves no attribute behind.
    EXPECT_EQ(Attr(QStringLiteral("X1"), 50), QString());
    EXPECT_EQ(Line(QStringLiteral("O41"), QStringLiteral("top_refund_status")), QString());

    ASSERT_TRUE(WaitUntil([&] { return Signals().size() == 1u; }));
    EXPECT_EQ(Signals()[0], QStringLiteral(R"({"mode":"manual","clearSelection":false,"clearFilters":false})"));
    ASSERT_EQ(FNotices.size(), 1u);
    EXPECT_TRUE(FNotices[0].Popup);
    EXPECT_EQ(FNotices[0].Kind, QStringLiteral("Aftersale"));
    EXPECT_EQ(FNotices[0].Title, QStringLiteral("重要提示"));
    // Compares the whole opening of the notice, so T10 must be the first order listed; the check
    // of the ending makes T40 the last.
    EXPECT_TRUE(FNotices[0].Html.startsWith(QStringLiteral(
        "<h3 align=\"center\">售后信息更新</h3><hr/>亲爱的商家，您的以下店铺中的 40 项交易，售后状态发生变更，请及时处理避免损失。<br><div><ul>"
        "<li>&nbsp;店铺 a&lt;b&amp;c (小店&lt;1&gt;) 售后信息发生变更：<ul><li><B>订单 T10 已打印且发生退款，请注意核查</B>")))
        << FNotices[0].Html.toStdString();
    EXPECT_TRUE(FNotices[0].Html.endsWith(QStringLiteral("<li><B>订单 T40 已打印且发生退款，请注意核查</B></ul></ul></div>")));
    EXPECT_FALSE(FNotices[0].Html.contains(QStringLiteral("订单 T11 ")));

    // The same cases again in a later window: the lines hold their states already, nothing changed.
    for (auto &record : FShop->Refunds->Records)
        record.Time = Now().AddSeconds(30);
    Advance(60);
    Run(poller);
    EXPECT_EQ(poller.TotalChanges(), 0);
    EXPECT_EQ(FNotices.size(), 1u);
}

TEST_P(ChangePollerTest, CancelledOrRejectedCasesCloseTheAfterSaleMarkWithoutAPopUp)
{
    Seed(10);
    const TDateTime at = Now().AddSeconds(-600);
    // Opens a case on four unprinted orders first, so that each has the mark the second poll may
    // take away.
    for (const char *tid : {"T1", "T2", "T3", "T4"})
        FShop->Refunds->Records.push_back({at, RefundRecord(FShop, QLatin1String(tid), TRefundStatus::rsInServicing, TRefundStep::rsRequire)});
    auto &poller = Poller<TDouyinAfterSalePoller>();
    Run(poller);
    EXPECT_EQ(poller.TotalChanges(), 4);
    EXPECT_EQ(Attr(QStringLiteral("T1"), 50), QStringLiteral("1"));

    // One outcome of a case: attr is the expected value of attribute 50 afterwards, with an empty
    // text for a closed mark, and refundStatus is what the order line must show.
    struct TCase {
        const char *tid;
        TRefundStatus status;
        TRefundStep step;
        const char *attr;
        const char *refundStatus;
    };
    // Cancel, reject and platform reject empty the mark, the last one even though its status is
    // still rsInRefunding. A successful refund keeps the mark at 1.
    const TCase cases[] = {
        {"T1", TRefundStatus::rsDone, TRefundStep::rsCancel, "", "CLOSED"},
        {"T2", TRefundStatus::rsDone, TRefundStep::rsReject, "", "SELLER_REFUSE_BUYER"},
        {"T3", TRefundStatus::rsInRefunding, TRefundStep::rsPlatReject, "", "CLOSED"},
        {"T4", TRefundStatus::rsDone, TRefundStep::rsSuccess, "1", "SUCCESS"},
    };
    FShop->Refunds->Records.clear();
    for (const TCase &c : cases)
        FShop->Refunds->Records.push_back({Now().AddSeconds(30), RefundRecord(FShop, QLatin1String(c.tid), c.status, c.step)});
    // The first poll already left a notice, because after-sale changes without a printed order are
    // kept as well. It is dropped so that the count below covers the second poll alone.
    FNotices.clear();
    Advance(60);
    Run(poller);
    // The counter holds the changes of one run: 4 again, and not 8 for both runs.
    EXPECT_EQ(poller.TotalChanges(), 4);
    for (const TCase &c : cases) {
        EXPECT_EQ(Attr(QLatin1String(c.tid), 50), QLatin1String(c.attr)) << c.tid;
        // mid(1) drops the T, which turns the trade T1 into its seeded line O1.
        EXPECT_EQ(Line(QStringLiteral("O") + QLatin1String(c.tid).mid(1), QStringLiteral("top_refund_status")),
                  QLatin1String(c.refundStatus)) << c.tid;
    }
    // No printed order among them: the summary is only kept, in its shorter form.
    ASSERT_EQ(FNotices.size(), 1u);
    EXPECT_FALSE(FNotices[0].Popup);
    EXPECT_EQ(FNotices[0].Kind, QStringLiteral("Aftersale"));
    EXPECT_EQ(FNotices[0].Title, QStringLiteral("普通提示"));
    EXPECT_EQ(FNotices[0].Html, QStringLiteral("<h3 align=\"center\">售后信息更新</h3><hr/>亲爱的商家，您的店铺中的 4 项交易，"
                                               "售后状态发生变更，请及时处理避免损失。<br><div>"));
}

TEST_P(ChangePollerTest, ARefundedQuantityMarksTheLinesOfTheOrderAndItsSplitsThatCoverIt)
{
    // The source id ties a split to its origin: P1_1 names P1 there, so a case for P1 reaches the
    // lines of both trades.
    const QString trades = QStringLiteral("insert into top_trade (top_tid,top_source_tid,top_print_logistics_status) values ");
    const QString lines = QStringLiteral("insert into top_order (top_tid,top_oid,top_num_iid,top_num,top_sku_properties_name) values ");
    // P1 split into P1 and P1_1, lines of 2 and 2; P2 with lines of 5 and 1; a line of another SKU.
    Exec(trades + QStringLiteral("('P1','P1',0),('P1_1','P1',0),('P2','P2',0)"));
    Exec(lines + QStringLiteral("('P1','A','G1',2,'颜色:红'),('P1_1','B','G1',2,'颜色:红'),('P1','C','G1',1,'颜色:蓝'),"
                                "('P2','D','G1',5,'颜色:红'),('P2','E','G1',1,'颜色:红')"));
    const TDateTime at = Now().AddSeconds(-600);
    // Three pieces of red G1 are refunded. Line A holds 2, which is not enough, so B in the split
    // is marked as well (2 + 2 covers 3). C is another SKU and stays as it is.
    FShop->Refunds->Records.push_back({at, RefundRecord(FShop, QStringLiteral("P1"), TRefundStatus::rsInRefunding, TRefundStep::rsAccept,
                                                        {{QStringLiteral("G1"), 3, QStringLiteral("颜色:红")}})});
    // Here line D alone covers the 3 with its 5 pieces, so E stays unmarked. This order was
    // already sent, which shows in D's top_status below.
    FShop->Refunds->Records.push_back({at, RefundRecord(FShop, QStringLiteral("P2"), TRefundStatus::rsInRefunding, TRefundStep::rsAccept,
                                                        {{QStringLiteral("G1"), 3, QStringLiteral("颜色:红")}}, osAfterSent)});
    auto &poller = Poller<TDouyinAfterSalePoller>();
    Run(poller);
    // Counts orders and not lines: three lines are marked, in two orders.
    EXPECT_EQ(poller.TotalChanges(), 2);
    for (const char *oid : {"A", "B", "D"})
        EXPECT_EQ(Line(QLatin1String(oid), QStringLiteral("top_refund_status")), QStringLiteral("WAIT_BUYER_RETURN_GOODS")) << oid;
    EXPECT_EQ(Line(QStringLiteral("D"), QStringLiteral("top_status")), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
    for (const char *oid : {"C", "E"})
        EXPECT_EQ(Line(QLatin1String(oid), QStringLiteral("top_refund_status")), QString()) << oid;
}

TEST_P(ChangePollerTest, APrintedOrderShippedLongAgoCountsWithoutAPopUp)
{
    Seed(20);
    // T10 and T20 are printed: T10 shipped 481 minutes ago, T20 100 minutes ago.
    Exec(QStringLiteral("update top_trade set top_consign_time=%1 where top_tid='T10'").arg(DateLiteral(Now().AddSeconds(-481 * 60).ToString())));
    Exec(QStringLiteral("update top_trade set top_consign_time=%1 where top_tid='T20'").arg(DateLiteral(Now().AddSeconds(-100 * 60).ToString())));
    FShop->Refunds->Records.push_back({Now().AddSeconds(-60), RefundRecord(FShop, QStringLiteral("T10"), TRefundStatus::rsInRefunding, TRefundStep::rsRequire)});
    auto &poller = Poller<TDouyinAfterSalePoller>();
    Run(poller);
    EXPECT_EQ(poller.TotalChanges(), 1);
    EXPECT_EQ(poller.PrintedChanges(), 0);
    // The change is still kept as a notice without a pop-up, so the notice for T20 in the second
    // run is the second entry.
    ASSERT_EQ(FNotices.size(), 1u);
    EXPECT_FALSE(FNotices[0].Popup);

    FShop->Refunds->Records.push_back({Now().AddSeconds(30), RefundRecord(FShop, QStringLiteral("T20"), TRefundStatus::rsInRefunding, TRefundStep::rsRequire)});
    Advance(60);
    Run(poller);
    EXPECT_EQ(poller.PrintedChanges(), 1);
    ASSERT_EQ(FNotices.size(), 2u);
    EXPECT_TRUE(FNotices[1].Popup);
    EXPECT_TRUE(FNotices[1].Html.contains(QStringLiteral("<li><B>订单 T20 已打印且发生退款，请注意核查</B>")));
}

TEST_P(ChangePollerTest, AnAfterSalePollPausedDuringItsWindowPollsItAgainNextTime)
{
    Seed(5);
    // One minute into the second of the five windows, the one in which the poll is going to be
    // paused.
    FShop->Refunds->Records.push_back({Now().AddDays(-4).AddSeconds(60), RefundRecord(FShop, QStringLiteral("T1"), TRefundStatus::rsInRefunding, TRefundStep::rsRequire)});
    auto &poller = Poller<TDouyinAfterSalePoller>();
    // Pauses on the second call, which is the second window's only page in this run. Set after
    // Poller(), as the callback refers to the poller.
    FShop->Refunds->OnCall = [&] {
        if (FShop->Refunds->Calls.size() == 2)
            poller.Pause();
    };
    Run(poller);
    // The second window stopped: the first stays done, the lock is free, the second comes again.
    EXPECT_EQ(FShop->Refunds->Calls.size(), 2u);
    // last_stop is the end of the first window, so finished windows are not polled again, while
    // the interrupted one has not moved the position.
    EXPECT_EQ(TSqlDialect::DateTimeFromDb(Dm().QueryValue(QStringLiteral("select last_stop from top_syncs"))).ToString(),
              Now().AddDays(-4).ToString());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select lock_ip from top_syncs")).toString(), QString());
    poller.Resume();
    FShop->Refunds->OnCall = {};
    Run(poller);
    // Calls[2] is the first request of the second run and starts at the interrupted window; the
    // mark on T1 then proves that its case was not lost.
    EXPECT_EQ(FShop->Refunds->Calls[2].Start.ToString(), Now().AddDays(-4).ToString());
    EXPECT_EQ(Attr(QStringLiteral("T1"), 50), QStringLiteral("1"));
}

VELMORA_DB_TEST_SUITE(ChangePollerTest);

// The periods, on the fake clock: the first run after one period, the next after another.
template <class P>
void ExpectPeriod(qint64 seconds, const char *type, const char *name)
{
    // The helper is used for several poller types, so the type is added to each failure message.
    SCOPED_TRACE(type);
    TManualClock clock;
    TClock::Install(&clock);
    {
        // The inner block ends the poller and the pool while the clock is still installed; the
        // clock is taken out just after it.
        TWorkers pool(2);
        TTestPoller<P> poller(pool, {});
        EXPECT_EQ(poller.TypeIdent(), QString::fromLatin1(type));
        EXPECT_EQ(poller.Name(), QString::fromUtf8(name));
        // Handles events for at least 30 milliseconds of real time, so that a run started too
        // early has a chance to show before the check for zero. A wait on a condition cannot prove
        // that nothing happens.
        auto settle = [] {
            for (int i = 0; i < 30; ++i) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // Stops one second before the period, then adds that second. For 293 this means nothing at
        // 292 seconds and the first run at 293; the second run is due at 586.
        clock.Advance((seconds - 1) * 1000);
        settle();
        EXPECT_EQ(poller.ShopReads.load(), 0);
        clock.Advance(1000);
        EXPECT_TRUE(WaitUntil([&] { return poller.ShopReads.load() == 1 && !poller.Processing(); }));
        clock.Advance(seconds * 1000);
        EXPECT_TRUE(WaitUntil([&] { return poller.ShopReads.load() == 2 && !poller.Processing(); }));
        EXPECT_EQ(poller.TTL(), 60u);
        EXPECT_EQ(poller.TimeInterval(), 86400u);
        poller.RemoveJobs();
    }
    TClock::Install(nullptr);
}

TEST(ChangePollerSetupTest, TheAfterSalePollerTakesTheDouyinShopsOfThisClientWithARefundServiceInPollingOrder)
{
    auto douyin = std::make_shared<TPlainPlatform>(QStringLiteral("Dou"));
    auto taobao = std::make_shared<TPlainPlatform>(QStringLiteral("Top"));
    ShopPlatformServices().Register(taobao);
    ShopPlatformServices().Register(douyin);
    // Adds one shop to a platform. With refunds set it is a TChangeShop, otherwise a TPlainShop;
    // the explicit IShopItemPtr gives both branches a common type.
    auto add = [](const std::shared_ptr<TPlainPlatform> &platform, const char *account, qint64 id, bool client, bool refunds) {
        const IShopServicePtr shops = platform->GetShopService();
        IShopItemPtr shop = refunds ? IShopItemPtr(std::make_shared<TChangeShop>(shops)) : std::make_shared<TPlainShop>(shops);
        if (id != 0)  // a new shop has none
            shop->SetId(id);
        shop->SetPlatformAccount(QString::fromUtf8(account));
        shop->SetIsClient(client);
        shops->Add(shop);
    };
    // Each rejected shop differs in one point: another platform, no id, not a shop of this client,
    // no refund service. Only the shops with ids 2 and 5 remain.
    add(taobao, "淘宝店", 1, true, true);
    add(douyin, "抖店", 2, true, true);
    add(douyin, "无编号", 0, true, true);
    add(douyin, "别的电脑", 3, false, true);
    add(douyin, "无售后服务", 4, true, false);
    add(douyin, "抖店二", 5, true, true);
    // The polling order of the shop list decides the order they are visited in.
    douyin->GetShopService()->ByPlatformAccount(QString::fromUtf8("抖店"))->GetPollState()->SeqNo = 9;
    douyin->GetShopService()->ByPlatformAccount(QString::fromUtf8("抖店二"))->GetPollState()->SeqNo = 1;
    // Opens the constructors and GetShops of the poller to the test, so the choice of shops can be
    // checked without a poll.
    struct TShopsOf : TDouyinAfterSalePoller {
        using TDouyinAfterSalePoller::TDouyinAfterSalePoller;
        using TDouyinAfterSalePoller::GetShops;
    };
    {
        TWorkers pool(1);
        TShopsOf poller(pool);
        QStringList accounts;
        for (const IShopItemPtr &shop : poller.GetShops())
            accounts << shop->GetPlatformAccount();
        EXPECT_EQ(accounts, (QStringList{QStringLiteral("抖店二"), QStringLiteral("抖店")}));
        poller.RemoveJobs();
    }
    // The platform registry is shared by the whole process; without this the two platforms would
    // still be registered in later tests.
    ShopPlatformServices().Clear();
}

TEST(ChangePollerSetupTest, EachPollerRunsAtItsOwnStaggeredPeriod)
{
    // Each line gives the period in seconds, the type and the shown name, so a change to one of
    // them in a poller has to be made here too. The manual clock lets even the 3167 seconds pass
    // without a real wait.
    ExpectPeriod<TAddressPoller>(293, "BuyerAddr", "买家修改地址情况");
    ExpectPeriod<TTaobaoUrgePoller>(3167, "TaobaoUrge", "淘宝客户催发货信息");
    ExpectPeriod<TDouyinAfterSalePoller>(421, "Aftersale", "抖音售后情况");
    ExpectPeriod<TTaobaoSkuPoller>(180, "SkuChanges", "订单SKU变更信息");
}

} // namespace
