// JD orders in the model: the reading of JD's order JSON (statuses, payment kinds, coupons, the payments of
// the lines and their remainder, the receiver's places), and against vendor-sim the order service's pages
// (the page grown, the window narrowed, and a window that no longer narrows read as it stands), the push
// store's orders, the late load deciphering the receiver, the memo and flag, the address change, the
// receiver behind JD's buyer key and the shipment.
#include "adapters/jd/jd_goods.h"
#include "adapters/jd/jd_order_item.h"
#include "adapters/jd/jd_order_service.h"
#include "jd_db_sim_test.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/promotion_item.h"
#include "vendor_sim/jd_orders.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Parses the literal's bytes as they stand, so the Chinese text in the raw strings reaches the
// parser in the encoding of this source. Tests that splice a table value into the JSON build a
// QString with arg() instead.
TJson Order(const char *json)
{
    return TJson::Parse(QByteArray(json));
}

// A JD shop of the platform without a simulator (what FromJson reads needs no call).
class JdOrderJsonTest : public testing::Test {
protected:
    void SetUp() override { shop = AddSimJdShop(); }
    void TearDown() override
    {
        // The fixture's own reference goes before the platform the shop was added with is removed;
        // in the other order the test would still hold a shop of a removed platform.
        shop.reset();
        RemoveSimJdPlatform();
    }
    // Builds a fresh order bound to the fixture's shop and hands the JSON straight to FromJson. No
    // service is involved, so a failure here points at the reading itself and not at paging or the
    // push store.
    std::shared_ptr<TJdOrderItem> Read(const TJson &json)
    {
        auto order = std::make_shared<TJdOrderItem>(shop);
        order->FromJson(json);
        return order;
    }
    std::shared_ptr<TJDShopItem> shop;
};

// One row of the state table: the state goes into the order JSON, the two statuses are what the
// order must report after reading it. The name becomes the test's suffix, so it must be unique in
// the table and made of letters and digits.
struct TStatusCase {
    const char *name;
    const char *state;
    TOrderStatus status;
    TRefundStatus refund;
};

// LOCKED is the one row that also sets a refund status; the others must leave it at rsNone. The
// last row is a state the reader does not know, which must come out as osUnknown rather than fail
// or keep another status.
const TStatusCase StatusCases[] = {
    {"StockOut", "WAIT_SELLER_STOCK_OUT", osAfterPay, TRefundStatus::rsNone},
    {"Delivery", "WAIT_SELLER_DELIVERY", osAfterPay, TRefundStatus::rsNone},
    {"Sent", "WAIT_GOODS_RECEIVE_CONFIRM", osAfterSent, TRefundStatus::rsNone},
    {"Paused", "POP_ORDER_PAUSE", osForbiden, TRefundStatus::rsNone},
    {"Finished", "FINISHED_L", osAfterSign, TRefundStatus::rsNone},
    {"Cancelled", "TRADE_CANCELED", osCancel, TRefundStatus::rsNone},
    {"LockedIsInService", "LOCKED", osLocked, TRefundStatus::rsInServicing},
    {"WaitingForACode", "WAIT_SEND_CODE", osBeforePay, TRefundStatus::rsNone},
    {"Other", "NEW_STATE", osUnknown, TRefundStatus::rsNone},
};

class JdOrderStatusTest : public JdOrderJsonTest, public testing::WithParamInterface<TStatusCase> {};

TEST_P(JdOrderStatusTest, MapsJdsStateAndAsksJdForTheFilter)
{
    const auto order = Read(TJson::Parse(QStringLiteral(R"({"orderId":"1","orderState":"%1"})").arg(QString::fromLatin1(GetParam().state))));
    EXPECT_EQ(order->GetStatus(), GetParam().status);
    EXPECT_EQ(order->GetRefundStatus(), GetParam().refund);
    // The refund step is checked just for a row whose refund is in service, because the other rows
    // state no expectation about it.
    if (GetParam().refund == TRefundStatus::rsInServicing) {
        EXPECT_EQ(order->GetRefundStep(), TRefundStep::rsRequire);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JdOrderStatusTest, testing::ValuesIn(StatusCases),
                         [](const testing::TestParamInfo<TStatusCase> &i) { return std::string(i.param.name); });

TEST(JdOrderServiceStatic, AsksJdForTheStatesOfTheFilterAndGrowsThePageByTens)
{
    // Filters of the model do not map one to one onto JD's states: a partly sent order is searched
    // under the state of a fully sent one, and a closed one under LOCKED.
    EXPECT_EQ(TJdOrderService::OrderStates(osPartSent), "WAIT_GOODS_RECEIVE_CONFIRM");
    EXPECT_EQ(TJdOrderService::OrderStates(osClosed), "LOCKED");
    // The states are compared as one comma-separated text, so their order counts as well as their
    // presence. A state added to the osAny filter has to be added here at the same place.
    EXPECT_EQ(TJdOrderService::OrderStates(osAny),
              "WAIT_SELLER_STOCK_OUT,WAIT_SELLER_DELIVERY,WAIT_GOODS_RECEIVE_CONFIRM,FINISHED_L,LOCKED,TRADE_CANCELED");
    // 1,700 orders at 20 a page are 85 pages, at 30 they are 57, so one step of ten is enough.
    // 1,000 at 20 are 50 pages and stay. 5,000 at 60 are 84 pages and go to 70, which gives 72.
    // 12,000 are still 120 pages at 100, yet the size stops there, and 90,000 at 100 stay at 100
    // too.
    EXPECT_EQ(TJdOrderService::AdjustedPageSize(1700, 20), 30);
    EXPECT_EQ(TJdOrderService::AdjustedPageSize(12000, 20), 100);
    EXPECT_EQ(TJdOrderService::AdjustedPageSize(1000, 20), 20);
    EXPECT_EQ(TJdOrderService::AdjustedPageSize(5000, 60), 70);
    EXPECT_EQ(TJdOrderService::AdjustedPageSize(90000, 100), 100);
}

TEST_F(JdOrderJsonTest, PaymentKindsCouponsAndThePaidAmount)
{
    // Covers an order without payType, which reads as paid online. Of the coupons, the 5.00 of
    // kind 20 without a skuId is the platform's discount; the 2.00 of the same kind names a sku
    // and the 1.00 is of kind 30, so neither adds to it.
    const auto online = Read(Order(R"({"orderId":"1","orderTotalPrice":"100.00","sellerDiscount":"10.00","orderPayment":"0",
        "couponDetailList":[{"couponType":"20-京券","couponPrice":"5.00"},{"couponType":"30-店铺券","couponPrice":"1.00"},
                            {"couponType":"20-京券","couponPrice":"2.00","skuId":"9"},{}]})"));
    EXPECT_EQ(online->GetPayType(), TOrderPayType::ptJDPay);
    EXPECT_EQ(online->GetPayName(), QStringLiteral("在线支付"));
    EXPECT_EQ(online->GetPlatformDiscount(), Currency::FromInt(5));
    // 100.00 less the seller's 10.00 and the platform's 5.00 gives 85. The orderPayment of "0" in
    // the JSON is not taken as the paid amount.
    EXPECT_EQ(online->GetPayAmount(), Currency::FromInt(85));
    // Four entries came in and three are kept: the empty object gives no promotion, while the
    // coupons left out of the platform discount are still listed.
    EXPECT_EQ(online->GetPromotions()->GetCount(), 3);
    // Stops the test here on a null type, since the next line dereferences it.
    ASSERT_TRUE(online->GetOrderType());
    EXPECT_EQ(online->GetOrderType()->GetIdent(), "22");

    // The kind of payment is told by the number before the dash. Cash on delivery changes the
    // order type from "22" to "cod", and the orderPayment of 58.50 becomes the amount to collect.
    const auto cod = Read(Order(R"({"orderId":"2","payType":"1-货到付款","orderPayment":"58.50","deliveryType":"2"})"));
    EXPECT_EQ(cod->GetPayType(), TOrderPayType::ptCod);
    EXPECT_EQ(cod->GetOrderType()->GetIdent(), "cod");
    EXPECT_EQ(cod->GetCollectionAmount(), Currency::Parse(QStringLiteral("58.5")));
    EXPECT_EQ(cod->GetDeliveryDate(), TDeliveryDateType::ddtHoliday);
    // With no deliveryType in the JSON the order accepts delivery on any day, where the "2" above
    // meant holidays.
    EXPECT_EQ(Read(Order(R"({"orderId":"3"})"))->GetDeliveryDate(), TDeliveryDateType::ddtAny);
    // A payment number the reader does not know still gets a name, the one for "other", instead of
    // an empty text.
    EXPECT_EQ(Read(Order(R"({"orderId":"3","payType":"9"})"))->GetPayName(), QStringLiteral("其它"));
}

// Amounts are kept as text and go through Currency::Parse, so the expected cents are exact and
// never pass through a floating-point number.
struct TLinesCase {
    const char *name;
    const char *discount;
    const char *first, *second;  // the lines' payments
};

const TLinesCase LinesCases[] = {
    {"AnEvenDiscount", "10.00", "27", "63"},
    // The truncated cents go to the dearer line: 26.99 and 62.99 leave -0.01.
    {"TheRemainderGoesToTheDearestLine", "10.01", "26.99", "63"},
    {"NoDiscount", "0.00", "30", "70"},
};

class JdOrderLinesTest : public JdOrderJsonTest, public testing::WithParamInterface<TLinesCase> {};

TEST_P(JdOrderLinesTest, SharesTheSellersDiscountOverTheLines)
{
    // The second line is two pieces of 35.00, so the lines add up to the order's total of 100.00.
    // Keep that balance when changing a price, or the expected shares in the table no longer
    // follow from the discount.
    const auto order = Read(TJson::Parse(QStringLiteral(R"({"orderId":"7","orderTotalPrice":"100.00","sellerDiscount":"%1",
        "freightPrice":"6.00","itemInfoList":[
        {"wareId":"10","skuId":"101","skuName":"上衣 红色","jdPrice":"30.00","itemTotal":"1","outerSkuId":"A","logo":"a.jpg"},
        {"wareId":"11","skuId":"111","skuName":"裤子 蓝色","jdPrice":"35.00","itemTotal":"2","outerSkuId":"B"}]})")
                                                 .arg(QString::fromLatin1(GetParam().discount))));
    const IGoodsListPtr lines = order->GetGoodsList();
    // An assertion that ends the test, because both lines are fetched by index right after it.
    ASSERT_EQ(lines->GetCount(), 2);
    const auto first = std::dynamic_pointer_cast<TJdGoodsItem>(lines->GetItems(0));
    const auto second = std::dynamic_pointer_cast<TJdGoodsItem>(lines->GetItems(1));
    EXPECT_EQ(first->GetPayment(), Currency::Parse(QString::fromLatin1(GetParam().first)));
    EXPECT_EQ(second->GetPayment(), Currency::Parse(QString::fromLatin1(GetParam().second)));
    // The freight of 6.00 is split evenly, 3 for each of the two lines. Shared by price like the
    // discount, the first line would carry 1.80.
    EXPECT_EQ(first->GetPostFee(), Currency::FromInt(3));
    // A line's serial begins with the order's id and the sku's id, which keeps lines of one order
    // apart. In this data the closing number equals both the line's position and its quantity.
    EXPECT_EQ(first->GetSerialNo(), "7-101-1");
    EXPECT_EQ(second->GetSerialNo(), "7-111-2");
    // Each line holds its sku as a list of one; the seller's own code and the picture are read
    // from there and not from the line.
    ASSERT_EQ(first->GetSkus()->GetCount(), 1);
    EXPECT_EQ(first->GetSkus()->GetItems(0)->GetOuterId(), "A");
    EXPECT_EQ(first->GetSkus()->GetItems(0)->GetImage(), "a.jpg");
    EXPECT_EQ(second->GetSkus()->GetItems(0)->GetQuantity(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, JdOrderLinesTest, testing::ValuesIn(LinesCases),
                         [](const testing::TestParamInfo<TLinesCase> &i) { return std::string(i.param.name); });

// The consignee is a complete JSON object, and the four places are what the order must show after
// its levels have been sorted out. An empty town means that the order must have no township.
struct TPlaceCase {
    const char *name;
    const char *consignee;
    const char *province, *city, *county, *town;
};

// In the first row the given city, county and town each move up one level, so the township is left
// empty. In the Beijing row the municipality serves as both province and city, its district moves
// down to county, and the given county is dropped while the township stays. The last row passes
// through unchanged.
const TPlaceCase PlaceCases[] = {
    {"HongKongMovesUpOneLevel", R"({"province":"港澳","city":"A","county":"B","town":"C"})", "A", "B", "C", ""},
    {"AMunicipalitysDistrictIsItsCounty", R"({"province":"北京","city":"朝阳区","county":"三环内","town":"望京街道"})", "北京", "北京",
     "朝阳区", "望京街道"},
    {"AProvinceStaysAsGiven", R"({"province":"浙江","city":"杭州市","county":"西湖区","town":"转塘街道"})", "浙江", "杭州市", "西湖区",
     "转塘街道"},
};

class JdOrderPlaceTest : public JdOrderJsonTest, public testing::WithParamInterface<TPlaceCase> {};

TEST_P(JdOrderPlaceTest, PlacesTheReceiversAreas)
{
    // The placeholder has no quotes around it because the inserted value is an object, not a text.
    // It is decoded as UTF-8, since the place names would not survive fromLatin1.
    const auto order = Read(TJson::Parse(QStringLiteral(R"({"orderId":"8","consigneeInfo":%1})").arg(QString::fromUtf8(GetParam().consignee))));
    EXPECT_EQ(order->GetProvince(), QString::fromUtf8(GetParam().province));
    EXPECT_EQ(order->GetCity(), QString::fromUtf8(GetParam().city));
    EXPECT_EQ(order->GetCounty(), QString::fromUtf8(GetParam().county));
    EXPECT_EQ(order->GetTownship(), QString::fromUtf8(GetParam().town));
}

INSTANTIATE_TEST_SUITE_P(Table, JdOrderPlaceTest, testing::ValuesIn(PlaceCases),
                         [](const testing::TestParamInfo<TPlaceCase> &i) { return std::string(i.param.name); });

TEST_F(JdOrderJsonTest, AttributesTagsAndTheMobileTest)
{
    // Here the order sits inside an "orderInfo" object, whereas the other orders of this fixture
    // are given bare; both forms must read alike. The popSignMap is a text that itself holds JSON,
    // hence the escaped quotes.
    const auto order = Read(Order(R"({"orderInfo":{"orderId":"9","idSopShipmenttype":68,"popSignMap":"{\"17\":\"1\"}",
        "orderMarkDesc":{"TryBeforePayLater":"1"},"storeOrder":"仓","pin":"jd_buyer","venderRemark":"备注"}})"));
    EXPECT_EQ(order->GetSerialNo(), "9");
    EXPECT_EQ(order->GetAttrs().AttrValue(12003), "1");
    EXPECT_EQ(order->GetAttrs().AttrValue(14), "JD");
    // The shipment type comes in as the number 68 and is kept as text, since attribute values are
    // compared as strings.
    EXPECT_EQ(order->GetAttrs().AttrValue(12004), "68");
    EXPECT_EQ(order->GetAttrs().AttrValue(302), "1");
    EXPECT_EQ(order->GetTags().Values(QStringLiteral("storeOrder")), QStringLiteral("仓"));
    EXPECT_TRUE(order->GetSendByPlatform());
    // The buyer's account is masked: of jd_buyer just the first and last letters remain, with
    // three stars between them whatever the length of the hidden part.
    EXPECT_EQ(order->GetBuyerNick(), "j***r");
    EXPECT_EQ(order->GetSellerRemark(), QStringLiteral("备注"));
    // A mobile may carry the country prefix, spaces and dashes, or an extension after the number.
    // A landline with its area code is refused, and so is a number of ten digits, one short of a
    // mobile's eleven.
    EXPECT_TRUE(TJdOrderItem::IsMobileText(QStringLiteral("+86 139-0000-1234")));
    EXPECT_TRUE(TJdOrderItem::IsMobileText(QStringLiteral("13900001234-88")));
    EXPECT_FALSE(TJdOrderItem::IsMobileText(QStringLiteral("0571-88886666")));
    EXPECT_FALSE(TJdOrderItem::IsMobileText(QStringLiteral("1390000123")));
}

// ---- against vendor-sim ----

class JdOrderSimTest : public JdDbSimTest {
protected:
    void SetUp() override
    {
        JdDbSimTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so it must be asked
        // for again here; otherwise the lines below would use a simulator and a shop that were not
        // prepared.
        if (IsSkipped())
            return;
        // Thirty orders are configured, the number the push store test counts. The tests below
        // take their orders from this list by index, up to 9, so a smaller number could leave them
        // without one.
        sim.WithState([](TSimState &state) {
            TSimJdOrders::Configure(state, 30, 3);
            state.data.ForcePath(QStringLiteral("jd.shops.502.orders")).Set("start", TJson("2026-03-01 08:00:00"));
        });
        service = shop->GetOrderService();
    }
    // Copies the ids out of the callback, so a test works on its own list and holds nothing that
    // points into the simulator's state.
    QStringList Ids()
    {
        QStringList ids;
        sim.WithState([&](TSimState &state) { ids = TSimJdOrders::OrderIds(state); });
        return ids;
    }
    // Gives the receiver in plain text as the simulator has it at the moment of the call.
    // Deciphered values are compared with it, and a call after an address change shows whether the
    // change arrived.
    TJson Receiver(const QString &id)
    {
        TJson receiver;
        sim.WithState([&](TSimState &state) { receiver = TSimJdOrders::Receiver(state, id); });
        return receiver;
    }
    // Puts a fixed answer under the name of an API method. A later call for the same method
    // replaces the earlier one, and until then the answer is the same whatever window or page is
    // asked for, which the narrowing test relies on.
    void Answer(const char *method, const char *json)
    {
        sim.WithState([&](TSimState &state) {
            state.data.ForcePath(QStringLiteral("jd.answers")).Set(QString::fromLatin1(method), TJson::Parse(QByteArray(json)));
        });
    }
    IOrderServicePtr service;
};

TEST_P(JdOrderSimTest, AWindowOfTooManyPagesGrowsThePageAndNarrowsTheWindowUntilItNoLongerNarrows)
{
    // 1,700 orders: the page grows to 30.
    Answer("JingdongPopOrderSearch", R"({"orderListResult":{"orderTotal":1700,"orderInfoList":[{"orderId":"1"}]}})");
    const TDateTime end = TDateTime::Parse(QStringLiteral("2026-03-02 00:00:00"));
    TDateTime start = end.AddDays(-1);
    // start, page and pageSize are variables because ListOrders adjusts the caller's values: the
    // size it settled on and the narrowed start are read back from them below.
    int page = 1, pageSize = service->GetPageSize();
    EXPECT_TRUE(service->ListOrders(osAny, start, end, page, pageSize, 4, nullptr));
    EXPECT_EQ(pageSize, 30);
    // At 30 a page the 1,700 orders fit, so the window must come back as it was given; the page
    // size is tried before the window is touched.
    EXPECT_EQ(start, end.AddDays(-1));
    QList<TJson> calls = SimJdCalls(sim, QStringLiteral("JingdongPopOrderSearch"));
    // The first call at 20 a page tells the total, and the second reads the same window again with
    // the larger page.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].IntByName("pageSize"), 20);
    EXPECT_EQ(calls[1].IntByName("pageSize"), 30);
    EXPECT_EQ(calls[0].ValueByName("optionalFields"), "orderRemark,modified,openIdBuyer");
    EXPECT_EQ(calls[0].IntByName("dateType"), 1);

    // 12,000 that stay 12,000 however narrow the window: 100 a page, narrowed while it narrows, then read.
    Answer("JingdongPopOrderSearch", R"({"orderListResult":{"orderTotal":12000,"orderInfoList":[{"orderId":"1"}]}})");
    // Empties the simulator's record of calls, so that the indexes and the count below speak of
    // the second listing alone.
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("jd.calls")) = TJson::Array(); });
    start = end.AddDays(-1);
    // Set back by hand, since the first listing left 30 in the variable.
    pageSize = 20;
    const IOrderSummaryItemsPtr narrowed = service->ListOrders(osAny, start, end, page, pageSize, 4, nullptr);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->GetCount(), 1);
    EXPECT_EQ(pageSize, 100);
    calls = SimJdCalls(sim, QStringLiteral("JingdongPopOrderSearch"));
    // With the total fixed at 12,000 narrowing never brings the pages down, so the loop has to end
    // by itself. If each step kept two thirds of the window in whole minutes, 1,440 would reach 1
    // after sixteen steps, well below this bound.
    EXPECT_LT(calls.size(), 30) << "a window of one minute is not narrowed again";
    // The end stays and the start moves: 80 of 120 pages keep 1440 * 80 / 120 = 960 minutes, so
    // the second call starts sixteen hours before the end, at 08:00 on the first of March. The
    // division is done in whole numbers before the cast to double.
    EXPECT_EQ(calls[1].ValueByName("startDate"), end.AddSeconds(-double(1440 * 80 / 120) * 60).ToString());
    EXPECT_GT(start, end.AddDays(-1));

    // Pages after the first are never adjusted.
    start = end.AddDays(-1);
    page = 2;
    pageSize = 20;
    EXPECT_TRUE(service->ListOrders(osAny, start, end, page, pageSize, 4, nullptr));
    // The fixed answer still reports 12,000 orders, which on page one raised the size to 100.
    // Changing the size in the middle of a listing would shift which orders page two holds.
    EXPECT_EQ(pageSize, 20);
    EXPECT_EQ(page, 2);
}

TEST_P(JdOrderSimTest, ThePushStoreGivesTheFullOrdersAndTheLateLoadDeciphersTheReceiver)
{
    const QStringList ids = Ids();
    ASSERT_EQ(ids.size(), 30);
    // What the caller passes as options is expected back as a tag on each of the returned orders.
    TTagList options;
    options.SetValue(QStringLiteral("DetectTruncatedProps"), QStringLiteral("false"));
    // The doubled comma leaves an empty id in the list. It must be dropped before the request,
    // which is why three ids and not four are counted in what was sent.
    const IOrderItemsPtr orders = service->FetchOrdersByIds(ids[0] + QStringLiteral(",,") + ids[1] + u',' + ids[2], &options);
    ASSERT_EQ(orders->GetCount(), 3);
    const TJson sent = sim.RequestsFor(QStringLiteral("JingdongYdPopOrderListGetByOrderIds")).last().params;
    EXPECT_EQ(sent["orderIds"].Count(), 3);
    EXPECT_EQ(sent.ValueByName("userName"), "velmora");
    for (int i = 0; i < 3; ++i) {
        const auto order = std::dynamic_pointer_cast<TJdOrderItem>(orders->GetItems(i));
        ASSERT_TRUE(order);
        EXPECT_EQ(order->GetTags().Values(QStringLiteral("DetectTruncatedProps")), "false");
        EXPECT_TRUE(order->GetPushedTime().IsSet());
        EXPECT_TRUE(order->GetReceiverName().isEmpty()) << "deciphered only by the late load";
        // The checks above must run before this call, because it fills in the receiver. What
        // follows compares the deciphered values with the simulator's plain ones.
        order->DelayLoad();
        EXPECT_EQ(order->GetDelayStatus(), TDelayLoadStatus::dlsLoaded);
        EXPECT_TRUE(order->GetTags().Values(QStringLiteral("error")).isEmpty()) << order->GetTags().Values(QStringLiteral("error")).toStdString();
        // The receiver is looked up by the order's own serial, so the comparison does not depend
        // on the order in which the push store returned them.
        const TJson plain = Receiver(order->GetSerialNo());
        EXPECT_EQ(order->GetReceiverName(), plain.ValueByName("name"));
        EXPECT_EQ(order->GetReceiverMobile(), plain.ValueByName("mobile"));
        EXPECT_TRUE(order->GetReceiverPhone().isEmpty()) << "the phone that repeats the mobile goes";
        // The address begins with the township and has its spaces taken out, so it is not compared
        // with the simulator's text as a whole.
        EXPECT_TRUE(order->GetAddress().startsWith(plain.ValueByName("town"))) << order->GetAddress().toStdString();
        EXPECT_FALSE(order->GetAddress().contains(u' '));
        // The search values have to follow the deciphered name; left as they were, a search for
        // the receiver would not find the order.
        EXPECT_EQ(order->GetSearchValues().Name, plain.ValueByName("name"));
    }
    // The lines' sale attributes were read from the shop's goods and kept in the table.
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM jd_sku_caches")), 0);
    const IGoodsListPtr lines = orders->GetItems(0)->GetGoodsList();
    const IGoodsSkuPtr sku = lines->GetItems(0)->GetSkus()->GetItems(0);
    // Must hold for the next check to mean anything: every text contains the empty one, so an
    // empty sku name would make that check fail for the wrong reason.
    EXPECT_FALSE(sku->GetName().isEmpty());
    EXPECT_FALSE(lines->GetItems(0)->GetName().contains(sku->GetName().trimmed())) << "the title alone";
}

TEST_P(JdOrderSimTest, TwoThreadsLoadingAtOnceLoadOnce)
{
    const IOrderItemPtr order = service->FetchOrdersByIds(Ids()[4], nullptr)->GetItems(0);
    const auto delayed = std::dynamic_pointer_cast<TJdOrderItem>(order);
    // The thread captures the pointer by reference, which holds because join() below runs before
    // the variable goes out of scope.
    std::thread other([&] { delayed->DelayLoad(); });
    delayed->DelayLoad();
    // Joined before anything is checked, so both loads have returned and the number of requests is
    // final.
    other.join();
    EXPECT_EQ(delayed->GetDelayStatus(), TDelayLoadStatus::dlsLoaded);
    // The remark query stands for the late load as a whole: had both threads done the loading, it
    // would have been sent twice.
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongOrderVenderRemarkQueryByOrderId")), 1);
    // A refresh leaves the late load done.
    delayed->Refresh();
    delayed->DelayLoad();
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongOrderVenderRemarkQueryByOrderId")), 1);
}

TEST_P(JdOrderSimTest, TheMemoAndFlagGoToJdAndComeBackWithTheFlagRead)
{
    const QString id = Ids()[5];
    const IOrderItemPtr order = service->GetOrder(id);
    // Setting the remark sends it at once. The spaces, the question mark and the line break are
    // removed from the text on the way, inside it as well as at its ends.
    order->SetSellerRemark(QStringLiteral(" 加急 ?发顺丰\n"));
    TJson sent = sim.RequestsFor(QStringLiteral("JingdongPopOrderModifyVenderRemark")).last().params;
    EXPECT_EQ(sent.ValueByName("remark"), QStringLiteral("加急发顺丰"));
    EXPECT_EQ(sent.IntByName("venderId"), SimJd::VenderId);
    EXPECT_EQ(sent.ValueByName("flag"), "0");
    order->SetFlag(TOrderFlag::ofRed);
    // An empty remark goes out as a single ideographic space, U+3000, so the request still carries
    // a remark. The flag set just before travels in the same request.
    order->SetSellerRemark(QString());
    sent = sim.RequestsFor(QStringLiteral("JingdongPopOrderModifyVenderRemark")).last().params;
    EXPECT_EQ(sent.ValueByName("remark"), QString(QChar(0x3000)));
    EXPECT_EQ(sent.ValueByName("flag"), "1");
    // A second order object is read for the same id, so the flag and remark found in it come from
    // JD's side and not from what the first object remembers.
    const auto again = std::dynamic_pointer_cast<TJdOrderItem>(service->GetOrder(id));
    again->RefreshFlag();
    EXPECT_EQ(again->GetFlag(), TOrderFlag::ofRed);
    // The ideographic space comes back as it was sent; it is not turned into an empty remark
    // again.
    EXPECT_EQ(again->GetSellerRemark(), QString(QChar(0x3000)));
}

TEST_P(JdOrderSimTest, AnAddressChangeGoesToJdWithItsAreaIdsWhileTheOrderWaitsToShip)
{
    const QString id = Ids()[6];
    const IOrderItemPtr order = service->GetOrder(id);
    // The same order object seen through another interface, so changes made by the updater show up
    // in the order.
    const auto updater = std::dynamic_pointer_cast<IOrderReceiverUpdater>(order);
    ASSERT_TRUE(updater);
    // U+FEFF marks a value the caller leaves alone. An empty text would not do for that, since it
    // can be read as a value to be set.
    const QString unset(QChar(0xFEFF));
    updater->ReplaceReceiver(QStringLiteral("新收件人"), QStringLiteral("13700000000"), unset, QStringLiteral("浙江省"),
                             QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("转塘街道"), QStringLiteral("象山路 9 号"),
                             QStringLiteral("310024"));
    ASSERT_EQ(sim.CountFor(QStringLiteral("JingdongPopOrderModifyOrderAddr")), 1);
    const TJson sent = sim.RequestsFor(QStringLiteral("JingdongPopOrderModifyOrderAddr")).last().params;
    EXPECT_EQ(sent.ValueByName("customerName"), QStringLiteral("新收件人"));
    EXPECT_EQ(sent.ValueByName("customerPhone"), "13700000000");
    EXPECT_EQ(sent.ValueByName("detailAddr"), QStringLiteral("象山路 9 号"));
    // The areas are given by name and sent by number: province, city and county each have their id
    // looked up, and the ids share their leading digits from one level to the next.
    EXPECT_EQ(sent.IntByName("provinceId"), 330000);
    EXPECT_EQ(sent.IntByName("cityId"), 330100);
    EXPECT_EQ(sent.IntByName("countyId"), 330106);
    EXPECT_GT(sent.IntByName("townId"), 330106000) << "the township of the detail text";
    EXPECT_EQ(Receiver(id).ValueByName("name"), QStringLiteral("新收件人"));
    // Unset values send the order and the areas (with the stored mobile).
    updater->ReplaceReceiver(unset, unset, unset, QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"),
                             unset, unset, unset);
    // Unset values are left out of the request altogether rather than sent as the marker or as
    // empty text. The mobile is the exception and is filled from the order, and a township that
    // was not given becomes -1.
    const TJson bare = sim.RequestsFor(QStringLiteral("JingdongPopOrderModifyOrderAddr")).last().params;
    EXPECT_FALSE(bare.Contains("customerName"));
    EXPECT_FALSE(bare.Contains("detailAddr"));
    EXPECT_EQ(bare.ValueByName("customerPhone"), order->GetOriginReceiverMobile());
    EXPECT_EQ(bare.IntByName("townId"), -1);
    // A shipped order changes only here.
    order->SetStatus(osAfterSent);
    updater->ReplaceReceiver(QStringLiteral("本地"), unset, unset, QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                             QStringLiteral("西湖区"), unset, unset, unset);
    // Still the two requests from above: after shipment the new name is kept in the order, as the
    // next line shows, without a call to JD.
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongPopOrderModifyOrderAddr")), 2);
    EXPECT_EQ(order->GetReceiverName(), QStringLiteral("本地"));
}

TEST_P(JdOrderSimTest, AReceiverBehindTheBuyerKeyIsAskedOfJd)
{
    // Raises the share of orders behind a buyer key to 100 percent before the order is read, so
    // the test does not depend on which order has index 7.
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("jd.shops.502.orders")).Set("oaidPercent", 100); });
    const QString id = Ids()[7];
    const auto order = std::dynamic_pointer_cast<TJdOrderItem>(service->GetOrder(id));
    EXPECT_EQ(order->GetPrivacyKey(), "oaid-" + id);
    // Just the name is asked for, yet the mobile and the address are expected as well, because one
    // answer of JD brings the whole receiver.
    TOrderEncryptParts parts = EnumSet<TOrderEncryptParts>({TOrderEncryptPart::epName});
    order->DecryptParts(parts);
    const TJson plain = Receiver(id);
    EXPECT_EQ(order->GetReceiverName(), plain.ValueByName("name"));
    EXPECT_EQ(order->GetReceiverMobile(), plain.ValueByName("mobile"));
    EXPECT_EQ(order->GetAddress(), plain.ValueByName("address").remove(u' '));
    const TJson sent = sim.RequestsFor(QStringLiteral("JingdongJosOrderOaidDecrypt")).last().params["getReceiverInfoListReqVO"];
    EXPECT_EQ(sent.ValueByName("orderType"), "POP");
    EXPECT_EQ(sent.ValueByName("scenesType"), "1001");
    EXPECT_EQ(sent.IntByName("expiration"), 15);
}

TEST_P(JdOrderSimTest, AShipmentGoesThroughTheJdCourierOnceAndAnUnknownCourierShipsNothing)
{
    const QString id = Ids()[8];
    const IOrderItemPtr order = service->CreateOrder(id);
    // No courier has this id, so Send must return false before a request is made; the count of
    // zero below confirms it.
    EXPECT_FALSE(order->Send(99999999, QStringLiteral("JD0001")));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongPopOrderShipment")), 0);
    EXPECT_TRUE(order->Send(2087, QStringLiteral("JD0001")));
    const TJson sent = sim.RequestsFor(QStringLiteral("JingdongPopOrderShipment")).last().params;
    EXPECT_EQ(sent.ValueByName("orderId"), id);
    EXPECT_EQ(sent.IntByName("logiCoprId"), 2087);
    EXPECT_EQ(sent.ValueByName("logiNo"), "JD0001");
    const std::vector<TSimpleOrderStatus> statuses = service->GetOrderStatuses(id);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].OrderStatus, osAfterSent);
    // An empty list of ids gives an empty result.
    EXPECT_TRUE(service->GetOrderStatuses(QString()).empty());
    // JD refuses a second shipment; a re-shipment replaces the waybill numbers instead.
    try {
        // A new order object is used, so the refusal does not come from a status remembered by the
        // first one. FAIL() is reached just when nothing was thrown.
        service->CreateOrder(id)->Send(2087, QStringLiteral("JD0002"));
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -16);
        EXPECT_TRUE(e.Message().contains(id)) << e.Message().toStdString();
    }
    const IOrderItemPtr resend = service->CreateOrder(id);
    // Both the sent status and the isResend tag are set before Send. Without them this would be a
    // plain second shipment, like the one refused above.
    resend->SetStatus(osAfterSent);
    resend->GetTags().SetValue(QStringLiteral("isResend"), QStringLiteral("1"));
    EXPECT_TRUE(resend->Send(2087, QStringLiteral("JD0003,JD0004")));
    const TJson update = sim.RequestsFor(QStringLiteral("JingdongPopOrderSopLogisticsUpdate")).last().params;
    EXPECT_EQ(update["oneGlobalOrderModelNoLogistic"].ValueByName("orderId"), id);
    // The comma-separated waybills become a list of two under one courier.
    EXPECT_EQ(update["logisticsGlobalModelList"][0]["logiNoList"].Count(), 2);
    EXPECT_EQ(update["logisticsGlobalModelList"][0].IntByName("logiCoprId"), 2087);
    EXPECT_EQ(update["logisticsGlobalModelList"][0].ValueByName("packageNum"), "");
    EXPECT_EQ(update["logisticsGlobalModelList"][0].ValueByName("logiScope"), "0");
    bool shippedOnce = false;
    // Counted at the very end: the refused second shipment and the replaced waybills must not have
    // added a shipment in the simulator.
    sim.WithState([&](TSimState &state) { shippedOnce = TSimJdOrders::Shipments(state).Count() == 1; });
    EXPECT_TRUE(shippedOnce);
}

TEST_P(JdOrderSimTest, TheTraceOfAShippedParcelListsJdsStepsOldestFirst)
{
    const QString id = Ids()[9];
    // Set before the trace is asked for, because the customer code is one of the request's
    // parameters.
    shop->SetCustomerCode(QStringLiteral("010K123456"));
    IOrderItemPtr order = service->GetOrder(id);
    EXPECT_FALSE(order->LogisticsTrace()) << "no waybill yet";
    ASSERT_TRUE(order->Send(2087, QStringLiteral("JDV0009")));
    // Moves the simulator's clock 25 hours ahead, so that the parcel's later steps have taken
    // place by the time the trace is read.
    sim.WithState([](TSimState &state) { state.clockOffsetSeconds += 25 * 3600; });
    // Read again after the shipment, so that the waybill used for the trace is the one stored with
    // the order.
    order = service->GetOrder(id);
    const ILogisticsTracePtr trace = order->LogisticsTrace();
    ASSERT_TRUE(trace);
    const TJson sent = sim.RequestsFor(QStringLiteral("JingdongLdopReceiveTraceGet")).last().params;
    EXPECT_EQ(sent.ValueByName("customerCode"), "010K123456");
    EXPECT_EQ(sent.ValueByName("waybillCode"), "JDV0009");
    EXPECT_EQ(trace->GetLogisticsNo(), "JDV0009");
    ASSERT_EQ(trace->GetCount(), 3) << "taken in, on its way, out for delivery";
    EXPECT_EQ(trace->GetItems(0)->GetAction(), TLogisticsAction::laAccept);
    EXPECT_EQ(trace->GetItems(2)->GetAction(), TLogisticsAction::laDelivery);
    EXPECT_TRUE(trace->GetItems(0)->GetTime() < trace->GetItems(1)->GetTime());
    EXPECT_TRUE(trace->GetItems(1)->GetStatus().startsWith(QStringLiteral("运输中：")));
    // A waybill JD does not know gives no trace.
    order->SetLogisticsNo(QStringLiteral("NOSUCH"));
    EXPECT_FALSE(order->LogisticsTrace());
}

// TEST_P bodies run just when their fixture is instantiated. Unlike the table fixtures above, this
// one has no INSTANTIATE_TEST_SUITE_P of its own.
VELMORA_DB_TEST_SUITE(JdOrderSimTest);

} // namespace
