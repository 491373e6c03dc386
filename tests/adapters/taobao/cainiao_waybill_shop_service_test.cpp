// A Taobao shop's Cainiao waybill service against vendor-sim: numbers for a batch, one per parcel of each
// order (parent first for several), unreachable orders dropped from their batch, stale receiver keys
// refreshed for the order named and no more than once, issued numbers reused, updated and cancelled one
// and all, the standard templates read once.
#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "adapters/taobao/taobao_order_item.h"
#include "platform/areas/contact_data.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "taobao_shop_sim_test.h"
#include "vendor_sim/cainiao_waybill_methods.h"
#include "vendor_sim/taobao_orders.h"

namespace {

// Serves two ways: Apply passes it as the template to print on, and other tests expect it back as
// the first standard template of YTO, so it has to match the simulator's template list.
const QString YtoUrl = QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3");

// Fixture that pairs the shop's waybill service with one YTO subscription. Tests build orders with
// Order, send them with Apply, then compare three views: the numbers on the order, the results per
// order, and what the simulator received or recorded.
class CainiaoShopServiceTest : public TaobaoShopSimTest {
protected:
    void SetUp() override
    {
        TaobaoShopSimTest::SetUp();
        // The account id travels as userId in each entry of an apply request, which the first test
        // checks against the same constant.
        shop->SetPlatformAccountId(SimTaobao::UserId);
        // The cache is cleared through the class, not through a service object, so it can outlive
        // one test. Without this, the count of template reads would depend on which tests ran
        // before in the same process.
        TCainiaoWaybillShopService::ClearTemplateCache();
        service = std::dynamic_pointer_cast<TCainiaoWaybillShopService>(shop->GetWaybillService());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // service without checking it again.
        ASSERT_TRUE(service);
        subscribes = service->GetSubscribesByCode("YTO", "");
        // Exactly one item is expected for YTO with an empty second code, because Apply takes item
        // 0 without looking further.
        ASSERT_EQ(subscribes->GetCount(), 1);
        // Has to come last: it drops what the set-up itself sent, so request counts in a test
        // start from zero.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The fixture lets go of its own references before the base class takes down the shop and
        // the simulator.
        subscribes.reset();
        service.reset();
        TaobaoShopSimTest::TearDown();
    }

    // The generated trade as the order grid has it: downloaded, in parcel group 100 + index.
    std::shared_ptr<TTaobaoOrderItem> Order(int index, int packages = 1)
    {
        // Index 2 gives trade 4000000001000000002. The LL suffix keeps the sum in 64 bits, where
        // it still fits below the signed limit of about 9.22e18.
        const QString tid = QString::number(4000000000000000000LL + 1000000000LL + index);
        TJson trade;
        sim.WithState([&](TSimState &state) { trade = TSimTaobaoOrders::Trade(state, tid); });
        // EXPECT is used since the ASSERT macros return without a value and so cannot stand in a
        // function that returns an order.
        EXPECT_TRUE(trade.IsObject()) << tid.toStdString();
        auto order = std::make_shared<TTaobaoOrderItem>(shop, tid);
        // The order reads its trade from under a "trade" member, so the bare trade from the
        // simulator is wrapped first.
        TJson wrapped = TJson::Object();
        wrapped.Add("trade", trade);
        order->FromJson(wrapped);
        // The source decides the channel sent with the order: a downloaded one goes out as TB,
        // while a copied one goes out as OTHERS in the trade id test.
        order->SetSource(TOrderSource::osDownloadAdd);
        // The group number becomes the entry's objectId and the stem of its parcel ids: index 1
        // gives 101, and its second parcel would be 101_2.
        order->SetGroupNo(QString::number(100 + index));
        order->SetPackageCount(packages);
        order->SetWeight(1.5f);
        order->SetLogisticsCompanyCode("YTO");
        TContactData &sender = order->GetSender();
        sender.SetName(QStringLiteral("王店长"));
        sender.SetMobile("13900001111");
        sender.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路 1 号"));
        return order;
    }
    // Results come back one per order and at the same index as the order, also for orders that
    // were refused. Numbers are not returned here but written to the orders themselves.
    std::vector<IWaybillPrintDataPtr> Apply(const TOrderItems &orders)
    {
        return service->ApplyWaybills(orders, "YTO", subscribes->GetSubscribeItems(0), YtoUrl);
    }
    // Picks one parameter out of each recorded call of a method, in the order of sending. It sees
    // calls since the last ClearRequests.
    QList<TJson> Requests(const char *method, const char *param) const
    {
        QList<TJson> list;
        for (const TSimRequest &request : sim.RequestsFor(QString::fromLatin1(method)))
            list << request.params[param];
        return list;
    }
    // Reads the simulator's own record of a number, so a test can check what the marketplace holds
    // and not just what the service reports.
    TJson Issued(const QString &code)
    {
        TJson record;
        sim.WithState([&](TSimState &state) { record = SimCainiao::Issued(state, code); });
        return record;
    }
    // Turns the result codes into a list that one comparison checks for both length and values:
    // "0" is a number obtained, a negative code such as "-20" a refusal.
    static QStringList Codes(const IWaybillPrintDataPtr &data)
    {
        QStringList codes;
        for (int i = 0; i < data->GetCount(); ++i)
            codes << QString::number(data->GetCode(i));
        return codes;
    }

    // Kept as the concrete type because the shop hands out an interface, while the tests also call
    // members of this class.
    std::shared_ptr<TCainiaoWaybillShopService> service;
    IWaybillSubscribesPtr subscribes;
};

TEST_F(CainiaoShopServiceTest, TheShopMakesItsServiceOnceAndABatchOfThreeIsOneRequest)
{
    EXPECT_EQ(shop->GetWaybillService(), service);
    EXPECT_EQ(service->GetShop(), shop);

    const TOrderItems orders{Order(0), Order(1), Order(2)};
    const auto results = Apply(orders);
    // The result count is asserted, not just expected, since the loop below indexes the results by
    // order.
    ASSERT_EQ(results.size(), 3u);
    const QList<TJson> sent = Requests("CainiaoWaybillIiGet", "paramWaybillCloudPrintApplyNewRequest");
    ASSERT_EQ(sent.size(), 1);
    const TJson &request = sent[0];
    EXPECT_EQ(request.ValueByName("cpCode"), "YTO");
    EXPECT_EQ(request.ValueByName("brandCode"), "default");
    EXPECT_TRUE(request.BoolByName("needEncrypt"));
    EXPECT_EQ(request["sender"]["address"].ValueByName("district"), QStringLiteral("西湖区"));
    const TJson &entries = request["tradeOrderInfoDtos"];
    ASSERT_EQ(entries.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TJson &entry = entries[i];
        EXPECT_EQ(entry.ValueByName("objectId"), QString::number(100 + i));
        EXPECT_EQ(entry["packageInfo"].ValueByName("id"), QString::number(100 + i) + "_1");
        EXPECT_EQ(entry.ValueByPath("orderInfo.orderChannelsType"), "TB");
        EXPECT_EQ(entry.ValueByPath("orderInfo.tradeOrderList[0]"), orders[size_t(i)]->GetSerialNo());
        EXPECT_EQ(entry["recipient"].ValueByName("oaid"), orders[size_t(i)]->GetPrivacyKey());
        EXPECT_FALSE(entry["recipient"].Contains("mobile")) << "a masked receiver travels by its key";
        EXPECT_EQ(entry.IntByName("userId"), SimTaobao::UserId);
        EXPECT_EQ(Codes(results[size_t(i)]), QStringList{"0"});
        // A single parcel has no parent number, so the order holds one number with no comma and
        // its result has one item.
        EXPECT_FALSE(orders[size_t(i)]->GetLogisticsNo().contains(u','));
        EXPECT_EQ(results[size_t(i)]->GetWaybillCode(0), orders[size_t(i)]->GetLogisticsNo());
        EXPECT_EQ(results[size_t(i)]->GetTemplateUrl(), YtoUrl);
    }
    // Numbers are issued upwards from the start of the range, so the first order of the batch
    // holds the very first one.
    EXPECT_EQ(orders[0]->GetLogisticsNo(), "YT" + QString::number(SimCainiao::RangeStart));
}

TEST_F(CainiaoShopServiceTest, EachOrderGetsANumberPerParcelWithTheParentFirst)
{
    // The last order of the batch has two parcels; the first three and the middle one one.
    const auto first = Order(0, 3), middle = Order(1, 1), last = Order(2, 2);
    const auto results = Apply({first, middle, last});
    const QList<TJson> sent = Requests("CainiaoWaybillIiGet", "paramWaybillCloudPrintApplyNewRequest");
    ASSERT_EQ(sent.size(), 3) << "one pass per parcel of the largest order";
    QStringList passes;
    for (const TJson &request : sent) {
        QStringList ids;
        for (int i = 0; i < request["tradeOrderInfoDtos"].Count(); ++i)
            ids << request["tradeOrderInfoDtos"][i]["packageInfo"].ValueByName("id");
        passes << ids.join(u' ');
    }
    // Pass n carries the orders that have at least n parcels. With 3, 1 and 2 parcels, pass one
    // holds all three orders, pass two drops the middle one, and pass three is left with the first
    // alone.
    EXPECT_EQ(passes, (QStringList{"100_1 101_1 102_1", "100_2 102_2", "100_3"}));
    // The full parcel count is sent already in the first pass, when just parcel 1 of the order is
    // being asked for.
    EXPECT_EQ(sent[0]["tradeOrderInfoDtos"][0]["packageInfo"].IntByName("totalPackagesCount"), 3);

    const QStringList firstNumbers = first->GetLogisticsNo().split(u',');
    // Three parcels give four numbers: index 0 is the parent and parcel i sits at index i. The
    // results leave the parent out, so result item 2 equals number 3.
    ASSERT_EQ(firstNumbers.size(), 4) << first->GetLogisticsNo().toStdString();
    EXPECT_TRUE(Issued(firstNumbers[0]).BoolByName("parent"));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(Issued(firstNumbers[i]).ValueByName("parentCode"), firstNumbers[0]);
    EXPECT_EQ(Codes(results[0]), (QStringList{"0", "0", "0"}));
    EXPECT_EQ(results[0]->GetWaybillCode(2), firstNumbers[3]);
    EXPECT_EQ(middle->GetLogisticsNo().split(u',').size(), 1);
    EXPECT_EQ(Codes(results[1]), QStringList{"0"});
    EXPECT_EQ(last->GetLogisticsNo().split(u',').size(), 3);
    EXPECT_EQ(Codes(results[2]), (QStringList{"0", "0"}));
}

TEST_F(CainiaoShopServiceTest, AnUpdateSendsEveryNumberAndKeepsThemAll)
{
    const auto order = Order(0, 2);
    Apply({order});
    const QString before = order->GetLogisticsNo();
    const QStringList numbers = before.split(u',');
    ASSERT_EQ(numbers.size(), 3);

    order->SetReceiverName(QStringLiteral("李**"));
    // The template address is left empty here, which makes the service look one up for the
    // courier. The second update below passes the address itself.
    const IWaybillPrintDataPtr data = service->UpdateWaybill(order, "YTO", QString(), QString());
    const QList<TJson> sent = Requests("CainiaoWaybillIiUpdate", "paramWaybillCloudPrintUpdateRequest");
    // Two parcels plus the parent make three updates, sent in the order the numbers are stored.
    ASSERT_EQ(sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].ValueByName("waybillCode"), numbers[i]);
        EXPECT_EQ(sent[i].ValueByName("wpCode"), "YTO");
        EXPECT_EQ(sent[i].ValueByName("templateUrl"), YtoUrl) << "the courier's first standard template";
        EXPECT_EQ(sent[i]["recipient"].ValueByName("oaid"), order->GetPrivacyKey());
        EXPECT_EQ(Issued(numbers[i]).IntByName("updates"), 1);
    }
    EXPECT_EQ(order->GetLogisticsNo(), before) << "every number stays the order's";
    // The parent prints no label of its own: one item per parcel.
    EXPECT_EQ(Codes(data), (QStringList{"0", "0"}));
    EXPECT_EQ(data->GetWaybillCode(1), numbers[2]);
    EXPECT_FALSE(data->GetData(0).ValueByName("printData").isEmpty());

    sim.WithState([&](TSimState &state) {
        // Index 1 is the first parcel's number, so the next round gets through the parent and is
        // then refused at this one.
        SimCainiao::ShopState(state).ForcePath("issued").ForcePath(numbers[1]).Set("status", "cancelled");
    });
    // A refusal ends the round: the numbers after it are not sent, and none is lost.
    const int updates = sim.CountFor("CainiaoWaybillIiUpdate");
    const IWaybillPrintDataPtr again = service->UpdateWaybill(order, "YTO", QString(), YtoUrl);
    // The refusal replaces the whole result: one item with -16, although the parent had been
    // updated before it.
    EXPECT_EQ(Codes(again), QStringList{"-16"});
    EXPECT_TRUE(again->GetErrorMsg(0).contains(QStringLiteral("已取消")));
    // Two calls and not three: the parent, then the cancelled number. The third number is never
    // sent.
    EXPECT_EQ(sim.CountFor("CainiaoWaybillIiUpdate"), updates + 2);
    EXPECT_EQ(order->GetLogisticsNo(), before);
}

TEST_F(CainiaoShopServiceTest, ACancelGivesBackEveryNumberTheParentLast)
{
    const auto order = Order(0, 2);
    Apply({order});
    const QStringList numbers = order->GetLogisticsNo().split(u',');
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_TRUE(service->CancelWaybill(order));
    QStringList cancelled;
    for (const TSimRequest &request : sim.RequestsFor("CainiaoWaybillIiCancel"))
        cancelled << request.Param("waybillCode");
    // The stored order is parent first, so the cancel walks it backwards and the parent goes after
    // both of its parcels.
    EXPECT_EQ(cancelled, (QStringList{numbers[2], numbers[1], numbers[0]}));
    for (const QString &number : numbers)
        EXPECT_EQ(Issued(number).ValueByName("status"), "cancelled");

    // The marketplace refuses a number given back already.
    try {
        // This overload takes a bare courier and number and reports a refusal by throwing.
        // ADD_FAILURE is reached only if nothing was thrown.
        service->CancelWaybill("YTO", numbers[1]);
        ADD_FAILURE() << "a cancelled number was cancelled again";
    } catch (const EShopException &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("已取消"))) << e.Message().toStdString();
    }
}

TEST_F(CainiaoShopServiceTest, AnUnreachableOrderLeavesItsBatchAndTheOthersGetTheirNumbers)
{
    const auto near = Order(0), far = Order(1), other = Order(2);
    far->SetProvince(QStringLiteral("西藏自治区"));
    // The simulator is given the short name 西藏 while the order carries 西藏自治区, so the refusal rests
    // on a partial match of the address.
    sim.WithState([](TSimState &state) { SimCainiao::ShopState(state).ForcePath("unreachable").Add(QStringLiteral("西藏")); });
    const auto results = Apply({near, far, other});
    const QList<TJson> sent = Requests("CainiaoWaybillIiGet", "paramWaybillCloudPrintApplyNewRequest");
    // The first request holds all three orders and is refused as a whole; the second repeats it
    // without the order that was named.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1]["tradeOrderInfoDtos"].Count(), 2);
    // The dropped order keeps its place in the results, so index 1 still belongs to it and the
    // others do not shift.
    EXPECT_EQ(Codes(results[1]), QStringList{"-20"});
    EXPECT_TRUE(results[1]->GetErrorMsg(0).contains(QStringLiteral("派送范围")));
    EXPECT_TRUE(far->GetLogisticsNo().isEmpty());
    EXPECT_EQ(Codes(results[0]), QStringList{"0"});
    EXPECT_EQ(Codes(results[2]), QStringList{"0"});
}

TEST_F(CainiaoShopServiceTest, TheRefusalNamesAnOrderByItsWholeNumber)
{
    // Parcel group 10 is not named by a message about group 100, nor group 1 by one about group 10.
    const auto one = Order(0), ten = Order(1), hundred = Order(2);
    one->SetGroupNo(QStringLiteral("1"));
    ten->SetGroupNo(QStringLiteral("10"));
    hundred->SetGroupNo(QStringLiteral("100"));
    hundred->SetProvince(QStringLiteral("西藏自治区"));
    sim.WithState([](TSimState &state) { SimCainiao::ShopState(state).ForcePath("unreachable").Add(QStringLiteral("西藏")); });
    const auto results = Apply({one, ten, hundred});
    const QList<TJson> sent = Requests("CainiaoWaybillIiGet", "paramWaybillCloudPrintApplyNewRequest");
    ASSERT_EQ(sent.size(), 2);
    // A plain text search for "1" or "10" would also hit inside "100" and drop those orders too.
    // Two entries in the retry show that the number is compared whole.
    EXPECT_EQ(sent[1]["tradeOrderInfoDtos"].Count(), 2);
    EXPECT_EQ(Codes(results[0]), QStringList{"0"});
    EXPECT_EQ(Codes(results[1]), QStringList{"0"});
    EXPECT_EQ(Codes(results[2]), QStringList{"-20"});
}

TEST_F(CainiaoShopServiceTest, TheTraceIsAskedWithTheSellersNick)
{
    const auto order = Order(0);
    try {
        service->LogisticsTrace(order);
    } catch (const EShopException &) {
        // Nothing sent yet: the marketplace knows no trace; the request is what is looked at.
    }
    const QList<TSimRequest> calls = sim.RequestsFor(QStringLiteral("TaobaoLogisticsTraceSearch"));
    ASSERT_EQ(calls.size(), 1);
    // The nick is not set on the order here, so the service has to supply it from the shop.
    EXPECT_EQ(calls[0].params.ValueByName("sellerNick"), QString::fromUtf8(SimTaobao::Nick));
    EXPECT_EQ(calls[0].params.ValueByName("tid"), order->GetSerialNo());
}

TEST_F(CainiaoShopServiceTest, AStaleKeyRefreshesTheOrderNamedAndNoOther)
{
    const auto a = Order(0), b = Order(1), c = Order(2);
    // The valid key is saved before it is overwritten, to compare with what the refresh brings
    // back.
    const QString current = b->GetPrivacyKey();
    b->SetPrivacyKey("oaid-gone-stale");
    const QString lastKey = c->GetPrivacyKey();
    const auto results = Apply({a, b, c});
    const QList<TJson> sent = Requests("CainiaoWaybillIiGet", "paramWaybillCloudPrintApplyNewRequest");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(b->GetPrivacyKey(), current) << "the order the marketplace named was refreshed";
    // The retry still holds the full batch in its old order, so entry 1 is the refreshed order,
    // now with its valid key.
    EXPECT_EQ(sent[1]["tradeOrderInfoDtos"][1]["recipient"].ValueByName("oaid"), current);
    EXPECT_EQ(c->GetPrivacyKey(), lastKey);
    for (const auto &data : results)
        EXPECT_EQ(Codes(data), QStringList{"0"});
}

TEST_F(CainiaoShopServiceTest, AKeyThatStaysStaleEndsTheRetriesWithTheRefusal)
{
    // The forced error answers the retry as well as the first call, and its text names no order.
    // The service cannot tell whose key is meant, so both orders are refreshed.
    sim.WithState([](TSimState &state) {
        state.data.ForcePath("taobao").ForcePath("errors").Set(
            "CainiaoWaybillIiGet",
            TJson::Parse(QByteArray(R"({"code":"15","msg":"Remote service error","sub_code":"isv.oaid-invalid","sub_msg":"oaid无效","times":-1})")));
    });
    const TOrderItems orders{Order(0), Order(1)};
    const auto results = Apply(orders);
    // One refresh of each order, one retry, then the refusal is theirs.
    EXPECT_EQ(sim.CountFor("CainiaoWaybillIiGet"), 2);
    for (const auto &data : results) {
        ASSERT_EQ(data->GetCount(), 1);
        EXPECT_NE(data->GetCode(0), 0);
        EXPECT_EQ(data->GetErrorMsg(0), QStringLiteral("oaid无效"));
    }
}

TEST_F(CainiaoShopServiceTest, NoSubscriptionFailsTheBatchWithTheMarketplacesText)
{
    const auto order = Order(0);
    // The subscription has to be read before the branch is removed below. The apply then goes out
    // with an item the marketplace no longer knows, and its refusal has to reach the order.
    const auto gold = service->GetSubscribesByCode("YTO", "YTO_GOLD");
    sim.WithState([](TSimState &state) {
        TJson &yto = SimCainiao::ShopState(state).ForcePath("subscriptions").ItemAt(0);
        yto.ForcePath("branchAccountCols").ForcePath("waybillBranchAccountList").RemoveAt(1);
    });
    const auto results = service->ApplyWaybills({order}, "YTO", gold->GetSubscribeItems(0), YtoUrl);
    ASSERT_EQ(results[0]->GetCount(), 1);
    EXPECT_NE(results[0]->GetCode(0), 0);
    EXPECT_TRUE(results[0]->GetErrorMsg(0).contains(QStringLiteral("未订购"))) << results[0]->GetErrorMsg(0).toStdString();
}

TEST_F(CainiaoShopServiceTest, AnIssuedNumberIsReusedUnlessItsCourierOrItsParcelsChanged)
{
    const auto kept = Order(0, 2), moved = Order(1), shortened = Order(2, 2);
    Apply({kept, shortened});
    moved->SetLogisticsCompanyCode("ZTO");
    // This order gets its number from ZTO in a separate call, so that the later YTO batch meets a
    // number of another courier.
    service->ApplyWaybills({moved}, "ZTO", service->GetSubscribesByCode("ZTO", "")->GetSubscribeItems(0), YtoUrl);
    const QString keptNumbers = kept->GetLogisticsNo();
    const QString movedNumber = moved->GetLogisticsNo();
    // ZTO numbers start with 7 and YTO numbers with YT, which is how the change of courier is
    // recognised further down.
    ASSERT_TRUE(movedNumber.startsWith(u'7'));
    // Forgets the first round of applies, so the requests checked below belong to the second one.
    sim.ClearRequests();

    const QStringList shortNumbers = shortened->GetLogisticsNo().split(u',');
    sim.WithState([&](TSimState &state) {
        // Index 2 is the second parcel's number. The parent and the first parcel stay valid, yet
        // one lost parcel is enough to need new numbers.
        SimCainiao::ShopState(state).ForcePath("issued").ForcePath(shortNumbers[2]).Set("status", "cancelled");
    });
    const auto results = Apply({kept, moved, shortened});

    EXPECT_EQ(kept->GetLogisticsNo(), keptNumbers);
    EXPECT_EQ(Codes(results[0]), (QStringList{"0", "0"}));
    // The first query belongs to the first order, which has three numbers but two parcels. Its ids
    // join group and parcel with a dash, unlike the underscore in an apply.
    const TJson query = Requests("CainiaoWaybillIiQueryByWaybillcode", "paramList").first();
    EXPECT_EQ(query.Count(), 2) << "the parent is not queried";
    EXPECT_EQ(query[0].ValueByName("objectId"), "100-1");
    // Another courier's number is given back and a new one asked for.
    EXPECT_EQ(Issued(movedNumber).ValueByName("status"), "cancelled");
    EXPECT_TRUE(moved->GetLogisticsNo().startsWith(QLatin1String("YT")));
    // A parcel whose number was lost gets new numbers.
    EXPECT_NE(shortened->GetLogisticsNo().split(u',').last(), shortNumbers[2]);
    EXPECT_EQ(Codes(results[2]), (QStringList{"0", "0"}));
    const QList<TJson> sent = Requests("CainiaoWaybillIiGet", "paramWaybillCloudPrintApplyNewRequest");
    ASSERT_FALSE(sent.isEmpty());
    // The order with valid numbers is left out of the request; the moved and the shortened one
    // remain, which makes two.
    EXPECT_EQ(sent[0]["tradeOrderInfoDtos"].Count(), 2) << "only the orders that need numbers";
}

TEST_F(CainiaoShopServiceTest, TheTradeIdsAndTheReceiverFollowHowTheOrderCameIn)
{
    // SF takes the first sub-order's id only; a copy without its source id uses its own up to the "_".
    const auto merged = Order(0);
    // Merged trades share the buyer's key; these three are not the generator's, so any key passes.
    for (int i = 1; i <= 3; ++i)
        merged->GetSubOrders()->Add(std::make_shared<TTaobaoOrderItem>(shop, QStringLiteral("590000000000000%1").arg(i)));
    const auto copy = Order(4);
    // The copy's serial becomes 4000000001000000004_2, and the id expected in the request is
    // 4000000001000000004.
    copy->SetSerialNo(copy->GetSerialNo() + "_2");
    copy->SetSource(TOrderSource::osCopyAdd);
    // With the key emptied and a readable name, mobile and address set, the receiver has to travel
    // in plain fields, without an oaid.
    copy->SetPrivacyKey(QString());
    copy->SetReceiverName(QStringLiteral("赵六"));
    copy->SetReceiverMobile("13500001234");
    copy->SetAddress(QStringLiteral("文二路 5 号"));
    // A receiver shown masked travels by its key, whatever the order's source.
    const auto masked = Order(5);
    masked->SetSource(TOrderSource::osTaobao);
    masked->SetReceiverName(QStringLiteral("张**"));
    const auto sf = service->GetSubscribesByCode("SF", "*");
    service->ApplyWaybills({merged, copy, masked}, "SF", sf->GetSubscribeItems(0), YtoUrl);

    // Entries are collected over all requests, so the checks do not depend on how the service
    // splits this batch.
    TJson entries = TJson::Array();
    for (const TJson &request : Requests("CainiaoWaybillIiGet", "paramWaybillCloudPrintApplyNewRequest"))
        for (int i = 0; i < request["tradeOrderInfoDtos"].Count(); ++i)
            entries.Add(request["tradeOrderInfoDtos"][i]);
    ASSERT_EQ(entries.Count(), 3);
    // The merged order has three sub-orders, yet one id is sent for SF, and it is the first
    // sub-order's, not the merged order's own.
    EXPECT_EQ(entries[0]["orderInfo"]["tradeOrderList"].Count(), 1);
    EXPECT_EQ(entries[0].ValueByPath("orderInfo.tradeOrderList[0]"), merged->GetSubOrders()->GetItems(0)->GetSerialNo());
    EXPECT_EQ(entries[1].ValueByPath("orderInfo.tradeOrderList[0]"), copy->GetSerialNo().section(u'_', 0, 0));
    EXPECT_EQ(entries[1].ValueByPath("orderInfo.orderChannelsType"), "OTHERS");
    EXPECT_EQ(entries[1]["recipient"].ValueByName("mobile"), "13500001234");
    EXPECT_FALSE(entries[1]["recipient"].Contains("oaid"));
    EXPECT_EQ(entries[2]["recipient"].ValueByName("oaid"), masked->GetPrivacyKey());
    EXPECT_FALSE(entries[2]["recipient"].Contains("mobile"));
    EXPECT_EQ(entries[2].ValueByPath("orderInfo.orderChannelsType"), "TB");
    EXPECT_FALSE(copy->GetLogisticsNo().isEmpty());
}

TEST_F(CainiaoShopServiceTest, TheStandardTemplatesAreReadOnceAndFoundByAddress)
{
    const IWaybillTemplatesPtr yto = service->GetTemplates("YTO");
    ASSERT_EQ(yto->GetCount(), 2);
    const IWaybillTemplatePtr first = yto->GetWaybillTemplates(0);
    EXPECT_EQ(first->GetUrl(), YtoUrl);
    EXPECT_EQ(first->GetDisplayName(), QStringLiteral("圆通标准模板"));
    EXPECT_EQ(first->GetBillType(), TWaybillType::wtStandard);
    EXPECT_EQ(first->GetBrandCode(), "default");
    // An empty courier code returns the templates of all couriers: the two of YTO plus two more.
    EXPECT_EQ(service->GetTemplates("").get()->GetCount(), 4);
    // The address is compared without regard to case, and the very object from the list is
    // returned, not an equal copy.
    EXPECT_EQ(service->FindTemplate("YTO", YtoUrl.toUpper()), first);
    // The search stays within the courier asked for: an address that exists under YTO gives null
    // for ZTO.
    EXPECT_EQ(service->FindTemplate("ZTO", YtoUrl), nullptr);
    // Two lists and two searches cost one read. The count is exact because SetUp emptied both the
    // cache and the request log.
    EXPECT_EQ(sim.CountFor("CainiaoCloudprintStdtemplatesGet"), 1);
    EXPECT_EQ(service->GetSubscribes("YTO")->GetCount(), 2) << "every branch of the courier";
}

} // namespace
