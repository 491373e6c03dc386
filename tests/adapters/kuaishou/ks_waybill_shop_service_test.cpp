// The Kuaishou shop's waybill service against vendor-sim over real sockets: every parcel of an order asked
// for with its own request id and package code and every parcel's number kept, the order's channel and
// number as Kuaishou takes them, value-added services, a refused element's code and message, a reprint
// given the number it had, the outlets with their balances and addresses, the standard templates asked
// once, and cancellations.
#include "adapters/kuaishou/ks_waybill_shop_service.h"
#include "ks_sim_shop.h"
#include "platform/areas/contact_data.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "support/plain_platform.h"
#include "vendor_sim/kuaishou_waybill_methods.h"

namespace {

// Drives the waybill service of a simulated Kuaishou shop and checks both what it returns and what
// the simulator recorded. Order builds a complete order, Apply looks up the YTO outlet and asks
// for numbers through it, and Requests or Sent shows what reached the simulator. Numbers are
// written back to the order, and the simulator remembers them, so the steps inside a test build on
// each other: a reprint or a cancellation needs the number an earlier Apply obtained. The rules
// for package codes, trade order codes and channels are checked by calling the service's static
// functions directly.
class KsWaybillShopServiceTest : public KsSimTest {
protected:
    void SetUp() override
    {
        // The base fixture supplies shop, so its SetUp has to finish before shop is used on the
        // next line.
        KsSimTest::SetUp();
        // The shop hands out a general waybill service. The cast yields null for any other
        // implementation, and the assertion then ends the test before its body runs, so the bodies
        // use service without checking it.
        service = std::dynamic_pointer_cast<TKsShopWaybillService>(shop->GetWaybillService());
        ASSERT_NE(service, nullptr);
    }
    // An order of shop (the Kuaishou shop when none) ready to be numbered: receiver, sender, one goods line.
    std::shared_ptr<TPlainOrder> Order(const QString &serial, int packages = 1, const IShopItemPtr &of = nullptr)
    {
        // A null shop selects the fixture's Kuaishou shop. The conversion to IShopItemPtr gives
        // both branches of the conditional one type.
        auto order = std::make_shared<TPlainOrder>(of ? of : IShopItemPtr(shop), serial);
        // The group number is derived from the serial, so "S1" gives "G-S1". Package codes are
        // built from the group number, and distinct serials therefore keep the orders of a test
        // apart.
        order->SetGroupNo(QStringLiteral("G-") + serial);
        order->SetReceiverName(QStringLiteral("李小明"));
        order->SetReceiverMobile(QStringLiteral("13812340001"));
        order->SetProvince(QStringLiteral("浙江省"));
        order->SetCity(QStringLiteral("杭州市"));
        order->SetCounty(QStringLiteral("西湖区"));
        order->SetAddress(QStringLiteral("文一西路 88 号"));
        order->SetPackageCount(packages);
        // A fixed print time makes the package codes repeatable: PackageTime reads this tag when
        // the order has no usable first print time.
        order->GetTags().SetValue(QStringLiteral("CurrentPrintTime"), QStringLiteral("2026-12-28 10:00:00"));
        TContactData &sender = order->GetSender();
        sender.SetName(QStringLiteral("王店长"));
        sender.SetMobile(QStringLiteral("13900001111"));
        sender.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"), QStringLiteral("文一西路 998 号"));
        // The list's Add returns its general item type; the setters below are reached through
        // TBaseGoodsItem.
        auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(order->GetGoodsList()->Add());
        line->SetName(QStringLiteral("快手好物 1 号"));
        line->SetQuantity(2);
        return order;
    }
    // Sends one order and returns the first result, which is that order's. The default URL is the
    // simulator's own YTO template, so an application succeeds unless a test passes another URL or
    // plants an error.
    std::shared_ptr<IWaybillPrintData> Apply(const IOrderItemPtr &order, const QString &url = SimKsWaybill::TemplateUrl(QStringLiteral("YTO")))
    {
        // Each application looks up the outlets first and uses the first one, so a test that calls
        // Apply also makes an outlet request.
        const IWaybillSubscribesPtr outlets = service->GetSubscribes(QStringLiteral("YTO"));
        return service->ApplyWaybills({order}, QStringLiteral("YTO"), outlets->GetSubscribeItems(0), url).front();
    }
    // The recorded requests are assigned to a local inside the state callback, so the caller can
    // check them after the callback has returned.
    TJson Requests()
    {
        TJson copy;
        sim.WithState([&](TSimState &state) { copy = SimKsWaybill::ShopState(state, SimKs::ShopId)["requests"]; });
        return copy;
    }

    std::shared_ptr<TKsShopWaybillService> service;
};

TEST_F(KsWaybillShopServiceTest, EveryParcelHasItsOwnRequestAndEveryNumberIsKept)
{
    // One order with two parcels: the results, the requests and the numbers below must each come
    // in twos.
    const auto order = Order(QStringLiteral("2300000000000001"), 2);
    const auto data = Apply(order);
    ASSERT_EQ(data->GetCount(), 2);
    EXPECT_EQ(data->GetCode(0), 0);
    EXPECT_EQ(data->GetCode(1), 0);
    const TJson requests = Requests();
    // Fatal on purpose: the lines below index both requests, and one combined request for both
    // parcels would have only one entry.
    ASSERT_EQ(requests.Count(), 2) << "one request per parcel, each with that parcel alone";
    const QString first = requests[0].ValueByName("waybillCode");
    const QString second = requests[1].ValueByName("waybillCode");
    EXPECT_NE(first, second);
    // The order holds all its numbers in one field, joined by a comma in parcel order, while the
    // print data gives them one by one under the same index.
    EXPECT_EQ(order->GetLogisticsNo(), first + u',' + second);
    EXPECT_EQ(data->GetWaybillCode(0), first);
    EXPECT_EQ(data->GetWaybillCode(1), second);
    // The request ids of neighbouring parcels are consecutive, so no two parcels of the order
    // share one. They are compared as 64-bit integers, not as text.
    EXPECT_EQ(requests[1].ValueByName("requestId").toLongLong(), requests[0].ValueByName("requestId").toLongLong() + 1);
    // Taken after the application, when the order already has numbers. No first print time is set
    // yet, so the current print time still counts and gives the value that was sent.
    const qint64 packageTime = TKsShopWaybillService::PackageTime(order);
    // The parcel index starts at 0 but the suffix at 1: index 0 ends in "_1" and index 1 in "_2".
    EXPECT_EQ(requests[0].ValueByName("packageCode"), TKsShopWaybillService::PackageCode(order->GetGroupNo(), packageTime, 0));
    EXPECT_TRUE(requests[1].ValueByName("packageCode").endsWith(QStringLiteral("_2")));
    EXPECT_EQ(requests[0].ValueByName("orderChannel"), QStringLiteral("KUAI_SHOU"));
    EXPECT_EQ(requests[0].ValueByName("netSiteCode"), QStringLiteral("YTO-HZ01"));
    // The total is that of the whole order although each request carries one parcel.
    EXPECT_EQ(requests[0].IntByName("totalPackageQuantity"), 2);
    // The order's single goods line has quantity 2, so a value of 1 shows that lines are counted
    // and not pieces.
    EXPECT_EQ(requests[0].IntByName("items"), 1);
    // The print items carry what the print program takes.
    for (const char *member : {"printData", "signature", "key", "version"})
        EXPECT_FALSE(data->GetData(0).ValueByName(QString::fromLatin1(member)).isEmpty()) << member;

    // A reprint of the numbered order gives the numbers it had: its parcels keep their package codes.
    order->GetTags().SetValue(QStringLiteral("top_first_waybill_print_time"), QStringLiteral("2026-12-28 10:00:00"));
    // The current print time moves on by ninety minutes while the first print time stays at 10:00.
    // Since the first one counts for a numbered order, the package codes do not change, and the
    // same codes bring back the same numbers. Using the current time here would produce new codes.
    order->GetTags().SetValue(QStringLiteral("CurrentPrintTime"), QStringLiteral("2026-12-28 11:30:00"));
    Apply(order);
    EXPECT_EQ(order->GetLogisticsNo(), first + u',' + second);
}

TEST_F(KsWaybillShopServiceTest, PackageCodesAndOrderCodesAreCutAsKuaishouTakesThem)
{
    // The code is cut at the separators: "1234,5678_2" loses everything from the comma on and
    // leaves "1234".
    EXPECT_EQ(TKsShopWaybillService::TradeOrderCode(QStringLiteral("1234,5678_2")), QStringLiteral("1234"));
    // Longer codes are shortened to 32 characters, here from forty.
    EXPECT_EQ(TKsShopWaybillService::TradeOrderCode(QString(40, u'9')).size(), 32);
    // The last 15 characters: the group's last one, "_" and the 13 digits; its "-" was cut away before.
    EXPECT_EQ(TKsShopWaybillService::PackageCode(QStringLiteral("AB-9"), 1766887200000, 0), QStringLiteral("9_1766887200000_1"));
    // No print time: the zero date, a negative number whose "-" becomes "_".
    auto order = Order(QStringLiteral("Z1"));
    // With this tag empty, and no first print time set, PackageTime has nothing to read and falls
    // back to the zero date.
    order->GetTags().SetValue(QStringLiteral("CurrentPrintTime"), QString());
    const qint64 zero = TKsShopWaybillService::PackageTime(order);
    // The zero date lies before 1970, so its milliseconds since the epoch are negative.
    EXPECT_LT(zero, 0);
    const QString code = TKsShopWaybillService::PackageCode(QStringLiteral("G"), zero, 0);
    EXPECT_FALSE(code.contains(u'-')) << code.toStdString();
    // A first print time before 2021 is no real one: the current print time counts.
    order->SetLogisticsNo(QStringLiteral("YT1"));
    // The order now has a number and a first print time, which would normally win. The year 2020
    // disqualifies it, and the 2026 time set on the next line is used.
    order->GetTags().SetValue(QStringLiteral("top_first_waybill_print_time"), QStringLiteral("2020-06-01 00:00:00"));
    order->GetTags().SetValue(QStringLiteral("CurrentPrintTime"), QStringLiteral("2026-12-28 10:00:00"));
    // The expected value is built in local time, so the check holds in whatever time zone the test
    // runs.
    EXPECT_EQ(TKsShopWaybillService::PackageTime(order), QDateTime(QDate(2026, 12, 28), QTime(10, 0)).toMSecsSinceEpoch());
}

TEST_F(KsWaybillShopServiceTest, TheOrdersChannelNamesItsMarketplace)
{
    const auto pdd = std::make_shared<TPlainPlatform>(QStringLiteral("Pdd"));
    const auto offline = std::make_shared<TPlainPlatform>(QStringLiteral("NoShop"));
    // The channel follows the platform of the order's own shop, not the shop whose service is
    // asked: a "Pdd" order gives PIN_DUO_DUO even here.
    EXPECT_EQ(TKsShopWaybillService::OrderChannel(Order(QStringLiteral("C1"), 1, pdd->GetShopService()->Add())), QStringLiteral("PIN_DUO_DUO"));
    // An order from the offline platform has no marketplace name and goes under the text "54".
    EXPECT_EQ(TKsShopWaybillService::OrderChannel(Order(QStringLiteral("C2"), 1, offline->GetShopService()->Add())), QStringLiteral("54"));
    EXPECT_EQ(TKsShopWaybillService::OrderChannel(Order(QStringLiteral("C3"))), QStringLiteral("KUAI_SHOU"));
}

TEST_F(KsWaybillShopServiceTest, ValueAddedServicesGoAsKuaishouNamesThem)
{
    const auto order = Order(QStringLiteral("S1"));
    // The two entries take different roads: productType becomes the element's expressProductCode,
    // while COD becomes an entry of expressServices with code "COD" and value "100".
    order->SetLogisticsServices(QStringLiteral(R"({"productType":{"value":"1"},"COD":{"value":"100"}})"));
    Apply(order);
    const TJson params = Sent("KuaishouExpressEbillGet");
    const TJson &sent = params["getEbillOrderRequest"][0];
    EXPECT_EQ(sent.ValueByName("expressProductCode"), QStringLiteral("1"));
    const TJson &services = sent["expressServices"];
    // Exactly one entry shows that productType is not sent a second time as a service.
    ASSERT_EQ(services.Count(), 1);
    EXPECT_EQ(services[0].ValueByName("code"), QStringLiteral("COD"));
    EXPECT_EQ(services[0].ValueByName("value"), QStringLiteral("100"));
    EXPECT_FALSE(sent.Contains("extData"));
    // Without services the list still goes, empty.
    Apply(Order(QStringLiteral("S2")));
    const TJson again = Sent("KuaishouExpressEbillGet");
    EXPECT_EQ(again["getEbillOrderRequest"][0]["expressServices"].Count(), 0);
}

TEST_F(KsWaybillShopServiceTest, ARefusedElementBecomesAnItemWithKuaishousCodeAndMessage)
{
    const auto order = Order(QStringLiteral("R1"));
    // The simulator does not accept this template address, so the call itself is answered and only
    // its element is refused.
    const auto data = Apply(order, QStringLiteral("https://example.invalid/none.json"));
    ASSERT_EQ(data->GetCount(), 1);
    EXPECT_EQ(data->GetCode(0), 21);
    EXPECT_TRUE(data->GetErrorMsg(0).contains(QStringLiteral("模板地址无效"))) << data->GetErrorMsg(0).toStdString();
    EXPECT_TRUE(order->GetLogisticsNo().isEmpty());
    // A gateway refusal of the whole call: -16 with its text, and the order goes on without a number.
    sim.WithState([](TSimState &state) {
        // Planted only now, so that the first order meets the element's refusal and not this one.
        // It is filed under the number request's name, which lets the outlet lookup inside Apply
        // still succeed.
        TJson error = TJson::Object();
        error.Add("times", 10);
        error.Add("msg", QStringLiteral("系统繁忙"));
        state.data.ForcePath(QStringLiteral("kuaishou.errors")).Set(QStringLiteral("KuaishouExpressEbillGet"), error);
    });
    const auto busy = Apply(Order(QStringLiteral("R2")));
    ASSERT_EQ(busy->GetCount(), 1);
    // The failed call still yields one result for the order, and no exception reaches the test.
    EXPECT_EQ(busy->GetCode(0), -16);
    EXPECT_TRUE(busy->GetErrorMsg(0).contains(QStringLiteral("系统繁忙"))) << busy->GetErrorMsg(0).toStdString();
}

TEST_F(KsWaybillShopServiceTest, OutletsTemplatesAndCancellations)
{
    // The hint says that Kuaishou offers no such query and that delivery is allowed by default.
    EXPECT_EQ(service->CheckDelivery(Order(QStringLiteral("D1")), QStringLiteral("YTO")).Hint, QStringLiteral("快手不支持相关接口，默认返回允许"));
    const IWaybillSubscribesPtr outlets = service->GetSubscribes(QStringLiteral("YTO"));
    ASSERT_EQ(outlets->GetCount(), 1);
    EXPECT_EQ(outlets->GetNodeType(), TLogisticsNodeType::lntJoin);
    const IWaybillSubscribeItemPtr outlet = outlets->GetSubscribeItems(0);
    EXPECT_EQ(outlet->GetIdent(), QStringLiteral("YTO-HZ01"));
    EXPECT_EQ(outlet->GetRemain(), 100000);
    ASSERT_EQ(outlet->GetAddresses().size(), 1);
    EXPECT_TRUE(outlet->GetAddresses()[0].contains(QStringLiteral("文一西路 998 号")));

    // Drops the requests made so far, so the count below covers only what follows.
    sim.ClearRequests();
    const IWaybillTemplatesPtr templates = service->GetTemplates(QStringLiteral("YTO"));
    ASSERT_EQ(templates->GetCount(), 1);
    EXPECT_EQ(templates->GetWaybillTemplates(0)->GetBillType(), TWaybillType::wtStandard_1);
    // Pointers are compared: the second call has to return the very list of the first, not an
    // equal copy.
    EXPECT_EQ(service->GetTemplates(QStringLiteral("YTO")), templates);
    // The URL is matched without regard to case, and for a courier whose templates were not
    // requested before. That this adds no request shows that one reply serves several couriers.
    EXPECT_NE(service->FindTemplate(QStringLiteral("ZTO"), SimKsWaybill::TemplateUrl(QStringLiteral("ZTO")).toUpper()), nullptr);
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("KuaishouExpressStandardTemplateListGet")).size(), 1) << "asked once, kept by courier";

    const auto order = Order(QStringLiteral("X1"));
    Apply(order);
    // A cancellation needs a real number; without this stop, an empty one would be cancelled
    // below.
    ASSERT_FALSE(order->GetLogisticsNo().isEmpty());
    EXPECT_TRUE(service->CancelWaybill(QStringLiteral("YTO"), order->GetLogisticsNo()));
    EXPECT_FALSE(service->CancelWaybill(QStringLiteral("YTO"), order->GetLogisticsNo())) << "cancelled already: false, nothing raised";
}

} // namespace
