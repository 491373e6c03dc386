// Douyin orders: the record read into the order model, the list's window narrowed (and bounded) when it
// holds too many orders, pages with a repeated order, and against vendor-sim on both backends the shipment
// chosen from the stored rows (whole order or single package) and the remark written back.
#include "adapters/douyin/douyin_order.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "data/schema_test_support.h"
#include "douyin_sim_shop.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_summary_items.h"

#include <gtest/gtest.h>

namespace {

// A full record with the values the read test checks. The receiver comes twice, encrypted and
// masked; amounts are in fen and times in epoch seconds. The two lines have different statuses and
// shipping deadlines, so the test can see how the order's own values are derived from them.
const char *const DouyinRecord = R"({
  "orderId":"4900000000001","shopId":705,"doudianOpenId":"open-1","encryptPostReceiver":"#enc-name#",
  "encryptPostTel":"#enc-tel#","postAddr":{"province":{"name":"浙江省","id":"33"},"city":{"name":"杭州市","id":"3301"},
  "town":{"name":"西湖区","id":"330106"},"street":{"name":"文新街道","id":"330106005"},"encryptDetail":"#enc-addr#"},
  "maskPostReceiver":"王**","maskPostTel":"138****1111","maskPostAddr":{"detail":"文三路***号"},
  "buyerWords":"快点","sellerWords":"已备货","sellerRemarkStars":3,"mainStatus":2,"tradeType":0,
  "createTime":1766000000,"updateTime":1766000600,"payTime":1766000100,"payType":0,"bType":2,
  "postAmount":1234,"promotionAmount":100,"platformCostAmount":50,"promotionShopAmount":50,"payAmount":9900,
  "openAddressId":"oaid-1","urgeCnt":2,"sug_home_deliver":"1",
  "logisticsInfoList":[{"company":"yuantong","trackingNo":"YT100","shipTime":1766003600}],
  "shopOrderTagUiList":[{"key":"cosRatio","text":"5%"}],
  "skuOrderList":[
    {"orderId":"49000000000011","productId":"p1","productName":"杯子","skuId":"s1","productPic":"a.jpg","code":"C1",
     "specList":[{"name":"颜色","value":"红"},{"name":"尺码","value":"大"}],"mainStatus":2,"originAmount":4950,"itemNum":1,"payAmount":4950,"expShipTime":1766100000},
    {"orderId":"49000000000012","productId":"p2","productName":"碟子","skuId":"s2","code":"C2","mainStatus":3,
     "originAmount":4950,"itemNum":2,"payAmount":4950,"expShipTime":1766050000}]})";

// Reading a record needs neither a simulator nor a signed-in session: the platform is registered
// and the items are built with a null shop.
class DouyinOrderReadTest : public testing::Test {
protected:
    void SetUp() override { RegisterDouyinPlatform(); }
    void TearDown() override
    {
        ShopPlatformServices().Clear();
        UnregisterDouyinPlatform();
    }
};

} // namespace

TEST_F(DouyinOrderReadTest, ARecordBecomesTheOrderWithMaskedReceiverLinesAndAttributes)
{
    auto order = std::make_shared<TDouyinOrderItem>(nullptr);
    order->FromJson(TJson::Parse(QByteArray(DouyinRecord)));
    EXPECT_EQ(order->GetSerialNo(), QStringLiteral("4900000000001"));
    EXPECT_EQ(order->GetReceiverName(), QStringLiteral("王**"));
    EXPECT_EQ(order->GetReceiverMobile(), QStringLiteral("138****1111"));
    // The street's name is put before the masked detail, which does not contain it; the encrypted
    // detail is not shown.
    EXPECT_EQ(order->GetAddress(), QStringLiteral("文新街道文三路***号"));
    EXPECT_EQ(order->GetProvince(), QStringLiteral("浙江省"));
    // The record has four address levels and calls the district "town". The township is therefore
    // its "street", and the area code is that deepest level's id.
    EXPECT_EQ(order->GetTownship(), QStringLiteral("文新街道"));
    EXPECT_EQ(order->GetAreaCode(), QStringLiteral("330106005"));
    // Three stars are the green flag. The remark test below covers the way back, where red is sent
    // as 5.
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofGreen);
    // Cash on delivery: the collection amount is what is paid, the fen become yuan.
    EXPECT_EQ(order->GetPayType(), TOrderPayType::ptCod);
    // A fatal check, since the next line dereferences the type.
    ASSERT_TRUE(order->GetOrderType());
    EXPECT_EQ(order->GetOrderType()->GetIdent(), QStringLiteral("cod"));
    // 1234 fen become 12.34 yuan.
    EXPECT_DOUBLE_EQ(order->GetPostFee().ToDouble(), 12.34);
    EXPECT_DOUBLE_EQ(order->GetPayAmount().ToDouble(), 99.0);
    EXPECT_DOUBLE_EQ(order->GetCollectionAmount().ToDouble(), 99.0);
    EXPECT_EQ(order->GetSourceName(), QStringLiteral("抖音"));
    // The parcel list's first parcel gives the courier and its number.
    EXPECT_EQ(order->GetLogisticsNo(), QStringLiteral("YT100"));
    // The marketplace's code "yuantong" is turned into the courier id 7. Shipping makes the
    // reverse step: the send cases pass 7 and expect "yuantong".
    EXPECT_EQ(order->GetLogisticsId(), QStringLiteral("7"));
    // One line paid, one shipped: partly shipped.
    EXPECT_EQ(order->GetStatus(), osPartSent);
    EXPECT_EQ(order->GetRefundStatus(), TRefundStatus::rsNone);
    const IGoodsListPtr lines = order->GetGoodsList();
    ASSERT_EQ(lines->GetCount(), 2);
    EXPECT_EQ(lines->GetItems(0)->GetSerialNo(), QStringLiteral("49000000000011"));
    EXPECT_DOUBLE_EQ(lines->GetItems(0)->GetPrice().ToDouble(), 49.5);
    EXPECT_EQ(lines->GetItems(0)->GetSkus()->GetItems(0)->GetName(), QStringLiteral("红 大"));
    // The order's postage of 12.34 is shared out over the two lines, which were paid equally: 6.17
    // each.
    EXPECT_DOUBLE_EQ(lines->GetItems(1)->GetPostFee().ToDouble(), 6.17);
    // The deadlines of the lines are 1766100000 and 1766050000; the order takes the earlier,
    // although it belongs to the second line.
    EXPECT_EQ(order->GetLatestDeliveryTime(), DouyinTimeOf(1766050000));
    // Attributes by field, the home delivery's courier option beside it, and the tag.
    TItemAttrs &attrs = order->GetAttrs();
    EXPECT_EQ(attrs.AttrValue(DouyinAttr::UrgeCount), QStringLiteral("2"));
    // The one field sug_home_deliver yields two attributes: the flag itself and the courier option
    // checked next.
    EXPECT_EQ(attrs.AttrValue(DouyinAttr::HomeDelivery), QStringLiteral("1"));
    EXPECT_EQ(attrs.AttrValue(DouyinAttr::CourierOption), QStringLiteral(R"({"SVC-WBHOMEDELIVERY":{"value":""}})"));
    // The rate comes from the tag list, where the entry with the key cosRatio gives its text
    // unchanged.
    EXPECT_EQ(attrs.AttrValue(DouyinAttr::CommissionRate), QStringLiteral("5%"));
}

TEST_F(DouyinOrderReadTest, StatusesPaymentsAndTheSpanOfANarrowedWindow)
{
    // The second case has orderStatus in place of mainStatus, which must be read as well. The
    // third has a status with no counterpart and no payType, and falls back to unknown and other
    // instead of raising.
    const struct {
        const char *json;
        TOrderStatus status;
        TOrderPayType pay;
    } cases[] = {
        {R"({"orderId":"1","mainStatus":101,"payType":1})", osPartSent, TOrderPayType::ptWechat},
        {R"({"orderId":"1","orderStatus":105,"payType":2})", osLocked, TOrderPayType::ptAlipay},
        {R"({"orderId":"1","mainStatus":50})", osUnknown, TOrderPayType::ptOther},
    };
    for (const auto &c : cases) {
        auto order = std::make_shared<TDouyinOrderItem>(nullptr);
        order->FromJson(TJson::Parse(QByteArray(c.json)));
        EXPECT_EQ(order->GetStatus(), c.status) << c.json;
        EXPECT_EQ(order->GetPayType(), c.pay) << c.json;
    }
    // 20,000 orders in a day with pages of 100: a quarter of a day holds the 50 pages.
    EXPECT_EQ(TDouyinOrderService::NarrowedSpan(86400, 100, 20000), 21600);
    // The same formula gives 42772.27, and the fraction is dropped.
    EXPECT_EQ(TDouyinOrderService::NarrowedSpan(86400, 100, 10100), 42772);
    // A window that cannot be narrowed by a whole second is listed as it is, not narrowed to nothing.
    EXPECT_EQ(TDouyinOrderService::NarrowedSpan(1, 100, 20000), 0);
    // An empty window also gives 0, which means that it is not narrowed.
    EXPECT_EQ(TDouyinOrderService::NarrowedSpan(0, 100, 20000), 0);
    // The country code, spaces and dashes do not stop a mobile number from being recognised; a
    // landline with its area code is not one.
    EXPECT_TRUE(TDouyinOrderItem::LooksLikeMobile(QStringLiteral("+86 138-0000-1111")));
    EXPECT_FALSE(TDouyinOrderItem::LooksLikeMobile(QStringLiteral("0571-88880000")));
}

namespace {

class DouyinListTest : public DouyinShopSimTest {};

} // namespace

TEST_F(DouyinListTest, AWindowOfMoreThanAHundredPagesIsNarrowedAndAPageKeepsEachOrderOnce)
{
    // The time comes from the simulator's clock, so the seeded orders and the window asked for
    // share one "now".
    qint64 now = 0;
    sim.WithState([&](TSimState &state) {
        now = state.Now().toSecsSinceEpoch();
        // 10100 orders at 100 a page make 101 pages, just over the limit, spread over exactly the
        // day that is listed.
        SimDouyinSeedOrders(state, SimDouyinShopId, 10100, now - 86400, 86400);
    });
    const auto service = std::dynamic_pointer_cast<TDouyinOrderService>(shop->GetOrderService());
    const TDateTime end = DouyinTimeOf(now);
    // Not const, because ListOrders moves the start forward when it narrows the window; the end
    // stays where it is.
    TDateTime start = end.AddDays(-1);
    int page = 1, size = 100;
    const IOrderSummaryItemsPtr first = service->ListOrders(osAny, start, end, page, size, 0, nullptr);
    ASSERT_TRUE(first);
    // The day of 86400 seconds shrinks to 42772, the value NarrowedSpan gives for 10100 orders. A
    // caller must go by the returned start, or it would take the part left out for listed.
    EXPECT_EQ(start.SecondsTo(end), 42772) << "the caller sees the narrowed start";
    EXPECT_EQ(service->GetMaxFetchInterval(start), 42772u);
    EXPECT_EQ(first->GetCount(), 100);
    // The narrowed window must fit into the pages that may be fetched.
    EXPECT_LE(first->GetTotal(), 100 * TDouyinOrderService::MaxPages);
    const QList<TSimRequest> calls = sim.RequestsFor(QStringLiteral("DouyinOrderSearchList"));
    // The first request finds too many orders; the second asks for the narrowed window, again from
    // page 0, and its rows are the ones returned.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].params.IntByName("page"), 0);
    EXPECT_EQ(calls[1].params.ValueByName("orderBy"), QStringLiteral("create_time"));

    // A paid-only page that repeats an order keeps it once.
    sim.WithState([&](TSimState &state) {
        SimDouyinSeedOrders(state, SimDouyinShopId, 3, now - 600, 300);
        TJson &orders = state.data.ForcePath(QStringLiteral("douyin.shops.%1.orders").arg(SimDouyinShopId));
        // The explicit copy is made before the array grows, as adding could move the element that
        // orders[0] refers to.
        orders.Add(TJson(orders[0]));
    });
    // The first listing moved the start, so it has to be set back to the full day.
    start = end.AddDays(-1);
    const IOrderSummaryItemsPtr repeated = service->ListOrders(osAfterPay, start, end, page, size, 0, nullptr);
    EXPECT_EQ(repeated->GetCount(), 3);
    // The total is the marketplace's count, 4 with the repeated order, while the list holds the 3
    // different ones. The two may differ, so the total is no measure of the rows received.
    EXPECT_EQ(repeated->GetTotal(), 4);
    // The paid-only filter is applied by the marketplace: it goes out as mainStatus 2 in the
    // request.
    EXPECT_EQ(Sent(QStringLiteral("DouyinOrderSearchList"))["combineStatusList"][0].IntByName("mainStatus"), 2);
    EXPECT_EQ(repeated->GetItems(0).Order->GetReceiverMobile(), SimDouyinMask(QStringLiteral("13810000000")));
}

namespace {

constexpr const char *Paid = "WAIT_SELLER_SEND_GOODS";
constexpr const char *Shipped = "WAIT_BUYER_CONFIRM_GOODS";

// One stored row of the sent order's number: its suffix, status, where it came from, its waybill.
struct TDyRow {
    // Appended to the order's number to form top_tid. The rows of one case share the same
    // top_source_tid, which is what ties the parts of an order together.
    const char *suffix;
    const char *status;
    const char *from = "";
    const char *waybill = "";
};

// What is stored and what the marketplace holds before sending, then what must come of it. An
// error of 0 means that Send did not raise.
struct TDySendCase {
    const char *name;
    std::vector<TDyRow> rows;
    const char *partSent;       // the partly-shipped attribute of the source order, "" for none
    bool refundAtMarketplace;   // the marketplace refuses the whole order because of a refund
    qint64 courier;
    int error;
    const char *method;         // how the simulator saw it shipped; nullptr: not shipped
};

class DouyinSendTest : public DbCaseTest<TDySendCase> {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        // A skip in the base does not leave this function, so it has to be asked for here.
        if (testing::Test::IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        port = sim.Start();
        BindSimDouyinShop(sim, 3);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimDouyinShop();
        // The first seeded order is copied out here, before a test changes the simulator. Its
        // number is the source id of the stored rows.
        record = SimDouyinShopState(sim, QStringLiteral("orders"))[0];
        tid = record.ValueByName("orderId");
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimDouyinPlatform();
        EndSimSession(sim);
        DbCaseTest::TearDown();
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TDouyinShopItem> shop;
    TJson record;
    QString tid;
};

} // namespace

TEST_P(DouyinSendTest, TheStoredRowsChooseTheWholeOrderOrASinglePackage)
{
    const TDySendCase &c = TestCase();
    // With the suffixes "" and "_2" the rows get the order's number and that number followed by _2
    // as top_tid, both with the order's number as source. A case without rows inserts nothing.
    for (const TDyRow &row : c.rows)
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_status,top_trade_from,top_out_sid,top_shop_kind,"
                                   "top_seller_nick) VALUES (:tid,:source,:status,:from,:waybill,'Dou',:nick)"))
            .Bind(":tid", tid + QString::fromLatin1(row.suffix))
            .Bind(":source", tid)
            .Bind(":status", QString::fromLatin1(row.status))
            .Bind(":from", QString::fromLatin1(row.from))
            .Bind(":waybill", QString::fromLatin1(row.waybill))
            .Bind(":nick", SimDouyinShopName)
            .ExecSql();
    // Tests the first character: an empty string stores no attribute row at all, which is not the
    // same as storing an empty value.
    if (*c.partSent)
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_trade',:key,21,:val)"))
            .Bind(":key", tid)
            .Bind(":val", QString::fromLatin1(c.partSent))
            .ExecSql();
    // An empty afterSaleInfo on the first line is enough for the simulator to refuse the whole
    // order. `record` was copied earlier and does not show it, so the order learns of the refund
    // only from the marketplace's answer and must then ship a single package.
    if (c.refundAtMarketplace)
        sim.WithState([&](TSimState &state) {
            TJson &line = state.data.ForcePath(QStringLiteral("douyin.shops.%1.orders").arg(SimDouyinShopId)).ItemAt(0).ForcePath("skuOrderList").ItemAt(0);
            line.Set("afterSaleInfo", TJson::Object());
        });
    auto order = std::make_shared<TDouyinOrderItem>(shop);
    order->FromJson(record);
    int error = 0;
    try {
        // Two waybill numbers are passed, separated by a comma, to see that only the first goes
        // out.
        EXPECT_TRUE(order->Send(c.courier, QStringLiteral("YT9000000001,YT9000000002")));
    } catch (const EShopException &e) {
        error = e.Code();
    }
    EXPECT_EQ(error, c.error);
    const TJson sends = SimDouyinShopState(sim, QStringLiteral("sends"));
    if (!c.method) {
        // A refused shipment must be stopped before the marketplace records anything.
        EXPECT_EQ(sends.Count(), 0);
        return;
    }
    // Exactly one shipment, also in the refund case: the refused attempt at the whole order leaves
    // no entry in `sends`.
    ASSERT_EQ(sends.Count(), 1);
    EXPECT_EQ(sends[0].ValueByName("method"), QString::fromLatin1(c.method));
    EXPECT_EQ(sends[0].ValueByName("orderId"), tid);
    EXPECT_EQ(sends[0].ValueByName("companyCode"), QStringLiteral("yuantong"));
    EXPECT_EQ(sends[0].ValueByName("logisticsCode"), QStringLiteral("YT9000000001")) << "the first number only";
    // Wrapped so that the texts are compared; two plain char pointers would be compared by
    // address.
    if (QLatin1String(c.method) == QLatin1String("single")) {
        const TJson single = sim.RequestsFor(QStringLiteral("DouyinOrderLogisticsAddSinglePack")).last().params;
        // A single package names the line it ships, whose number is the order's number followed by
        // 1, and the quantity of that line.
        EXPECT_EQ(single["shippedOrderInfoList"][0].ValueByName("shippedOrderId"), tid + QStringLiteral("1"));
        EXPECT_EQ(single["shippedOrderInfoList"][0].IntByName("shippedNum"), 1);
        // Only the start of the request id is checked: the order's number and an underscore.
        EXPECT_TRUE(single.ValueByName("requestId").startsWith(tid + u'_'));
    }
}

// The whole order goes out only when at most one unshipped row is stored, with no split, no
// partly-shipped mark and no refund. Two rows of one number force a single package even without
// the "ChaiFen" origin. An order already shipped and a courier id that is not known both raise -16
// and send nothing.
const TDySendCase DouyinSendCases[] = {
    {"Whole", {{"", Paid}}, "", false, 7, 0, "whole"},
    {"TwoPartsOfOneNumber", {{"", Paid}, {"_2", Paid}}, "", false, 7, 0, "single"},
    {"NothingStoredShipsWhole", {}, "", false, 7, 0, "whole"},
    {"SplitShipsASinglePackage", {{"", Paid, "ChaiFen"}, {"_2", Paid, "ChaiFen"}}, "", false, 7, 0, "single"},
    {"PartlyShippedShipsASinglePackage", {{"", Paid}}, "1", false, 7, 0, "single"},
    {"RefundAtTheMarketplaceShipsASinglePackage", {{"", Paid}}, "", true, 7, 0, "single"},
    {"AlreadyShipped", {{"", Shipped}}, "", false, 7, -16, nullptr},
    {"UnknownCourier", {{"", Paid}}, "", false, 999, -16, nullptr},
};

VELMORA_DB_CASE_SUITE(DouyinSendTest, TDySendCase, DouyinSendCases);

TEST_F(DouyinListTest, TheRemarkAndStarAreWrittenBack)
{
    const QString id = SimDouyinShopState(sim, QStringLiteral("orders"))[0].ValueByName("orderId");
    auto order = std::make_shared<TDouyinOrderItem>(shop, id);
    // An empty remark goes out as one ideographic space, U+3000, not as an empty string. Orange is
    // sent as star 0.
    order->SetSellerRemarkAndFlag(QString(), TOrderFlag::ofOrange);
    TJson sent = Sent(QStringLiteral("DouyinOrderAddOrderRemark"));
    EXPECT_EQ(sent.ValueByName("remark"), QString(QChar(0x3000)));
    EXPECT_EQ(sent.ValueByName("star"), QStringLiteral("0"));
    order->SetSellerRemarkAndFlag(QStringLiteral("加急"), TOrderFlag::ofRed);
    sent = Sent(QStringLiteral("DouyinOrderAddOrderRemark"));
    EXPECT_EQ(sent.ValueByName("star"), QStringLiteral("5"));
    // Read again from the simulator, so the two checks below see what was stored there and not
    // what the setter left in the object.
    order->Refresh();
    EXPECT_EQ(order->GetSellerRemark(), QStringLiteral("加急"));
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofRed);
    const std::vector<TSimpleOrderStatus> statuses = shop->GetOrderService()->GetOrderStatuses(id);
    ASSERT_EQ(statuses.size(), 1u);
    // Writing remarks leaves the order's status as it was, paid.
    EXPECT_EQ(statuses[0].OrderStatus, osAfterPay);
}
