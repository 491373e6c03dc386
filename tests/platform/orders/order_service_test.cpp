// The order service base: its defaults, the common parameters, the order-type choice, the fetch by a
// summary list, and the window-and-page walk of a download on the fixture marketplace.
#include "platform/orders/order_service.h"

#include "platform/qt_print.h"
#include "support/fixture_platform.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Each test runs on a fixture object of its own, so order types added or limits set through these
// members are not carried into the next test. The platform and shop already exist when SetUp loads
// the orders.
class OrderServiceTest : public testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so a missing order file shows as
    // one load error and not as a row of wrong counts.
    void SetUp() override { ASSERT_TRUE(platform->LoadOrders(QStringLiteral("platform/fixture_orders.json"))); }
    // Casts to the concrete fixture type to reach LastOrderTypes and LastFetchIds. The tests call
    // through the interface and read these records afterwards, so GetOrderService has to lead to
    // the same recorded state on each call.
    std::shared_ptr<TFixtureOrderService> Service()
    {
        return std::dynamic_pointer_cast<TFixtureOrderService>(shop->GetOrderService());
    }
    static IOrderTypePtr Type(const char *code)
    {
        return std::make_shared<TBaseOrderType>(QString::fromLatin1(code), QString::fromLatin1(code),
                                                QString::fromLatin1(code), 0);
    }

    // Must stay declared before shop: members are initialised in declaration order, and the shop's
    // initialiser calls AddShop on this pointer.
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
    IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
};

} // namespace

TEST_F(OrderServiceTest, BaseWindowsAndPage)
{
    const IOrderServicePtr service = shop->GetOrderService();
    // 2592000 seconds are 30 days of 86400.
    EXPECT_EQ(service->GetMaxFetchAge(), 2592000u);
    EXPECT_EQ(service->GetPageSize(), 100);
    // An empty date and a real one get the same default; the setter below then replaces it with
    // one day.
    EXPECT_EQ(service->GetMaxFetchInterval(TDateTime()), 2592000u);
    EXPECT_EQ(service->GetMaxFetchInterval(TDateTime::Parse(QStringLiteral("2024-01-01"))), 2592000u);
    service->SetMaxFetchInterval(86400);
    EXPECT_EQ(service->GetMaxFetchInterval(TDateTime::Parse(QStringLiteral("2024-01-01"))), 86400u);
    EXPECT_EQ(service->RateOrders({{QStringLiteral("F1001"), QStringLiteral("好评"), 5}}), 0);
    // The "&" is written only when there are extra parameters to append.
    EXPECT_EQ(service->GetCommonParams(QString()), "app=fixture");
    EXPECT_EQ(service->GetCommonParams(QStringLiteral("v=2")), "app=fixture&v=2");
    EXPECT_EQ(service->GetExtAttrs(), platform->GetRegisteredExtAttrs());
}

TEST_F(OrderServiceTest, ListingWithoutTypesTakesThePlatformsFirstType)
{
    // The cast gives access to Add. The list belongs to the platform, so types added through this
    // pointer are seen by the service in its next listing.
    const auto types = std::dynamic_pointer_cast<TBaseOrderTypes>(platform->GetOrderTypes());
    const IOrderServicePtr service = shop->GetOrderService();
    service->ListOrderNumbers(osAny, 1, 10, TRefundStatus::rsNone);
    EXPECT_TRUE(Service()->LastOrderTypes.empty()) << "a platform without types gives none";

    types->Add(Type("normal"));
    types->Add(Type("fenxiao"));
    types->Add(Type("jingxiao"));
    const IOrderItemsPtr listed = service->ListOrderNumbers(osAfterPay, 1, 10, TRefundStatus::rsNone);
    // Three types are registered but only the first one added reaches the listing.
    ASSERT_EQ(Service()->LastOrderTypes.size(), 1u);
    EXPECT_EQ(Service()->LastOrderTypes[0]->GetIdent(), "normal");
    EXPECT_EQ(listed->GetCount(), 4) << "the shop's orders waiting to be shipped";

    // The shop's own list hangs on its extensions and takes precedence. The platform still has its
    // three types, so a size of 2 shows that the lists are not merged and not cut to the first
    // entry.
    auto own = std::make_shared<TBaseOrderTypes>();
    own->Add(Type("a"));
    own->Add(Type("b"));
    shop->GetExts()->Add(own);
    service->ListOrderNumbers(osAfterPay, 1, 10, TRefundStatus::rsNone);
    ASSERT_EQ(Service()->LastOrderTypes.size(), 2u) << "a shop's own types go all";
    EXPECT_EQ(Service()->LastOrderTypes[1]->GetIdent(), "b");
}

TEST_F(OrderServiceTest, FetchBySummariesPassesTheirIds)
{
    const IOrderServicePtr service = shop->GetOrderService();
    TDateTime start;
    int page = 1;
    int pageSize = 3;
    // Options work in both directions: "type" goes in with the listing and "hasNext" comes back in
    // the same list.
    TTagList options;
    options.SetValue(QStringLiteral("type"), QStringLiteral("fixture"));
    const IOrderSummaryItemsPtr summaries =
        service->ListOrders(osAny, start, TDateTime(), page, pageSize, 4, &options);
    ASSERT_EQ(summaries->GetCount(), 3);
    // The total counts the matches beyond this page too: 3 of 6 are returned, hence "hasNext" is
    // true.
    EXPECT_EQ(summaries->GetTotal(), 6);
    EXPECT_EQ(options.Values(QStringLiteral("hasNext")), "true");
    EXPECT_EQ(summaries->GetItems(0).Id, "F1003") << "oldest first";

    const IOrderItemsPtr orders = service->FetchOrdersByIds(summaries, 0, summaries->GetCount(), &options);
    // The ids keep the order of the summaries, which is by age and not by number.
    EXPECT_EQ(Service()->LastFetchIds, "F1003,F1004,F1001");
    ASSERT_EQ(orders->GetCount(), 3);
    EXPECT_EQ(orders->GetItems(0)->GetTags().Values(QStringLiteral("type")), "fixture")
        << "options travel into the orders' tags";

    auto blanks = std::make_shared<TOrderSummaryItems>();
    blanks->SetCount(2);
    service->FetchOrdersByIds(blanks, 0, 2, nullptr);
    // Two blank entries must not leave a lone "," behind. The null options are accepted as well.
    EXPECT_EQ(Service()->LastFetchIds, "") << "entries without ids give an empty list";
}

TEST_F(OrderServiceTest, DownloadWalksWindowsAndPagesWithinTheServicesLimits)
{
    const IOrderServicePtr service = shop->GetOrderService();
    // Windows of seven days make the 30 days need several rounds: four full ones cover 28 days and
    // a fifth takes the rest.
    service->SetMaxFetchInterval(7 * 86400);
    const TDateTime now = TDateTime::Parse(QStringLiteral("2024-06-30 12:00:00"));
    // Asked from 45 days back: the service allows no more than its fetch age.
    const TDateTime wanted = now.AddDays(-45);
    // The conversion to double comes before the minus, because negating an unsigned number of
    // seconds would wrap to a huge positive one.
    const TDateTime oldest = now.AddSeconds(-double(service->GetMaxFetchAge()));
    // The later date wins: 45 days back is cut to 30, which gives 2024-05-31 12:00:00.
    const TDateTime from = std::max(wanted, oldest);
    // A multiset keeps duplicates, so an order fetched by two windows or two pages would fail the
    // comparison below.
    std::multiset<QString> fetched;
    int windows = 0;
    for (TDateTime end = now; end > from;) {
        // The last window is cut at the lower bound, so it is shorter than seven days.
        const TDateTime start = std::max(from, end.AddSeconds(-double(service->GetMaxFetchInterval(end))));
        EXPECT_LE(start.SecondsTo(end), 7 * 86400);
        ++windows;
        for (int page = 1;; ++page) {
            int total = 0;
            const IOrderItemsPtr orders =
                service->FetchOrders(2, osAny, start, end, page, 1, TRefundStatus::rsUnassigned, total);
            for (int i = 0; i < orders->GetCount(); ++i)
                fetched.insert(orders->GetItems(i)->GetSerialNo());
            // The total is used as a number of pages. An empty window reports 0 and ends after its
            // first page, since 1 >= 0.
            if (page >= total)
                break;
        }
        // Stepping back one second keeps neighbouring windows from sharing their boundary second.
        // After the last window the end lies before the lower bound, which stops the loop.
        end = start.AddSeconds(-1);
    }
    EXPECT_EQ(windows, 5);
    EXPECT_EQ(fetched, (std::multiset<QString>{"F1001", "F1002", "F1004", "F1005", "F1007"}))
        << "every order of the shop within the fetch age, once; none of another shop";
}

TEST_F(OrderServiceTest, StatusesAndSingleOrders)
{
    const IOrderServicePtr service = shop->GetOrderService();
    // The ids go in as one comma-separated text, and the statuses come back in the same order.
    const std::vector<TSimpleOrderStatus> statuses = service->GetOrderStatuses(QStringLiteral("F1003,F1004"));
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].OrderStatus, osAfterSign);
    EXPECT_EQ(statuses[1].OrderStatus, osAfterSent);
    // An order of another shop gives a null pointer, not an exception, so callers have to test the
    // result.
    EXPECT_EQ(service->GetOrder(QStringLiteral("F1006")), nullptr) << "another shop's order";
    EXPECT_EQ(service->CreateOrder(QStringLiteral("X"))->GetShop(), shop);
}
