// 1688 orders against vendor-sim: a page of the download with receivers, lines, the lines' extra services,
// invoices, warehouse and blocked shipping, the order whose goods came back short re-read once (and
// emptied when the re-read is short too), the receiver decrypted by its privacy key, the invoice loaded
// once for concurrent callers, statuses, the lists by modification time, and the buyer's open id; and the
// reading of single order texts (a table of cases).
#include "aop_sim_shop.h"
#include "platform/areas/area_loader.h"
#include "platform/goods/goods_spec.h"
#include "platform/orders/invoice.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/clock.h"

#include <future>

namespace {

class AopOrderTest : public AopSimTest {
protected:
    // The re-read of an order whose goods came back short waits on this clock.
    void SetUp() override
    {
        TClock::Install(&clock);
        AopSimTest::SetUp();
    }
    void TearDown() override
    {
        AopSimTest::TearDown();
        TClock::Install(nullptr);
    }

    // The seeded shop's order of an index (orders are made 7 s apart from the seeded start).
    QString OrderId(int index) const { return QString::number(TSimAli1688Orders::FirstOrderId + SimAli1688::ShopId * 1000000 + index); }
    IOrderSummaryItemsPtr FirstPage(TTagList *options = nullptr, TOrderStatus status = osAny)
    {
        TDateTime start = TDateTime::Parse(QString::fromLatin1(SimAli1688::OrdersStart));
        const TDateTime end = start.AddSeconds(86400);
        int page = 1, size = T1688OrderService::PageSize;
        return Orders()->ListOrders(status, start, end, page, size, 0, options);
    }
    std::shared_ptr<T1688OrderItem> OrderOf(const IOrderSummaryItemsPtr &page, const QString &id)
    {
        TOrderSummaryItem item;
        return page && page->Find(id, item) ? std::dynamic_pointer_cast<T1688OrderItem>(item.Order) : nullptr;
    }

    // How often the order was read on its own.
    int Reads(const QString &id) const
    {
        int n = 0;
        for (const TSimRequest &request : sim.RequestsFor("Ali1688TradeEcGetOrderSellerView"))
            n += request.Param("orderId") == id ? 1 : 0;
        return n;
    }

    TManualClock clock;
};

TEST_F(AopOrderTest, APageOfOrdersComesWithReceiversLinesServicesAndInvoices)
{
    TTagList options;
    options.SetValue("captureInvoice", "0");
    const IOrderSummaryItemsPtr page = FirstPage(&options);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetTotal(), 20);
    EXPECT_EQ(page->GetCount(), 20);
    const TJson sent = Sent("Ali1688TradeEcGetOrderListSellerView");
    EXPECT_EQ(sent.ValueByName("createStartTime"), QString::fromLatin1(SimAli1688::OrdersStart));
    EXPECT_EQ(sent.ValueByName("needBuyerAddressAndPhone"), "true");
    EXPECT_EQ(sent.ValueByName("isHis"), "false");
    EXPECT_EQ(sent.ValueByName("orderStatus"), "");

    // An ordinary paid order: the receiver as the marketplace shows it, masked with its privacy key.
    const auto paid = OrderOf(page, OrderId(0));
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->GetStatus(), osAfterPay);
    EXPECT_EQ(paid->GetSource(), TOrderSource::os1688);
    EXPECT_EQ(paid->GetSourceName(), QStringLiteral("普通"));
    EXPECT_EQ(paid->GetOrderType()->GetDisplayName(), QStringLiteral("担保交易"));
    EXPECT_EQ(paid->GetPayName(), QStringLiteral("支付宝"));
    EXPECT_EQ(paid->GetCreateTime().ToString(), QString::fromLatin1(SimAli1688::OrdersStart));
    EXPECT_TRUE(paid->GetReceiverName().contains(u'*'));
    EXPECT_FALSE(paid->GetReceiverMobile().startsWith("86-"));
    EXPECT_TRUE(paid->GetPrivacyKey().startsWith("caid"));
    EXPECT_FALSE(paid->GetProvince().isEmpty());
    EXPECT_TRUE(paid->GetAddress().startsWith(paid->GetTownship())) << paid->GetAddress().toStdString();
    EXPECT_EQ(paid->GetPostFee(), Currency::Parse("8"));
    EXPECT_EQ(paid->GetDiscountAmount(), Currency::Parse("1"));
    EXPECT_EQ(paid->GetTags().Values("sellerAlipayId"), "2088000000000801");
    EXPECT_EQ(paid->GetTags().Values("buyerContact"), R"({"imInPlatform":"buyer"})");
    EXPECT_EQ(paid->GetInvoice()->GetType(), TInvoiceType::itNone);
    const IGoodsListPtr lines = paid->GetGoodsList();
    ASSERT_GE(lines->GetCount(), 1);
    const IGoodsItemPtr line = lines->GetItems(0);
    EXPECT_EQ(line->GetSerialNo().left(3), "310");
    EXPECT_FALSE(line->GetSn().isEmpty());
    EXPECT_TRUE(line->GetThumbUrl().endsWith("80x80.jpg"));
    EXPECT_EQ(line->GetImage(), line->GetHDThumbUrl());
    EXPECT_EQ(line->GetSpec()->GetCount(), 2);
    ASSERT_EQ(line->GetSkus()->GetCount(), 1);
    // The line's SKU code and barcode come from the product, read once through the goods cache.
    EXPECT_FALSE(line->GetSkus()->GetItems(0)->GetOuterId().isEmpty());
    EXPECT_LE(sim.CountFor("Ali1688ProductGet"), 4);

    // Extra services on a line: the order's attribute 25 with the line's name and the services.
    const auto customised = OrderOf(page, OrderId(1));
    TItemAttr attr;
    ASSERT_TRUE(customised->GetGoodsList()->GetItems(0)->GetAttrs().HasAttr(AopAttr::Customised, attr));
    EXPECT_EQ(attr.Key, OrderId(1));
    EXPECT_TRUE(attr.Value.contains(QStringLiteral("\r\n  刺绣LOGO\r\n左胸,蓝色线"))) << attr.Value.toStdString();
    // Paid services (sent as JSON text) add their price to the line's payment.
    const auto paidService = OrderOf(page, OrderId(3));
    const IGoodsItemPtr boxed = paidService->GetGoodsList()->GetItems(0);
    ASSERT_TRUE(boxed->GetAttrs().HasAttr(AopAttr::Customised, attr));
    EXPECT_TRUE(attr.Value.endsWith(QStringLiteral("包装:礼盒装"))) << attr.Value.toStdString();
    EXPECT_EQ(boxed->GetPayment(), boxed->GetAmount() + Currency::Parse("5"));

    // An invoice the order brings; a line the marketplace will not ship blocks the order.
    const auto invoiced = OrderOf(page, OrderId(2));
    EXPECT_EQ(invoiced->GetInvoice()->GetType(), TInvoiceType::itTax);
    EXPECT_EQ(invoiced->GetShipType(), TShipType::stBlocked);
    EXPECT_EQ(invoiced->GetBlockShipReason(), QStringLiteral("买家申请退款中"));
    // The Cainiao warehouse ships this one.
    const auto warehouse = OrderOf(page, OrderId(4));
    EXPECT_TRUE(warehouse->GetSendByPlatform());
    EXPECT_EQ(warehouse->GetBlockShipReason(), QStringLiteral("菜鸟仓发货订单"));
    // A shipped order with its waybill and courier; one not yet paid.
    const auto shipped = OrderOf(page, OrderId(8));
    EXPECT_EQ(shipped->GetStatus(), osAfterSent);
    EXPECT_EQ(shipped->GetLogisticsId(), "41");
    EXPECT_EQ(shipped->GetLogisticsNo(), "DPK000000008");
    EXPECT_TRUE(shipped->GetShipTime().IsSet());
    EXPECT_EQ(OrderOf(page, OrderId(7))->GetStatus(), osBeforePay);
    EXPECT_FALSE(OrderOf(page, OrderId(7))->GetShipTime().IsSet());
}

TEST_F(AopOrderTest, AnOrderWhoseGoodsCameShortIsReadAgainOnceAndEmptiedWhenStillShort)
{
    const IOrderSummaryItemsPtr page = FirstPage();
    const auto reread = OrderOf(page, OrderId(5));
    // The list left out a line; the order itself has it.
    EXPECT_EQ(reread->RefreshTimes(), 1);
    EXPECT_EQ(reread->GetGoodsList()->GetCount(), SimShop()["orders"][OrderId(5)]["productItems"].Count());
    EXPECT_EQ(Reads(OrderId(5)), 1);
    EXPECT_GE(clock.Slept(), T1688OrderItem::IncompleteGoodsWaitMs);
    // Orders without the goods sum are checked against their payment, and pass whole.
    EXPECT_GE(OrderOf(page, OrderId(3))->GetGoodsList()->GetCount(), 1);
    EXPECT_GE(OrderOf(page, OrderId(7))->GetGoodsList()->GetCount(), 1);

    // Short in the order too: read once more, then left without goods.
    ChangeSimShop([this](TJson &s) {
        TJson &lines = s.ForcePath("orders").ForcePath(OrderId(5)).ForcePath("productItems");
        lines.RemoveAt(lines.Count() - 1);
    });
    sim.ClearRequests();
    const auto empty = OrderOf(FirstPage(), OrderId(5));
    EXPECT_EQ(empty->GetGoodsList()->GetCount(), 0);
    EXPECT_EQ(Reads(OrderId(5)), 1);
}

TEST_F(AopOrderTest, TheReceiverIsDecryptedByItsPrivacyKey)
{
    const auto order = std::dynamic_pointer_cast<T1688OrderItem>(Orders()->GetOrder(OrderId(6) + "_1"));
    EXPECT_EQ(Sent("Ali1688TradeEcGetOrderSellerView").ValueByName("orderId"), OrderId(6));
    const TJson secret = SimShop()["secrets"][OrderId(6)];
    order->DecryptReceiver(T1688ShopItem::DecryptReason);
    const TJson sent = Sent("Ali1688TradeLogisticsRecevierDecrypt");
    EXPECT_EQ(sent.ValueByName("orderId"), OrderId(6));
    EXPECT_EQ(sent.ValueByName("caid"), secret.ValueByName("caid"));
    EXPECT_EQ(order->GetReceiverName(), secret.ValueByName("contactPerson"));
    EXPECT_EQ(order->GetReceiverMobile(), secret.ValueByName("mobile"));
    EXPECT_EQ(order->GetAddress(), secret.ValueByName("town") + secret.ValueByName("address"));

    // As the program asks for a masked receiver from its stored columns.
    const TPrivacyValues plain = TShopPlatformServices::DecryptPrivacyIfNeeded(
        shop, OrderId(6), QStringLiteral("张*"), QStringLiteral("139****1234"), QString(), QStringLiteral("路**号"),
        QStringLiteral("张*"), QStringLiteral("139****1234"), QString(), QStringLiteral("路**号"), secret.ValueByName("caid"), 0);
    EXPECT_EQ(plain.Name, secret.ValueByName("contactPerson"));
    EXPECT_EQ(plain.Mobile, secret.ValueByName("mobile"));
    EXPECT_FALSE(plain.Address.contains(u'*'));

    // A privacy key the marketplace does not know: the receiver stays as it was.
    const auto other = std::dynamic_pointer_cast<T1688OrderItem>(Orders()->CreateOrder(OrderId(6)));
    other->SetPrivacyKey("caid-forged");
    EXPECT_EQ(CodeOf([&] { other->DecryptReceiver(0); }), -3);
}

TEST_F(AopOrderTest, TheInvoiceIsLoadedOnceForConcurrentCallers)
{
    const auto order = std::dynamic_pointer_cast<T1688OrderItem>(Orders()->CreateOrder(OrderId(8)));
    TSimFault slow;
    slow.delayMs = 300;
    sim.SetFault("Ali1688TradeEcGetInvoiceSellerView", slow);
    auto a = std::async(std::launch::async, [&] { order->DelayLoad(); });
    auto b = std::async(std::launch::async, [&] { order->DelayLoad(); });
    a.get();
    b.get();
    sim.ClearFaults();
    EXPECT_EQ(sim.CountFor("Ali1688TradeEcGetInvoiceSellerView"), 1);
    EXPECT_EQ(order->GetDelayStatus(), TDelayLoadStatus::dlsLoaded);
    EXPECT_EQ(order->GetInvoice()->GetType(), TInvoiceType::itTax);

    // An invoice that cannot be fetched is an empty one; the order is not failed.
    const auto missing = Orders()->CreateOrder("3100000000000000001");
    EXPECT_EQ(missing->GetInvoice()->GetType(), TInvoiceType::itNone);
}

TEST_F(AopOrderTest, StatusesListsByModificationAndTheBuyersOpenId)
{
    const std::vector<TSimpleOrderStatus> statuses = Orders()->GetOrderStatuses(OrderId(7) + "," + OrderId(9));
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].OrderId, OrderId(7));
    EXPECT_EQ(statuses[0].OrderStatus, osBeforePay);
    EXPECT_EQ(statuses[1].OrderStatus, osAfterSign);

    int total = -1;
    sim.ClearRequests();
    EXPECT_FALSE(Orders()->FetchOrders(0, osCancel, TDateTime(), TDateTime::Now(), 1, 20, TRefundStatus::rsUnassigned, total));
    EXPECT_EQ(sim.CountFor("Ali1688TradeGetSellerOrderList"), 0);
    const TDateTime start = TDateTime::Parse(QString::fromLatin1(SimAli1688::OrdersStart));
    const IOrderItemsPtr paid = Orders()->FetchOrders(0, osAfterPay, start, start.AddSeconds(86400), 1, 50, TRefundStatus::rsUnassigned, total);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->GetCount(), 14);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(Sent("Ali1688TradeGetSellerOrderList").ValueByName("orderStatus"), "waitsellersend");
    EXPECT_EQ(Orders()->FetchOrders(0, osAfterPay, start, start.AddSeconds(86400), 1, 50, TRefundStatus::rsDone, total)->GetCount(), 0);

    // The buyer filter of the console goes as the buyer's open id.
    const QString openId = Orders()->EncryptLoginId("buyer-4");
    EXPECT_EQ(openId.size(), 25);
    TTagList options;
    options.SetValue("buyerLoginId", "buyer-4");
    const IOrderSummaryItemsPtr page = FirstPage(&options, osAfterPay);
    EXPECT_EQ(Sent("Ali1688TradeEcGetOrderListSellerView").ValueByName("buyerLoginId"), openId);
    EXPECT_EQ(Sent("Ali1688TradeEcGetOrderListSellerView").ValueByName("orderStatus"), "waitsellersend");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->GetCount(), 2);
    EXPECT_EQ(page->GetItems(0).Order->GetBuyerNick(), "buyer-4");
    EXPECT_EQ(Orders()->ConvertBuyerNick("buyer-4"), openId);
}

// Single order texts as the marketplace may send them.
struct TOrderTextCase {
    const char *name;
    const char *json;
    std::function<void(T1688OrderItem &)> check;
};

const TOrderTextCase OrderTextCases[] = {
    {"WithoutBaseInfoNothingChanges", R"({"nativeLogistics":{"province":"浙江省"}})",
     [](T1688OrderItem &o) {
         EXPECT_EQ(o.GetSerialNo(), "seed");
         EXPECT_TRUE(o.GetProvince().isEmpty());
     }},
    {"AnotherWarehouseLeavesShippingToTheSeller",
     R"({"baseInfo":{"id":"1","status":"waitsellersend"},"orderBizInfo":{"lstOrderInfo":{"lstWarehouseType":"jd"}}})",
     [](T1688OrderItem &o) {
         EXPECT_FALSE(o.GetSendByPlatform());
         EXPECT_EQ(o.GetShipType(), TShipType::stExpress);
     }},
    {"TheDivisionCodeStandsForAnEmptyTownCode",
     R"({"baseInfo":{"id":"1","receiverInfo":{"toTownCode":"","toDivisionCode":"330106","toMobile":"86-13912345678","toPhone":"86-0571-8888"}}})",
     [](T1688OrderItem &o) {
         EXPECT_EQ(o.GetAreaCode(), "330106");
         EXPECT_EQ(o.GetReceiverMobile(), "13912345678");
         EXPECT_EQ(o.GetReceiverPhone(), "0571-8888");
         EXPECT_EQ(o.GetOriginReceiverMobile(), "13912345678");
     }},
    {"AnAddressOfFiveWordsGivesTheAreas",
     R"({"baseInfo":{"id":"1"},"nativeLogistics":{"address":"浙江省 杭州市 西湖区 北山街道 北山路 1 号"}})",
     [](T1688OrderItem &o) {
         EXPECT_EQ(o.GetProvince(), QStringLiteral("浙江省"));
         EXPECT_EQ(o.GetTownship(), QStringLiteral("北山街道"));
         EXPECT_EQ(o.GetAddress(), QStringLiteral("北山街道北山路1号"));
     }},
    {"ALineShippedOfAPaidOrderMakesItPartlySent",
     R"({"baseInfo":{"id":"1","status":"waitsellersend"},"productItems":[{"status":"waitbuyerreceive","quantity":1},{"status":"waitsellersend","quantity":1}]})",
     [](T1688OrderItem &o) { EXPECT_EQ(o.GetStatus(), osPartSent); }},
    {"TwoBlockedLinesOfOneReasonSayItOnce",
     R"({"baseInfo":{"id":"1","status":"waitsellersend","cantSendReason":"风控拦截"},"productItems":[{"status":"waitsellersend","canSendGoods":false},{"status":"waitsellersend","canSendGoods":false}]})",
     [](T1688OrderItem &o) {
         EXPECT_EQ(o.GetShipType(), TShipType::stBlocked);
         EXPECT_EQ(o.GetBlockShipReason(), QStringLiteral("风控拦截"));
     }},
    {"AnInvoiceWithoutTypeIsNone", R"({"baseInfo":{"id":"1"},"orderInvoiceInfo":{"invoiceCompanyName":"甲公司"}})",
     [](T1688OrderItem &o) {
         EXPECT_EQ(o.GetInvoice()->GetType(), TInvoiceType::itNone);
         EXPECT_EQ(o.GetInvoice()->GetName(), QStringLiteral("甲公司"));
     }},
    {"TheStepPostageAndTheCompactTimes",
     R"({"baseInfo":{"id":"1","createTime":"20261210080000000+0800","payTime":"2026-12-10 08:01:00","modifyTime":"soon","shippingFee":9,"discount":250},"newStepOrderList":[{"postFee":6}]})",
     [](T1688OrderItem &o) {
         EXPECT_EQ(o.GetCreateTime().ToString(), "2026-12-10 08:00:00");
         EXPECT_EQ(o.GetPayTime().ToString(), "2026-12-10 08:01:00");
         EXPECT_FALSE(o.GetModifiedTime().IsSet());
         EXPECT_EQ(o.GetPostFee(), Currency::Parse("6"));
         EXPECT_EQ(o.GetDiscountAmount(), Currency::Parse("2.5"));
         EXPECT_EQ(o.GetOrderType()->GetIdent(), "5");
     }},
    {"AnUnknownBusinessTypeIsItsOwnName", R"({"baseInfo":{"id":"1","businessType":"zz"}})",
     [](T1688OrderItem &o) { EXPECT_EQ(o.GetSourceName(), "zz"); }},
};

class AopOrderTextTest : public AopSimTest, public testing::WithParamInterface<TOrderTextCase> {};
TEST_P(AopOrderTextTest, ReadsTheOrder)
{
    const auto order = std::dynamic_pointer_cast<T1688OrderItem>(Orders()->CreateOrder("seed"));
    order->FromJson(TJson::Parse(QByteArray(GetParam().json)));
    GetParam().check(*order);
}
INSTANTIATE_TEST_SUITE_P(Table, AopOrderTextTest, testing::ValuesIn(OrderTextCases),
                         [](const testing::TestParamInfo<TOrderTextCase> &i) { return std::string(i.param.name); });

} // namespace
