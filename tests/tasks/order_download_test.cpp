/*
 * Runs whole order downloads for two fixture shops and checks what they count, store and announce.
 * The leadership is a row in the test database, while the order pages go to an in-memory store.
 * That store counts how often an order arrives and can call back after a page, which is how a test
 * moves the leadership in the middle of a run. Tests that read the hint or the leader row drain
 * the workers first.
 */
#include "poller_test_support.h"

#include "platform/orders/order_list.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/workers.h"
#include "support/fixture_platform.h"
#include "tasks/order_download.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// The order tables' side as the download sees it: each order kept once by its number.
class TKeptOrders : public IOrderPageStore {
public:
    int StorePage(const IShopItemPtr &, const IOrderItemsPtr &orders) override
    {
        // operator[] adds an unknown number with 0, so the first sighting counts as new and a
        // repeat, even within one page, just raises the count.
        int inserted = 0;
        for (int i = 0; i < orders->GetCount(); ++i)
            if (FTimes[orders->GetItems(i)->GetSerialNo()]++ == 0)
                ++inserted;
        ++FPages;
        // Called before the page's result is returned, so a change made here happens while the
        // download is still busy with that page.
        if (AfterPage)
            AfterPage(FPages);
        return inserted;
    }
    QHash<QString, int> FTimes;
    int FPages = 0;
    std::function<void(int page)> AfterPage;
};

class OrderDownloadTest : public OrderPollerDbTest {
protected:
    void SetUp() override
    {
        OrderPollerDbTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // fixtures would be loaded for a skipped test.
        if (IsSkipped())
            return;
        ASSERT_TRUE(FPlatform->LoadOrders(QStringLiteral("platform/fixture_orders.json")));
        FShops = {FPlatform->AddShop(QStringLiteral("fixture-shop"), 1), FPlatform->AddShop(QStringLiteral("other-shop"), 2)};
    }
    TOrderDownloadResult Download(TOrderPoller &poller, TKeptOrders &store)
    {
        TOrderDownload download(poller, Dm(), store);
        // Seven orders over two shops, at two a page, take the four pages the first test expects.
        download.SetPageSize(2);
        return download.Run(FShops, TDateTime(), TDateTime());
    }

    std::shared_ptr<TFixturePlatform> FPlatform = std::make_shared<TFixturePlatform>();
    std::vector<IShopItemPtr> FShops;
};
VELMORA_DB_TEST_SUITE(OrderDownloadTest);

TEST_P(OrderDownloadTest, EveryOrderIsStoredOnceAndTheCompletionTextCountsTheNewOnes)
{
    TOrderPoller &a = Poller(ClientA);
    TKeptOrders store;
    const TOrderDownloadResult first = Download(a, store);
    DrainWorkers();
    EXPECT_EQ(first.Shops, 2);
    EXPECT_EQ(first.Orders, 7);
    EXPECT_EQ(first.Inserted, 7);
    EXPECT_EQ(first.Pages, 4);
    EXPECT_FALSE(first.LeadLost);
    EXPECT_TRUE(a.LastHint().startsWith(QStringLiteral("本次同步完成，本次同步订单共下载新订单 7条，"))) << a.LastHint().toStdString();
    EXPECT_TRUE(a.Enabled());
    const auto leader = Rows(QStringLiteral("active_client"));
    ASSERT_EQ(leader.size(), 1u);
    EXPECT_EQ(leader[0].TypeId, 0) << "released at the end";

    Now += 10;
    const TOrderDownloadResult again = Download(a, store);
    DrainWorkers();
    // The same seven orders come again, but the store knows them, so the new total is 0 and each
    // order's count ends at 2.
    EXPECT_EQ(again.Orders, 7);
    EXPECT_EQ(again.Inserted, 0);
    EXPECT_TRUE(a.LastHint().startsWith(QStringLiteral("本次同步完成，本次同步订单共下载新订单 0条，")));
    for (auto it = store.FTimes.cbegin(); it != store.FTimes.cend(); ++it)
        EXPECT_EQ(it.value(), 2) << it.key().toStdString();
}

TEST_P(OrderDownloadTest, ALeaderTakenOverMidDownloadStopsAndTheNewLeaderKeepsItsRow)
{
    TOrderPoller &a = Poller(ClientA);
    TOrderPoller &c = Poller(ClientC);
    TKeptOrders store;
    store.AfterPage = [&](int page) {
        if (page == 1) {  // a long marketplace wait: another PC finds A silent and takes over
            // 200 seconds exceed the 90 seconds of allowed silence, so C's claim succeeds; A's
            // first page is already stored and its two orders still count.
            Now += 200;
            ASSERT_TRUE(c.TryStartPoller(&Dm()));
        }
    };
    const TOrderDownloadResult result = Download(a, store);
    DrainWorkers();
    EXPECT_TRUE(result.LeadLost);
    EXPECT_EQ(store.FPages, 1);
    EXPECT_EQ(result.Orders, 2);
    const auto leader = Rows(QStringLiteral("active_client"));
    ASSERT_EQ(leader.size(), 1u);
    EXPECT_EQ(leader[0].Val, ClientC);
}

TEST_P(OrderDownloadTest, WhileAnotherClientLeadsTheDownloadFailsWithMinus13AndThePollerIsEnabledAgain)
{
    TManualClock clock;
    TClockOverride over(clock);
    Leading(ClientC);
    TOrderPoller &a = Poller(ClientA);
    TKeptOrders store;
    try {
        Download(a, store);
        ADD_FAILURE() << "the download ran";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -13);
    }
    EXPECT_TRUE(a.Enabled());
    EXPECT_EQ(store.FPages, 0);
}

} // namespace
