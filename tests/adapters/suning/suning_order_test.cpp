// Suning orders against vendor-sim: the pages of the download (changed orders of any status, or the
// orders of one status; no result is no list), the budget of 120 list calls a minute held on a fake clock,
// an order read whole (receiver masked, buyer nick made of it, invoice, courier), the flag asked for at most
// once per order, the receiver decrypted, the shipment of the order's lines, the trace of its waybill, and
// the remark and flag.
#include "orders/pipeline/couriers/logistics_partner_lookup.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/flow_controler.h"
#include "runtime/clock.h"
#include "suning_sim_shop.h"

namespace {

// Follows orders through listing, reading, decrypting, shipping, tracing and remarking, comparing
// what the order object shows with what the simulated marketplace received or stored. Orders come
// from the list calls or are created by code, with Codes("10") supplying the codes of the paid
// ones. An order keeps values it has fetched, so tests create it again by its code to see the
// marketplace's present state. Many checks count requests, which makes the number and sequence of
// getter calls part of each test.
class SuningOrderTest : public SuningSimTest {
protected:
    // The start of a window that reaches back far enough to take in the seeded orders.
    TDateTime DayAgo() const { return TDateTime::Now().AddDays(-1); }
};

// The status decides which list is asked: osAny goes to the query by modification time and sends
// no status, while a single status goes to the order query with its code.
TEST_F(SuningOrderTest, DownloadPagesAskForChangedOrdersOrOneStatusAndReadEachOrderWhole)
{
    TDateTime start = DayAgo();
    int page = 1, pageSize = 100;
    const IOrderSummaryItemsPtr all = Orders()->ListOrders(osAny, start, TDateTime::Now(), page, pageSize, 4, nullptr);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetCount(), SimSuning::DefaultOrders);
    // All seeded orders fit on this one page, so the page's count and the total agree.
    EXPECT_EQ(all->GetTotal(), SimSuning::DefaultOrders);
    EXPECT_EQ(sim.CountFor("SuningCustomOrdmodtimeQuery"), 1);
    EXPECT_FALSE(Sent("SuningCustomOrdmodtimeQuery").Contains("orderStatus"));

    const IOrderSummaryItemsPtr paid = Orders()->ListOrders(osAfterPay, start, TDateTime::Now(), page, pageSize, 4, nullptr);
    ASSERT_TRUE(paid);
    // osAfterPay travels as "10", the same code that gives the expected number of orders on the
    // next line.
    EXPECT_EQ(Sent("SuningCustomOrderQuery").ValueByName("orderStatus"), QStringLiteral("10"));
    EXPECT_EQ(paid->GetCount(), Codes("10").size());
    const TOrderSummaryItem first = paid->GetItems(0);
    ASSERT_TRUE(first.Order);
    const auto order = std::dynamic_pointer_cast<TSuningOrderItem>(first.Order);
    EXPECT_EQ(order->GetStatus(), osAfterPay);
    EXPECT_EQ(order->GetSource(), TOrderSource::osSuning);
    EXPECT_EQ(order->GetReceiverName(), QStringLiteral("张*"));
    EXPECT_TRUE(order->GetReceiverMobile().contains(u'*'));
    EXPECT_EQ(order->GetProvince(), QStringLiteral("上海"));
    EXPECT_EQ(order->GetPrivacyKey(), QStringLiteral("sid9010000"));
    // Until decryption the nick is derived from the masked name, the masked mobile and the privacy
    // key, so the same function gives the expected value.
    EXPECT_EQ(order->GetBuyerNick(), TSuningOrderItem::MaskedBuyerNick(QStringLiteral("张*"), order->GetReceiverMobile(), QStringLiteral("sid9010000")));
    EXPECT_EQ(order->GetOrderType()->GetIdent(), QStringLiteral("02"));
    EXPECT_EQ(order->GetPostFee(), Currency::Parse("5"));
    EXPECT_EQ(order->GetGoodsList()->GetCount(), 1);
    // invoiceType "03" is no invoice: its text is empty though its details are filled.
    EXPECT_TRUE(order->GetInvoice()->ToString().isEmpty());
    const auto withInvoice = std::dynamic_pointer_cast<TSuningOrderItem>(paid->GetItems(1).Order);
    EXPECT_EQ(withInvoice->GetInvoice()->ToString(), QStringLiteral("普通发票,抬头:维尔莫拉贸易"));
    // Read twice, an order does not look changed.
    const TDateTime modified = order->GetModifiedTime();
    order->Refresh();
    EXPECT_EQ(order->GetModifiedTime(), modified);

    // A window without orders is no list; a status the marketplace cannot be asked for raises.
    TDateTime old = TDateTime::Now().AddDays(-20);
    // The pointer itself is null when nothing was found, so a caller must test it before asking
    // for a count.
    EXPECT_FALSE(Orders()->ListOrders(osAfterPay, old, old.AddDays(1), page, pageSize, 4, nullptr));
    QString message;
    // CodeOf hands back the code of the exception the call raised and puts its text into message.
    EXPECT_EQ(CodeOf([&] { Orders()->ListOrders(osBeforePay, start, TDateTime::Now(), page, pageSize, 4, nullptr); }, &message), -98);
    EXPECT_EQ(message, QStringLiteral("不支持的订单状态"));
    EXPECT_EQ(Orders()->GetMaxFetchInterval(start), 2678400u);
}

TEST_F(SuningOrderTest, TheTwoOrderListsWaitForTheirBudgetInsteadOfBeingRefused)
{
    // The fake clock lets the wait for the budget pass without real time. Starting it at the
    // present keeps it in line with the real date.
    TManualClock clock{QDateTime::currentDateTime()};
    TClockOverride scope(clock);
    TDateTime start = DayAgo();
    int page = 1, pageSize = 1;
    // One call more than a minute allows, so the last one has to wait. A call that returned
    // nothing would stop the loop and show its index.
    for (int i = 0; i < SimSuning::CallsPerMinute + 1; ++i)
        ASSERT_TRUE(Orders()->FetchOrders(osAfterPay, 1, start, TDateTime::Now(), 1, TRefundStatus::rsUnassigned)) << i;
    // The 121st waited for the minute to end; the marketplace refused none.
    EXPECT_EQ(sim.CountFor("SuningCustomOrderQuery"), SimSuning::CallsPerMinute + 1);
    // The test never advances the clock itself; this is the waiting that the calls asked of it.
    // The bound lies a little under a full minute's 60000 to leave some slack.
    EXPECT_GE(clock.Slept(), 55000);
    // Budgets are kept per marketplace method in the shop's flow controller, under the method's
    // name.
    const std::optional<TFlowControlStatus> status = shop->GetFlowControler()->PeekStatus(QString::fromLatin1(TSuningShopItem::OrderQuery));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->CPM(), 120u);
    // The other list has a budget entry too, although the loop asked only for paid orders.
    ASSERT_TRUE(shop->GetFlowControler()->PeekStatus(QString::fromLatin1(TSuningShopItem::ModifiedQuery)));
    (void)page;
    (void)pageSize;
}

// A missing flag is fetched when first read and then kept. The request count is the proof: it
// stays at 1 through the second read and through an order that brought its flag along.
TEST_F(SuningOrderTest, AnOrderWithoutItsFlagAsksTheMarketplaceOnceAndNoResultIsGrey)
{
    const QStringList paid = Codes("10");
    // The seeded orders leave the flag out of every fourth.
    const auto unflagged = Order(paid[3]);
    EXPECT_FALSE(unflagged->FlagReady());
    // The first read sends the request; the second must be answered from the order.
    EXPECT_EQ(unflagged->GetFlag(), TOrderFlag(4));
    EXPECT_EQ(unflagged->GetFlag(), TOrderFlag(4));
    EXPECT_EQ(sim.CountFor("SuningCustomOrdernoteGet"), 1);

    const auto flagged = Order(paid[2]);
    EXPECT_EQ(flagged->GetFlag(), TOrderFlag::ofRed);
    EXPECT_EQ(sim.CountFor("SuningCustomOrdernoteGet"), 1);

    // With the note gone the marketplace has no result to give. A new order object is needed
    // below, because the earlier one already holds its flag.
    ChangeSimShop([&](TJson &s) { s.ForcePath("notes").Remove(paid[3]); });
    const auto none = Order(paid[3]);
    EXPECT_EQ(none->GetFlag(), TOrderFlag::ofGray);
    // Grey from an empty answer is kept like a real flag, so this second read adds no request and
    // the total ends at 2.
    EXPECT_EQ(none->GetFlag(), TOrderFlag::ofGray);
    EXPECT_EQ(sim.CountFor("SuningCustomOrdernoteGet"), 2);
}

TEST_F(SuningOrderTest, TheReceiverIsDecryptedByItsPrivacyKeyAndAReplyWithoutAddressKeepsIt)
{
    const QString code = Codes("10").first();
    const auto order = Order(code);
    // No part is named, yet name, mobile and address all come back readable.
    TOrderEncryptParts parts = 0;
    order->DecryptParts(parts);
    EXPECT_EQ(order->GetReceiverName(), QStringLiteral("张伟"));
    EXPECT_EQ(order->GetReceiverMobile(), QStringLiteral("13800130000"));
    EXPECT_EQ(order->GetAddress(), QStringLiteral("世纪大道100号"));
    // The marketplace's own nick replaces the one made from masked values.
    EXPECT_EQ(order->GetBuyerNick(), QStringLiteral("sn_buyer_0"));
    // What is sent for decryption is the privacy key, not the masked texts.
    EXPECT_EQ(Sent("SuningCommonDecryptGet")["paramJson"][0].ValueByName("cipherText"), QStringLiteral("sid9010000"));
    // Readable now: no second call.
    order->DecryptReceiver();
    EXPECT_EQ(sim.CountFor("SuningCommonDecryptGet"), 1);

    // A masked mobile with a clear address is decrypted; an answer without the address leaves it.
    const auto other = Order(code);
    other->SetAddress(QStringLiteral("世纪大道100号"));
    // The order has already been read, so removing the address affects only the decryption's
    // answer. Were a missing field taken over as empty, the clear address would be lost.
    ChangeSimShop([&](TJson &s) { s.ForcePath("secrets").ForcePath(code).Remove("customerAddress"); });
    other->DecryptReceiver();
    EXPECT_EQ(other->GetReceiverMobile(), QStringLiteral("13800130000"));
    EXPECT_EQ(other->GetAddress(), QStringLiteral("世纪大道100号"));
}

TEST_F(SuningOrderTest, AnOrderIsShippedWithItsLinesOnceAndItsWaybillTraced)
{
    const QString code = Codes("10").first();
    const auto order = std::dynamic_pointer_cast<TSuningOrderItem>(Orders()->CreateOrder(code));
    // Orders hold couriers by numeric id while the marketplace uses its own codes. The id made
    // from Y01 here must turn back into Y01 in the shipment request.
    const qint64 yto = TSuningPlatformService::CompanyCodeToId(QStringLiteral("Y01"));
    EXPECT_TRUE(order->Send(yto, QStringLiteral("YT9000001")));
    const TJson sends = SimShop()["sends"];
    ASSERT_EQ(sends.Count(), 1);
    EXPECT_EQ(sends[0].ValueByName("orderCode"), code);
    EXPECT_EQ(sends[0].ValueByName("expressCompanyCode"), QStringLiteral("Y01"));
    EXPECT_EQ(sends[0].ValueByName("expressNo"), QStringLiteral("YT9000001"));
    // Each line goes out under its own number, here the order's code followed by "01".
    EXPECT_EQ(sends[0]["orderLineNumbers"][0].ValueByName("orderLineNumber"), code + QStringLiteral("01"));
    EXPECT_EQ(sends[0]["orderLineNumbers"][0].ValueByName("productCode"), QStringLiteral("10001"));
    // Shipped already: the marketplace does not confirm a second shipment.
    EXPECT_FALSE(order->Send(yto, QStringLiteral("YT9000001")));
    EXPECT_EQ(SimShop()["sends"].Count(), 1);

    // The order as the marketplace holds it now names its courier and waybill.
    const auto shipped = Order(code);
    EXPECT_EQ(shipped->GetStatus(), osAfterSent);
    EXPECT_EQ(shipped->GetLogisticsId(), QString::number(yto));
    const ILogisticsTracePtr trace = shipped->LogisticsTrace();
    ASSERT_TRUE(trace);
    // Fatal, because entries 0 and 2 are read next.
    ASSERT_EQ(trace->GetCount(), 3);
    EXPECT_EQ(trace->GetItems(0)->GetStatus(), QStringLiteral("快件已揽收"));
    EXPECT_TRUE(trace->GetItems(2)->GetTime().IsSet());
    EXPECT_EQ(Sent("SuningCustomLogisticsnewsQuery").ValueByName("logisticCode"), QStringLiteral("Y01"));

    // Each case lacks one thing only. An empty id and one that is not a number get the same
    // message; the last case has a usable id but no waybill number.
    struct TCase {
        const char *id;
        const char *number;
        const char *message;
    };
    for (const TCase &c : {TCase{"", "N1", "物流公司 ID 未设置"}, TCase{"x", "N1", "物流公司 ID 未设置"}, TCase{"3223624", "", "快递单号未设置"}}) {
        // A new order for every case keeps the values of the case before out of it. The setters
        // then replace the courier and waybill of an order already shipped above.
        const auto bare = Orders()->CreateOrder(code);
        bare->SetLogisticsId(QString::fromLatin1(c.id));
        bare->SetLogisticsNo(QString::fromLatin1(c.number));
        QString message;
        EXPECT_EQ(CodeOf([&] { bare->LogisticsTrace(); }, &message), -2) << c.message;
        EXPECT_EQ(message, QString::fromUtf8(c.message));
    }
}

// The lookup starts from plain fields, without an order object. It is given the courier as YTO,
// but the trace request must carry the marketplace's Y01.
TEST_F(SuningOrderTest, TheOrderWindowsTraceLooksTheParcelUpByTheCourierOfTheOrder)
{
    const QString code = Codes("10").first();
    // Shipping comes first, since the marketplace needs a courier and a waybill on the order
    // before there is anything to trace.
    ASSERT_TRUE(Orders()->CreateOrder(code)->Send(TSuningPlatformService::CompanyCodeToId(QStringLiteral("Y01")), QStringLiteral("YT9000002")));
    TLookupOrder order;
    order.Tid = code;
    order.ShopKind = QStringLiteral("Sun");
    order.SellerNick = QString::fromUtf8(SunTestShop::Name);
    order.OutSid = QStringLiteral("YT9000002");
    order.CompanyCode = QStringLiteral("YTO");
    const QStringList lines = TLogisticsPartnerLookup::TrackingLines(order);
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("快件已揽收"))) << lines.join(u'\n').toStdString();
    EXPECT_EQ(Sent("SuningCustomLogisticsnewsQuery").ValueByName("logisticCode"), QStringLiteral("Y01"));
}

TEST_F(SuningOrderTest, RemarkAndFlagAreWrittenAndAGreyFlagIsRefusedBeforeAnyCall)
{
    const QString code = Codes("10").first();
    const auto order = Order(code);
    // Grey cannot be written. The exception has to come before the request, which the count of
    // zero on the next line confirms.
    EXPECT_EQ(CodeOf([&] { order->SetSellerRemarkAndFlag(QStringLiteral("x"), TOrderFlag::ofGray); }), -2);
    EXPECT_EQ(sim.CountFor("SuningCustomOrdernoteModify"), 0);

    order->SetSellerRemarkAndFlag(QStringLiteral("加急"), TOrderFlag::ofGreen);
    // The order shows the new remark and flag at once, without being read again.
    EXPECT_EQ(order->GetSellerRemark(), QStringLiteral("加急"));
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofGreen);
    TJson sent = Sent("SuningCustomOrdernoteModify");
    EXPECT_EQ(sent.ValueByName("noteFlag"), QStringLiteral("1"));
    EXPECT_EQ(sent.ValueByName("colorMarkFlag"), QString::number(int(TOrderFlag::ofGreen)));

    // An empty remark is not sent as empty text: noteContent becomes "aaa" and noteFlag changes
    // from 1 to 3. The flag is still written, as the order read again at the end shows.
    order->SetSellerRemarkAndFlag(QString(), TOrderFlag::ofRed);
    sent = Sent("SuningCustomOrdernoteModify");
    EXPECT_EQ(sent.ValueByName("noteContent"), QStringLiteral("aaa"));
    EXPECT_EQ(sent.ValueByName("noteFlag"), QStringLiteral("3"));
    EXPECT_EQ(Order(code)->GetFlag(), TOrderFlag::ofRed);
}

// Two ways to a line's SKU. A plain line supplies id, price and quantity itself and costs no goods
// or inventory request; a line whose name goes on after the title needs the goods looked up.
TEST_F(SuningOrderTest, AnOrderLineWithoutSpecInItsNameIsItsOwnSkuWithoutACall)
{
    const auto order = Order(Codes("10").first());
    const IGoodsItemPtr line = order->GetGoodsList()->GetItems(0);
    ASSERT_EQ(line->GetSkus()->GetCount(), 1);
    const IGoodsSkuPtr sku = line->GetSkus()->GetItems(0);
    EXPECT_EQ(sku->GetId(), QStringLiteral("10001"));
    EXPECT_EQ(sku->GetPrice(), Currency::Parse("59"));
    EXPECT_EQ(sku->GetQuantity(), 1u);
    EXPECT_EQ(sim.CountFor("SuningCustomItemGet"), 0);
    EXPECT_EQ(sim.CountFor("SuningCustomInventoryGet"), 0);

    // A name that carries the sale attributes after the title is looked up, the title taken off for the SKU.
    const QString second = Codes("10")[1];
    ChangeSimShop([&](TJson &s) {
        // The line is changed in place through a reference, and before the order is created, so
        // the order reads the new name and code.
        TJson &detail = s.ForcePath("orders").ForcePath(second).ForcePath("orderDetail").ItemAt(0);
        detail.Set("productName", QStringLiteral("维尔莫拉帆布包 大号 米白"));
        detail.Set("productCode", QStringLiteral("10002-1"));
    });
    const auto attributed = Order(second);
    const IGoodsItemPtr bag = attributed->GetGoodsList()->GetItems(0);
    EXPECT_EQ(bag->GetName(), QStringLiteral("维尔莫拉帆布包"));
    const IGoodsSkuPtr large = bag->GetSkus()->GetItems(0);
    // What remains after the title "维尔莫拉帆布包" names the SKU, and its two words become two spec
    // entries.
    EXPECT_EQ(large->GetName(), QStringLiteral("大号 米白"));
    // The changed line was given no such outer id in this test; it belongs to the SKU that was
    // looked up.
    EXPECT_EQ(large->GetOuterId(), QStringLiteral("VM-BAG-L"));
    EXPECT_EQ(large->GetSpec()->GetCount(), 2);
    // The goods carry the id 10002, although the line's product code was 10002-1.
    EXPECT_EQ(bag->GetId(), QStringLiteral("10002"));
    EXPECT_EQ(bag->GetBarcode(), QStringLiteral("69100021"));
}

} // namespace
