// The offline platform answers every marketplace question at once and without a call: nothing to list,
// send or trace, the statuses of a shipped order, the model's -98 for memo and flag; it registers once,
// after Taobao's place in the model's order.
#include "adapters/offline/offline_platform_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"

#include <gtest/gtest.h>

namespace {

// Checks the offline platform from its registration down to its orders and goods. SetUp registers
// it in the shared platform registry, finds it by its code and takes a shop and that shop's order
// service from it; the tests then question these objects. The registry outlives a single test, so
// it is emptied before and after each one.
class OfflinePlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        ShopPlatformServices().Clear();
        // Registering a second time adds nothing, so an earlier registration is undone first;
        // otherwise the next line could leave the registry empty.
        UnregisterOfflinePlatform();
        RegisterOfflinePlatform();
        platform = ShopPlatformServices().ByCode(QStringLiteral("NoShop"));
        // Fatal, because the shop below is made through this pointer.
        ASSERT_TRUE(platform);
        shop = platform->GetShopService()->Add();
        shop->SetPlatformAccount(QStringLiteral("门店"));
        orders = shop->GetOrderService();
        ASSERT_TRUE(orders);
    }
    void TearDown() override
    {
        ShopPlatformServices().Clear();
        UnregisterOfflinePlatform();
    }
    IShopPlatformServicePtr platform;
    IShopItemPtr shop;
    IOrderServicePtr orders;
};

} // namespace

TEST_F(OfflinePlatformTest, ThePlatformIsTheOfflineOneWithItsFeaturesAndRegistersOnce)
{
    EXPECT_EQ(platform->GetName(), QStringLiteral("无网店线下使用"));
    EXPECT_EQ(platform->GetShortName(), QStringLiteral("无网店线下使用"));
    EXPECT_EQ(platform->GetFeatures(), 50);
    EXPECT_EQ(platform->GetAppKey(), QString());
    EXPECT_EQ(platform->BuildAuthorizeUrl(QStringLiteral("s")), QString());
    // Signing changes nothing here: the query comes back as it was given.
    EXPECT_EQ(std::dynamic_pointer_cast<IUrlSigner>(platform)->SignUrl(QStringLiteral("a=1&b=2")), QStringLiteral("a=1&b=2"));
    EXPECT_FALSE(shop->GetIsSecurity());
    EXPECT_EQ(shop->GetSignedCommonParams(QStringLiteral("x=1")), QString());
    RegisterOfflinePlatform();
    // The second registration above leaves the one entry that SetUp made.
    EXPECT_EQ(ShopPlatformServices().GetCount(), 1) << "registered once";
    // The receiver change is the one attribute of its orders.
    const IRegisteredExtAttrsPtr attrs = orders->GetExtAttrs();
    ASSERT_TRUE(attrs);
    ASSERT_EQ(attrs->GetCount(), 1);
    const IItemAttrPtr changed = attrs->ItemById(23);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->GetDisplayName(QString()), QStringLiteral("收件变更"));
    EXPECT_EQ(changed->GetSource(), QStringLiteral("top_trade"));
}

TEST_F(OfflinePlatformTest, NothingIsListedSentOrTracedAndStatusesAreThoseOfAShippedOrder)
{
    // Starts at -1 so that the 0 checked below can only have been written by the call.
    int total = -1;
    // No orders are reported in two ways: this call returns null, while ListOrderNumbers returns a
    // list with no entries. Callers have to handle both.
    EXPECT_EQ(orders->FetchOrders(0, osAfterPay, TDateTime::Now(), TDateTime::Now(), 1, 50, TRefundStatus::rsNone, total), nullptr);
    EXPECT_EQ(total, 0);
    const IOrderItemsPtr page = orders->ListOrderNumbers(osAfterPay, 1, 50, TRefundStatus::rsNone);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetCount(), 0);
    EXPECT_EQ(orders->GetOrder(QStringLiteral("1")), nullptr);

    const std::vector<TSimpleOrderStatus> statuses = orders->GetOrderStatuses(QStringLiteral("A1,B2"));
    // The comma-separated text gives one status per number in the order given, although no such
    // orders were ever created.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].OrderId, QStringLiteral("A1"));
    EXPECT_EQ(statuses[1].OrderId, QStringLiteral("B2"));
    for (const TSimpleOrderStatus &s : statuses) {
        EXPECT_EQ(s.OrderStatus, osAfterSent);
        EXPECT_EQ(s.RefundStatus, TRefundStatus::rsNone);
    }

    const IOrderItemPtr order = orders->CreateOrder(QStringLiteral("A1"));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->GetSerialNo(), QStringLiteral("A1"));
    EXPECT_EQ(order->GetSource(), TOrderSource::osOther);
    // The send is refused and its number "YT1" is not kept on the order.
    EXPECT_FALSE(order->Send(1, QStringLiteral("YT1")));
    EXPECT_EQ(order->GetLogisticsNo(), QString()) << "a send changes nothing";
    EXPECT_EQ(order->LogisticsTrace(), nullptr);
    order->Refresh();
    ASSERT_TRUE(order->GetGoodsList());
    EXPECT_EQ(order->GetGoodsList(), order->GetGoodsList()) << "made once and kept";
    try {
        // The setter is reached through the concrete offline type. It must throw; a normal return
        // runs into the FAIL below.
        std::dynamic_pointer_cast<TOfflineOrderItem>(order)->SetSellerRemarkAndFlag(QStringLiteral("备注"), TOrderFlag::ofRed);
        FAIL() << "memo and flag have nowhere to go";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -98);
    }

    // An order the list makes is an offline order too.
    const IOrderItemsPtr list = orders->CreateOrderList();
    // Add on the list has to create the same concrete type as CreateOrder, or orders made this way
    // would behave differently.
    const IOrderItemPtr listed = list->Add();
    ASSERT_TRUE(std::dynamic_pointer_cast<TOfflineOrderItem>(listed));
    EXPECT_EQ(listed->GetSource(), TOrderSource::osOther);

    const IGoodsServicePtr goods = shop->GetGoodsService();
    int goodsTotal = 7;
    EXPECT_EQ(goods->ListGoods(QString(), 1, 0, false, goodsTotal), nullptr);
    EXPECT_EQ(goods->GetPageSize(), 0);
}
