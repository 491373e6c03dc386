// Kuaishou orders against vendor-sim: the cursor list (the first page without a cursor, the next with the
// one Kuaishou gave, nothing sent after "nomore"), the filters by status and refund, the records read into
// orders (amounts in fen, times, receiver ciphers with masks and indexes, notes Kuaishou writes itself,
// flags, refunds, gifts, the address as JSON text), the shipment, the seller note, and the flag loaded late.
#include "ks_sim_shop.h"

#include "platform/goods/goods_list.h"
#include "runtime/currency.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// Checks order handling against a simulated Kuaishou from both sides: what the service sends, read
// back from the simulator's recorded requests, and what it makes of the replies. Page lists one
// page, and the options passed to it carry the cursor to the next call, so a continued listing has
// to reuse them and a new one needs fresh ones. Read skips the list and turns a given record into
// an order, the same way the table of status, refund and flag records does. Shipping, notes and
// the late flag work on the seeded orders, addressed by Oid.
class KsOrderTest : public KsSimTest {
protected:
    // A minute before the first seeded order, so that order falls inside the window.
    TDateTime Start() const { return TDateTime::Parse(QString::fromLatin1(SimKs::OrdersStart)).AddSeconds(-60); }
    IOrderSummaryItemsPtr Page(int page, TTagList &options, TOrderStatus status = osAny,
                               TRefundStatus refund = TRefundStatus::rsUnassigned, int size = 8)
    {
        TDateTime start = Start();
        return Orders()->ListOrders(status, start, start.AddSeconds(86400), page, size, qint32(refund), &options);
    }
    // An order read from a record given here, as the list reads it.
    std::shared_ptr<TKsOrderItem> Read(const char *json)
    {
        auto order = std::dynamic_pointer_cast<TKsOrderItem>(Orders()->CreateOrder(QString()));
        order->FromJson(TJson::Parse(QByteArray(json)));
        return order;
    }
    // A shop's numbers fill a block of one million: with shop id 2, index 7 becomes FirstOrderId +
    // 2000007. Indexes below 1000000 stay clear of the next shop's block.
    QString Oid(int index) const { return QString::number(SimKs::FirstOrderId + SimKs::ShopId * 1000000 + index); }
};

TEST_F(KsOrderTest, PagesFollowKuaishousCursorAndStopAtNomore)
{
    TTagList options;
    QStringList ids;
    int calls = 0;
    // The bound stops the loop if nomore does not come; the seeded shop ends it at page 4, where
    // the list is null.
    for (int page = 1; page < 10; ++page) {
        const IOrderSummaryItemsPtr list = Page(page, options);
        if (!list)
            break;
        ++calls;
        const TJson sent = Sent("KuaishouOrderCursorList");
        // The simulator's cursor is the number of orders already given: empty, then 8, then 16.
        EXPECT_EQ(sent.ValueByName("cursor"), page == 1 ? QString() : QString::number((page - 1) * 8)) << page;
        EXPECT_EQ(sent.IntByName("orderViewStatus"), 1);
        EXPECT_EQ(sent.IntByName("cpsType"), 1);
        EXPECT_EQ(sent.IntByName("pageSize"), 8);
        EXPECT_EQ(sent.ValueByName("beginTime"), QString::number(Start().ToQDateTime().toMSecsSinceEpoch()));
        for (int i = 0; i < list->GetCount(); ++i)
            ids << list->GetItems(i).Id;
    }
    EXPECT_EQ(calls, 3);
    // The cursor stays in options, and the fourth Page call finds nomore there and returns null
    // without a request; that is why three requests stand against four calls.
    EXPECT_EQ(options.Values("cursor"), "nomore");
    EXPECT_EQ(sim.CountFor("KuaishouOrderCursorList"), 3) << "nothing is asked after nomore";
    EXPECT_EQ(ids.size(), SimKs::DefaultCount);
    EXPECT_EQ(ids.first(), Oid(0));
    EXPECT_EQ(ids.last(), Oid(SimKs::DefaultCount - 1));
}

TEST_F(KsOrderTest, TheStatusWantedIsSentAsKuaishousViewAndTheRecordsAreFilteredByStatusAndRefund)
{
    struct TCase {
        TOrderStatus status;
        int view;  // -1: not sent
    };
    // The last case has no matching view, so the parameter has to be absent rather than sent with
    // some other number.
    for (const TCase c : {TCase{osAfterPay, 3}, TCase{osAfterSent, 4}, TCase{osClosed, 7}, TCase{osPartSent, -1}}) {
        // A fresh list for each status, or the cursor left by the previous one would carry over
        // into this listing.
        TTagList options;
        Page(1, options, c.status);
        const TJson sent = Sent("KuaishouOrderCursorList");
        EXPECT_EQ(sent.Contains("orderViewStatus"), c.view >= 0) << int(c.status);
        if (c.view >= 0) {
            EXPECT_EQ(sent.IntByName("orderViewStatus"), c.view);
        }
    }
    // Paid and waiting, but in an after-sale: left out when only orders without refund are wanted.
    TTagList options;
    // A page of 50 takes in the whole seeded shop, so an order missing from the result was left
    // out by the filters and not by paging.
    const IOrderSummaryItemsPtr none = Page(1, options, osAfterPay, TRefundStatus::rsNone, 50);
    ASSERT_TRUE(none);
    TOrderSummaryItem item;
    EXPECT_TRUE(none->Find(Oid(0), item));
    // A failed Find must leave item as it was, since the check on its number below still expects
    // order 0.
    EXPECT_FALSE(none->Find(Oid(7), item)) << "order 7 has a refund";
    for (int i = 0; i < none->GetCount(); ++i) {
        EXPECT_EQ(none->GetItems(i).ItemIndex, i);
        EXPECT_EQ(none->GetItems(i).Order->GetStatus(), osAfterPay);
    }
    // The summary's order is the one the filter read, with its number.
    EXPECT_EQ(item.Order->GetSerialNo(), Oid(0));
    // A distribution type asks for Kuaishou's distribution orders.
    TTagList fenxiao;
    fenxiao.SetValue("type", "fenxiao");
    // No distribution order comes back for this shop: the request goes out, yet the result is null
    // and the cursor stands at nomore.
    EXPECT_FALSE(Page(1, fenxiao));
    EXPECT_EQ(Sent("KuaishouOrderCursorList").IntByName("cpsType"), 2);
    EXPECT_EQ(fenxiao.Values("cursor"), "nomore");
}

TEST_F(KsOrderTest, ARecordBecomesAnOrderWithItsAmountsReceiverLinesAndLogistics)
{
    // The record packs the odd inputs into one order: zero times, an empty nick, an address that
    // is JSON inside a string, several notes and flags, and a sub-order without its base part.
    const auto order = Read(R"({
        "orderBaseInfo": {"oid": 77, "payTime": 0, "createTime": 1765324800000, "updateTime": 1765324860000,
            "sendTime": 0, "buyerOpenId": "open-1", "buyerNick": "", "totalFee": 1999, "discountFee": 100,
            "expressFee": 600, "status": 30, "remark": "快点", "cpsInfo": {"distributorId": "d-9"}, "orderLabels": [1]},
        "orderAddress": "{\"encryptedConsignee\":\"#0123456789abcdef#0123456789abcdef0123456789abcdef#01#\",\"desensitiseConsignee\":\"李*\",\"encryptedMobile\":\"$fedcba9876543210$0123456789abcdef0123456789abcdef$01$\",\"desensitiseMobile\":\"138****0001\",\"province\":\"浙江省\",\"city\":\"杭州市\",\"district\":\"西湖区\",\"town\":\"文新街道\",\"encryptedAddress\":\"short\",\"desensitiseAddress\":\"文一**\"}",
        "orderNote": {"sellerNote": ["买家收货地址由「甲」修改为「乙」", "送礼品", "第三条"]},
        "orderFlag": {"flag": ["red_flag_tag_order", "blue_flag_tag_order"]},
        "orderItemInfo": {"orderItemId": 771, "itemTitle": "好物", "relItemId": "KS-1", "skuId": 88, "skuNick": "KS-1-1",
            "skuDesc": "红色,M", "num": 2, "price": 900, "discountFee": 50, "itemType": 2},
        "subOrderInfoList": [
            {"subOrderBaseInfo": {"status": 30}, "subOrderItemInfo": {"orderItemId": 772, "itemTitle": "小礼品", "num": 1, "price": 0}},
            {"subOrderBaseInfo": {"status": 30}, "subOrderItemInfo": {"orderItemId": 773, "itemTitle": "贴纸", "num": 1, "price": 0}},
            {"subOrderItemInfo": {"orderItemId": 774, "itemTitle": "无状态"}}],
        "orderLogisticsInfo": {"expressNo": "YT1", "expressCode": 5}})");
    EXPECT_EQ(order->GetSerialNo(), "77");
    // 1999 fen are 19.99 yuan; the discount of 100 fen is reported apart and not taken off.
    EXPECT_EQ(order->GetPayAmount(), Currency::Parse("19.99"));
    EXPECT_EQ(order->GetDiscountAmount(), Currency::Parse("1"));
    EXPECT_EQ(order->GetPostFee(), Currency::Parse("6"));
    EXPECT_EQ(order->GetStatus(), osAfterPay);
    // An unpaid time of 0 is no time, not 1970.
    EXPECT_FALSE(order->GetPayTime().IsSet());
    EXPECT_FALSE(order->GetShipTime().IsSet());
    // The expected value is built from the same milliseconds in local time, so the check does not
    // depend on the machine's time zone.
    EXPECT_EQ(order->GetCreateTime(), TDateTime::FromQDateTime(QDateTime::fromMSecsSinceEpoch(1765324800000LL).toLocalTime()));
    // buyerNick is empty here, so the open id stands in.
    EXPECT_EQ(order->GetBuyerNick(), "open-1");
    EXPECT_EQ(order->GetAgentNick(), "d-9");
    EXPECT_EQ(order->GetOrderType()->GetIdent(), "fenxiao");
    EXPECT_EQ(order->GetSource(), TOrderSource::osKuaishou);
    EXPECT_EQ(order->GetSourceName(), QStringLiteral("快手"));
    // Of the three notes the first, a notice of a changed address, is passed over and the next one
    // taken; the third plays no part.
    EXPECT_EQ(order->GetSellerRemark(), QStringLiteral("送礼品"));
    // Of red and blue, the later entry counts.
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofBlue);
    // The receiver: the address as JSON text, read like an object.
    EXPECT_EQ(order->GetReceiverName(), QStringLiteral("李*"));
    EXPECT_EQ(order->GetReceiverMobile(), "138****0001");
    EXPECT_EQ(order->GetCounty(), QStringLiteral("西湖区"));
    EXPECT_EQ(order->GetOriginReceiverMobile(), "$fedcba9876543210$0123456789abcdef0123456789abcdef$01$");
    const TPrivacyValues search = order->GetSearchValues();
    // The search index is the piece between the first two delimiters, # for the name and $ for the
    // mobile. The address cipher in this record has no delimiter, so its whole text is used.
    EXPECT_EQ(search.Name, "0123456789abcdef");
    EXPECT_EQ(search.Mobile, "fedcba9876543210");
    EXPECT_EQ(search.Address, "short");
    EXPECT_EQ(order->GetMaskedValues().Address, QStringLiteral("文一**"));
    TItemAttr transfer;
    EXPECT_TRUE(order->GetAttrs().HasAttr(KsAttr::Transfer, transfer));
    EXPECT_EQ(transfer.Value, "1");
    // The line and the two gifts with both parts; the third sub-order lacks its base.
    const IGoodsListPtr lines = order->GetGoodsList();
    ASSERT_EQ(lines->GetCount(), 3);
    const IGoodsItemPtr line = lines->GetItems(0);
    EXPECT_EQ(line->GetQuantity(), 2u);
    EXPECT_EQ(line->GetPrice(), Currency::Parse("9"));
    // Two at 900 fen less the line's discount of 50: 1750 fen, or 17.5.
    EXPECT_EQ(line->GetPayment(), Currency::Parse("17.5"));
    EXPECT_EQ(line->GetGoodsType()->GetDisplayName(), QStringLiteral("闪电购商品"));
    EXPECT_EQ(line->GetSkus()->GetCount(), 1);
    // The comma in skuDesc splits it into two pieces, joined by a space for the name and counted
    // as two values in the spec.
    EXPECT_EQ(line->GetSkus()->GetItems(0)->GetName(), QStringLiteral("红色 M"));
    EXPECT_EQ(line->GetSkus()->GetItems(0)->GetOuterId(), "KS-1-1");
    EXPECT_EQ(line->GetSpec()->GetCount(), 2);
    EXPECT_TRUE(lines->GetItems(1)->GetName().startsWith(QStringLiteral("[赠品]")));
    EXPECT_TRUE(lines->GetItems(2)->GetName().startsWith(QStringLiteral("[赠品]")));
    EXPECT_EQ(order->GetLogisticsNo(), "YT1");
    ASSERT_TRUE(order->GetLogisticsCompany());
    EXPECT_EQ(order->GetLogisticsCompany()->GetCode(), "YTO");
}

// One record and the four values read from it. Status and refund are separate columns because a
// refund can change the order's status as well.
struct TRecordCase {
    const char *name;
    const char *json;
    TOrderStatus status;
    TRefundStatus refund;
    TRefundStep step;
    TOrderFlag flag;
};

class KsOrderRecordTest : public KsSimTest, public testing::WithParamInterface<TRecordCase> {};

TEST_P(KsOrderRecordTest, StatusRefundAndFlagFollowKuaishousTables)
{
    const TRecordCase &c = GetParam();
    auto order = std::dynamic_pointer_cast<TKsOrderItem>(Orders()->CreateOrder(QString()));
    order->FromJson(TJson::Parse(QByteArray(c.json)));
    EXPECT_EQ(order->GetStatus(), c.status);
    EXPECT_EQ(order->GetRefundStatus(), c.refund);
    EXPECT_EQ(order->GetRefundStep(), c.step);
    EXPECT_EQ(order->GetFlag(), c.flag);
}

using RS = TRefundStatus;
using RP = TRefundStep;
// A flag name outside the table gives gray, while an empty flag list gives none. Status 30 is paid
// on its own, yet closed once the last refund is 50; refund codes 70 and 99 both leave the order
// without a refund. The colour records have no base part, which yields an unknown status.
INSTANTIATE_TEST_SUITE_P(
    Records, KsOrderRecordTest,
    testing::Values(
        TRecordCase{"Unpaid", R"({"orderBaseInfo":{"status":10}})", osBeforePay, RS::rsNone, RP::rsUnknown, TOrderFlag::ofNone},
        TRecordCase{"Signed70", R"({"orderBaseInfo":{"status":70},"orderFlag":{"flag":["x"]}})", osAfterSign, RS::rsNone,
                    RP::rsUnknown, TOrderFlag::ofGray},
        TRecordCase{"Cancelled", R"({"orderBaseInfo":{"status":80},"orderFlag":{"flag":[]}})", osCancel, RS::rsNone,
                    RP::rsUnknown, TOrderFlag::ofNone},
        TRecordCase{"Odd", R"({"orderBaseInfo":{"status":31}})", osUnknown, RS::rsNone, RP::rsUnknown, TOrderFlag::ofNone},
        TRecordCase{"Applied", R"({"orderBaseInfo":{"status":30},"orderRefundList":[{"refundStatus":12}]})", osAfterPay,
                    RS::rsInServicing, RP::rsRequire, TOrderFlag::ofNone},
        TRecordCase{"Platform", R"({"orderBaseInfo":{"status":30},"orderRefundList":[{"refundStatus":20}]})", osAfterPay,
                    RS::rsInServicing, RP::rsPlatProcessing, TOrderFlag::ofNone},
        TRecordCase{"Returning", R"({"orderBaseInfo":{"status":40},"orderRefundList":[{"refundStatus":40}]})", osAfterSent,
                    RS::rsInRefunding, RP::rsInReturn, TOrderFlag::ofNone},
        TRecordCase{"SellerSent", R"({"orderBaseInfo":{"status":40},"orderRefundList":[{"refundStatus":45}]})", osAfterSent,
                    RS::rsInRefunding, RP::rsSellerSent, TOrderFlag::ofNone},
        // The last refund counts; a refund done closes the order.
        TRecordCase{"Refunded", R"({"orderBaseInfo":{"status":30},"orderRefundList":[{"refundStatus":10},{"refundStatus":50}]})",
                    osClosed, RS::rsDone, RP::rsSuccess, TOrderFlag::ofNone},
        TRecordCase{"Withdrawn", R"({"orderBaseInfo":{"status":30},"orderRefundList":[{"refundStatus":70}]})", osAfterPay,
                    RS::rsNone, RP::rsUnknown, TOrderFlag::ofNone},
        TRecordCase{"UnknownRefund", R"({"orderBaseInfo":{"status":30},"orderRefundList":[{"refundStatus":99}]})", osAfterPay,
                    RS::rsNone, RP::rsUnknown, TOrderFlag::ofNone},
        TRecordCase{"Purple", R"({"orderFlag":{"flag":["purple_flag_tag_order"]}})", osUnknown, RS::rsNone, RP::rsUnknown,
                    TOrderFlag::ofPurple},
        TRecordCase{"Yellow", R"({"orderFlag":{"flag":["yellow_flag_tag_order"]}})", osUnknown, RS::rsNone, RP::rsUnknown,
                    TOrderFlag::ofYellow},
        TRecordCase{"Green", R"({"orderFlag":{"flag":["green_flag_tag_order"]}})", osUnknown, RS::rsNone, RP::rsUnknown,
                    TOrderFlag::ofGreen}),
    [](const testing::TestParamInfo<TRecordCase> &info) { return std::string(info.param.name); });

TEST_F(KsOrderTest, AShipmentANoteAndTheStatusesGoToKuaishou)
{
    const IOrderItemPtr order = Orders()->GetOrder(Oid(0));
    EXPECT_EQ(order->GetStatus(), osAfterPay);
    EXPECT_TRUE(order->Send(5, QStringLiteral("YT0001")));
    const TJson sent = Sent("KuaishouSellerOrderGoodsDeliver");
    EXPECT_EQ(sent.ValueByName("orderId"), Oid(0));
    EXPECT_EQ(sent.ValueByName("expressNo"), "YT0001");
    EXPECT_EQ(sent.IntByName("expressCode"), 5);
    EXPECT_EQ(SimShop()["sends"].Count(), 1);
    // Shipped once: a second try is Kuaishou's refusal, raised.
    QString message;
    // CodeOf is compared with 0, its answer when nothing is raised, so another code shows that the
    // refusal reached the caller.
    EXPECT_NE(CodeOf([&] { order->Send(5, QStringLiteral("YT0001")); }, &message), 0);
    EXPECT_TRUE(message.contains(QStringLiteral("当前状态不可发货"))) << message.toStdString();

    // Ids go in as one comma-separated text and the statuses come back in the same order. Order 0
    // is now sent because of the shipment above, so this has to follow it.
    const std::vector<TSimpleOrderStatus> statuses = Orders()->GetOrderStatuses(Oid(0) + u',' + Oid(7));
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].OrderStatus, osAfterSent);
    EXPECT_EQ(statuses[1].RefundStatus, TRefundStatus::rsInServicing);

    auto ks = std::dynamic_pointer_cast<TKsOrderItem>(order);
    for (const auto &[flag, number] : std::vector<std::pair<TOrderFlag, int>>{
             {TOrderFlag::ofOrange, 2}, {TOrderFlag::ofNone, 0}, {TOrderFlag::ofGray, 6}, {TOrderFlag::ofCyan, 4}}) {
        ks->SetSellerRemarkAndFlag(QStringLiteral("备注"), flag);
        // Read inside the loop, since the next note sent replaces this one as the request that
        // Sent returns.
        EXPECT_EQ(Sent("KuaishouSellerOrderNoteAdd").IntByName("flag"), number);
    }
    EXPECT_EQ(Sent("KuaishouSellerOrderNoteAdd").ValueByName("note"), QStringLiteral("备注"));
    EXPECT_EQ(ks->GetSellerRemark(), QString()) << "the order's own remark is not changed";
}

TEST_F(KsOrderTest, AFlagTheListLeftOutIsReadOnceFromTheDetail)
{
    // Order 3 of the seeded shop comes without a flag; order 1 with the red one.
    TTagList options;
    // A page of 8 covers indexes 0 to 7, which takes in both orders.
    const IOrderSummaryItemsPtr list = Page(1, options, osAny, TRefundStatus::rsUnassigned, 8);
    TOrderSummaryItem unflagged, flagged;
    ASSERT_TRUE(list->Find(Oid(3), unflagged));
    ASSERT_TRUE(list->Find(Oid(1), flagged));
    // The flag changes at Kuaishou after the list was read, so green can reach the order through
    // the detail alone.
    ChangeSimShop([&](TJson &shop) {
        shop.ForcePath(QStringLiteral("orders.") + Oid(3) + QStringLiteral(".orderFlag")).Set("flag", TJson::Parse(QByteArray(R"(["green_flag_tag_order"])")));
    });
    auto late = std::dynamic_pointer_cast<TKsOrderItem>(unflagged.Order);
    EXPECT_EQ(late->GetFlag(), TOrderFlag::ofNone);
    late->DelayLoad();
    // The second call must find the order loaded and ask nothing, which the request count at the
    // end confirms.
    late->DelayLoad();
    EXPECT_EQ(late->GetFlag(), TOrderFlag::ofGreen);
    EXPECT_EQ(late->GetDelayStatus(), TDelayLoadStatus::dlsLoaded);
    // The list already gave this order its red flag, so loading it sends no detail request and the
    // count stays at 1.
    std::dynamic_pointer_cast<TKsOrderItem>(flagged.Order)->DelayLoad();
    EXPECT_EQ(flagged.Order->GetFlag(), TOrderFlag::ofRed);
    EXPECT_EQ(sim.CountFor("KuaishouOrderDetail"), 1);
}

} // namespace
