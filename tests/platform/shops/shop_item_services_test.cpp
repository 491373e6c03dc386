// A shop's services: the ones its adapter keeps are handed out, and the goods service goes first when the
// shop goes, while the shop's list and seller data are still there.
#include "platform/shops/base_shop_item.h"

#include "platform/areas/contact_data.h"
#include "platform/goods/goods_service.h"
#include "platform/orders/refund_service.h"
#include "platform/waybill/waybill_service.h"

#include "qt_print.h"
#include "support/fixture_platform.h"

#include <gtest/gtest.h>

namespace {

// Belongs to the test's own scope and has to outlive the shop, because the goods service writes
// into it through a reference while it is being destroyed. The defaults are the failing values, so
// a destructor that did not run cannot look like a success.
struct TFarewell {
    bool SellerThere = false;
    bool ListThere = false;
    int Calls = 0;
};

// Looks at its shop when it is released, as a goods service writing its cache does.
class TWatchingGoods : public virtual IGoodsService {
public:
    // The shop is held as a raw pointer: the shop owns this service, so a shared pointer back to
    // it would be a cycle and neither would be released.
    TWatchingGoods(const TBaseShopItem *shop, TFarewell &farewell) : FShop(shop), FFarewell(farewell) {}
    ~TWatchingGoods() override
    {
        // Counted apart from the two flags, so that a missed release or a double one shows up as a
        // wrong number.
        ++FFarewell.Calls;
        // Reads the dying shop. By now the derived part of the shop is gone, so this relies on the
        // base class releasing its goods service before its seller data.
        FFarewell.SellerThere = FShop->GetSeller().Name() == QStringLiteral("卖家");
        FFarewell.ListThere = FShop->GetShopService() != nullptr;
    }
    IGoodsItemPtr CreateGoodsItem() override { return nullptr; }
    IGoodsListPtr CreateGoodsList() override { return nullptr; }
    int GetPageSize() override { return 0; }
    int GetPageCount(int) override { return 0; }
    IGoodsListPtr ListGoods(const QString &, int, TGoodsStates, bool, int &) override { return nullptr; }
    IGoodsCategoriesPtr GetCategories(bool) override { return nullptr; }
    IGoodsItemPtr GetCachedGoods(const QString &) override { return nullptr; }
    void CacheGoods(const QString &, const IGoodsItemPtr &) override {}
    IGoodsSkuPtr FindGoodsSku(const IGoodsItemPtr &, const QString &) override { return nullptr; }
    void ResetGoodsCache() override {}
    void RefreshCache() override {}
    void GetSkusByOuterIds(const QString &, const QString &, std::vector<IGoodsSkuPtr> &) override {}

private:
    const TBaseShopItem *FShop;
    TFarewell &FFarewell;
};

class TRefunds : public virtual IRefundService {
public:
    std::vector<IRefundOrderPtr> GetRefunds(const TDateTime &, const TDateTime &, int, int) override { return {}; }
};

class TServedShop : public TBaseShopItem {
public:
    // Hands out `this` before construction has finished. That works because the service just
    // stores the pointer and first follows it in its destructor.
    TServedShop(const IShopServicePtr &shops, TFarewell &farewell) : TBaseShopItem(shops, false)
    {
        FGoodsService = std::make_shared<TWatchingGoods>(this, farewell);
        FRefundService = std::make_shared<TRefunds>();
    }
    QString GetPlatformCommonParams() const override { return QString(); }
    void RetrieveToken() override {}
};

} // namespace

TEST(ShopItemServicesTest, AShopHandsOutTheServicesItsAdapterKeeps)
{
    auto platform = std::make_shared<TFixturePlatform>();
    const IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
    const IOrderServicePtr orders = shop->GetOrderService();
    ASSERT_TRUE(orders);
    // Compares pointers: a second call has to give the same service object, not a fresh one.
    EXPECT_EQ(shop->GetOrderService(), orders);
    EXPECT_EQ(shop->GetGoodsService(), shop->GetGoodsService());
    EXPECT_EQ(shop->GetWaybillService(), nullptr);
    EXPECT_EQ(shop->GetRefundService(), nullptr);

    TFarewell farewell;
    // Built directly around the platform's list instead of through AddShop. It is declared after
    // `farewell`, so it is destroyed before it and the goods service's last write still has a
    // target.
    const IShopItemPtr served = std::make_shared<TServedShop>(platform->GetShopService(), farewell);
    EXPECT_TRUE(std::dynamic_pointer_cast<TRefunds>(served->GetRefundService()));
    EXPECT_EQ(served->GetOrderService(), nullptr) << "a shop whose adapter keeps no order service has none";
}

TEST(ShopItemServicesTest, TheGoodsServiceGoesFirstWhileTheShopIsWhole)
{
    auto platform = std::make_shared<TFixturePlatform>();
    TFarewell farewell;
    {
        // This is the sole owner, so the closing brace below destroys the shop, while the platform
        // from the outer scope still holds the list.
        auto shop = std::make_shared<TServedShop>(platform->GetShopService(), farewell);
        // The destructor compares the seller's name with exactly this text; with no name set,
        // SellerThere would stay false even in the right order.
        shop->GetSeller().SetName(QStringLiteral("卖家"));
    }
    EXPECT_EQ(farewell.Calls, 1);
    EXPECT_TRUE(farewell.SellerThere);
    EXPECT_TRUE(farewell.ListThere);
}

TEST(ShopItemServicesTest, ServicesDoNotKeepTheirShopAlive)
{
    auto platform = std::make_shared<TFixturePlatform>();
    std::weak_ptr<IShopItem> gone;
    IOrderServicePtr orders;
    {
        const IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
        // Kept beyond the block on purpose: if the service held a strong reference to its shop,
        // `gone` would not expire.
        orders = shop->GetOrderService();
        shop->GetGoodsService();
        gone = shop;
        // Drops the list's reference, which leaves the local `shop` as the last owner until the
        // block ends.
        platform->GetShopService()->Clear();
    }
    EXPECT_TRUE(gone.expired());
    // The orphaned service can still create an order; the order simply reports no shop.
    EXPECT_EQ(orders->CreateOrder(QStringLiteral("F1"))->GetShop(), nullptr);
}
