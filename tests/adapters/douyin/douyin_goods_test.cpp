// Douyin goods and after-sales against vendor-sim: the SKUs assembled from the price, spec and picture
// lists, the sale and review states of the filter, the stock pushed for one SKU, and the after-sale
// records as refund orders (pages counted from 0 at the marketplace).
#include "douyin_sim_shop.h"

#include "adapters/douyin/douyin_goods.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_states.h"

#include <gtest/gtest.h>

namespace {

class DouyinGoodsTest : public DouyinShopSimTest {};

// Turns a state into its bit in the set: ordinal 2 gives 4. Several states are joined with `|`, as
// in the filters below.
constexpr TGoodsStates Bit(TGoodsState state) { return TGoodsStates(1u) << quint8(state); }

// One after-sale record with one related line. The order number ends in a letter, the amounts are
// in fen, and relatedId names the line's skuOrderId.
const char *const AfterSale = R"({"orderInfo":{"shopOrderId":"1234567A","relatedOrderInfo":[
    {"skuOrderId":"12345671","orderStatus":21,"productName":"杯子","productId":"p1","prodcutImg":"a.jpg","itemNum":2,
     "payAmount":1990,"postAmount":0,"afterSalePayAmount":1990,"afterSalePostAmount":0,
     "skuSpec":[{"name":"颜色","value":"红"},{"name":"尺码","value":"大"}]}]},
    "afterSaleInfo":{"afterSaleId":"as-1","relatedId":"12345671","afterSaleType":1,"afterSaleStatus":12}})";

} // namespace

TEST_F(DouyinGoodsTest, AProductsSkusComeFromItsThreeListsAndTheStockIsPushedForOne)
{
    const IGoodsServicePtr goods = shop->GetGoodsService();
    int total = 0;
    // `total` is filled by the call. The two states of the filter travel as two separate fields:
    // on sale as status 0, approved as checkStatus 3.
    const IGoodsListPtr list = goods->ListGoods(QString(), 1, Bit(TGoodsState::gsOnSale) | Bit(TGoodsState::gsApproved), false, total);
    const TJson sent = Sent(QStringLiteral("DouyinProductListV2"));
    EXPECT_EQ(sent.IntByName("status"), 0);
    EXPECT_EQ(sent.IntByName("checkStatus"), 3);
    ASSERT_TRUE(list);
    EXPECT_EQ(total, 1);
    // A fatal check, because the item at index 0 is used right after it.
    ASSERT_EQ(list->GetCount(), 1);
    const IGoodsItemPtr item = list->GetItems(0);
    EXPECT_EQ(item->GetId(), QStringLiteral("3500000000001"));
    EXPECT_TRUE(item->GetUserId().isEmpty());
    EXPECT_DOUBLE_EQ(item->GetPrice().ToDouble(), 19.9) << "the discount price is in yuan already";
    EXPECT_EQ(item->GetStates(), Bit(TGoodsState::gsOnSale) | Bit(TGoodsState::gsApproved));
    const IGoodsSkuListPtr skus = item->GetSkus();
    // Two SKUs must come out of the joined lists, each with its own name and price; the prices
    // 19.9 and 20.9 show that the rows were matched by SKU and not all given the product's price.
    ASSERT_EQ(skus->GetCount(), 2);
    EXPECT_EQ(skus->GetItems(0)->GetName(), QStringLiteral("蓝色"));
    EXPECT_DOUBLE_EQ(skus->GetItems(0)->GetPrice().ToDouble(), 19.9);
    EXPECT_EQ(skus->GetItems(0)->GetImage(), QStringLiteral("https://p1-aio.ecombdimg.test/obj/blue.jpg"));
    EXPECT_EQ(skus->GetItems(1)->GetName(), QStringLiteral("红色")) << "a single spec id is read as a list";
    EXPECT_DOUBLE_EQ(skus->GetItems(1)->GetPrice().ToDouble(), 20.9);

    // Setting the quantity on the SKU object is itself what pushes the stock; no separate save
    // call follows. The request carries the new quantity, 7, with the product's id and this SKU's
    // id.
    skus->GetItems(1)->SetQuantity(7);
    const TJson stock = Sent(QStringLiteral("DouyinSkuSyncStock"));
    EXPECT_EQ(stock.ValueByName("productId"), QStringLiteral("3500000000001"));
    EXPECT_EQ(stock.ValueByName("skuId"), QStringLiteral("170000000001"));
    EXPECT_EQ(stock.IntByName("stockNum"), 7);

    // A filter of locked and pre-audit goods asks for the locked ones; a product not cached is read.
    goods->ListGoods(QString(), 1, Bit(TGoodsState::gsLocked) | Bit(TGoodsState::gsPreaudit), false, total);
    // Sent looks at the latest list call, so these values belong to the second filter. One request
    // carries a single checkStatus, and of the two states asked for, the locked one decides it: 5.
    EXPECT_EQ(Sent(QStringLiteral("DouyinProductListV2")).IntByName("status"), 1);
    EXPECT_EQ(Sent(QStringLiteral("DouyinProductListV2")).IntByName("checkStatus"), 5);
    EXPECT_EQ(goods->GetCachedGoods(QStringLiteral("3500000000001"))->GetSkus()->GetCount(), 2);
    // Comparing the whole set, not single bits, also catches a stray on-sale or approved bit.
    EXPECT_EQ(TDouyinGoodsItem::StatesOf(2, 4, 0), Bit(TGoodsState::gsDeleted) | Bit(TGoodsState::gsUntread));
}

TEST_F(DouyinGoodsTest, AfterSalesBecomeRefundOrders)
{
    // The record has to be in the simulator's state before the service asks for the window.
    sim.WithState([](TSimState &state) {
        state.data.ForcePath(QStringLiteral("douyin.shops.%1.afterSales").arg(SimDouyinShopId)).Add(TJson::Parse(QByteArray(AfterSale)));
    });
    // GetRefunds and GetRefund are called through the Douyin class, so the cast must succeed
    // before the pointer is used.
    const auto refunds = std::dynamic_pointer_cast<TDouyinRefundService>(shop->GetRefundService());
    ASSERT_TRUE(refunds);
    // The caller counts pages from 1, the marketplace from 0: page 1 here has to go out as page 0.
    const std::vector<IRefundOrderPtr> window = refunds->GetRefunds(TDateTime::Now().AddDays(-1), TDateTime::Now(), 1, 50);
    EXPECT_EQ(Sent(QStringLiteral("DouyinAfterSaleList")).IntByName("page"), 0);
    ASSERT_EQ(window.size(), 1u);
    const IRefundOrderPtr refund = window[0];
    // The trailing letter is dropped, "1234567A" becoming "1234567", so the refund points at the
    // plain order number.
    EXPECT_EQ(refund->GetOriginOrderId(), QStringLiteral("1234567"));
    EXPECT_EQ(refund->GetAftersaleId(), QStringLiteral("as-1"));
    // The line's orderStatus 21 with after-sale type 1 and status 12 reads as a closed order whose
    // refund has gone through; status and step are checked separately because they are two
    // different fields of the refund.
    EXPECT_EQ(refund->GetOrderStatus(), osClosed);
    EXPECT_EQ(refund->GetRefundStatus(), TRefundStatus::rsDone);
    EXPECT_EQ(refund->GetRefundStep(), TRefundStep::rsSuccess);
    ASSERT_EQ(refund->GetGoods()->GetCount(), 1);
    const IGoodsItemPtr line = refund->GetGoods()->GetItems(0);
    EXPECT_EQ(line->GetQuantity(), 2u);
    // 1990 fen are 19.9 yuan. The amount is what the whole line of two pieces gets back, not a
    // price per piece.
    EXPECT_DOUBLE_EQ(line->GetRefundFee().ToDouble(), 19.9);
    // The SKU's name is made of the specification values alone, in their order and joined by a
    // space; the labels for colour and size are left out.
    EXPECT_EQ(line->GetSkus()->GetItems(0)->GetName(), QStringLiteral("红 大"));

    // One order's records: its first page, the one that holds them.
    const std::vector<IRefundOrderPtr> one = refunds->GetRefund(QStringLiteral("1234567"));
    EXPECT_EQ(Sent(QStringLiteral("DouyinAfterSaleList")).IntByName("page"), 0);
    // The search goes by the plain number, without the letter that the marketplace's record
    // carries.
    EXPECT_EQ(Sent(QStringLiteral("DouyinAfterSaleList")).ValueByName("orderId"), QStringLiteral("1234567"));
    EXPECT_EQ(one.size(), 1u);
    // Without the related lines only the order's number is known.
    const IRefundOrderPtr bare = TDouyinRefundService::RefundOf(shop, TJson::Parse(QByteArray(R"({"orderInfo":{"shopOrderId":"99AA"}})")));
    // Both trailing letters go, "99AA" giving "99", so more than one character may be cut. With no
    // line to take a status from, the order's status stays unknown.
    EXPECT_EQ(bare->GetOriginOrderId(), QStringLiteral("99"));
    EXPECT_EQ(bare->GetOrderStatus(), osUnknown);
}
