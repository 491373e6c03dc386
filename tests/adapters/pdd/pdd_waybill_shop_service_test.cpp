// A Pinduoduo shop's cloud waybill service against vendor-sim: every order applied for on its own, each
// parcel of a multi-parcel order after the other ("P,A,B,C"), the same numbers again for a reprint, a
// refused apply leaving its reason and the number the order had, a changed receiver updating the issued
// number, the object and parcel ids, the standard templates cached per code as asked, the subscriptions and
// the cancellation.
#include "adapters/pdd/pdd_order_item.h"
#include "adapters/pdd/pdd_waybill_shop_service.h"
#include "pdd_sim_shop.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "vendor_sim/pdd_waybill_methods.h"

#include <QSet>

namespace {

// Drives a shop's cloud waybill service through the simulated marketplace and checks both ends:
// what a call returns or writes into the orders, and what the simulator recorded of it. Tests
// build orders in memory, apply for their numbers and then read the simulator's applies and issued
// numbers back. The logistics number on the order links the steps: an apply writes it, and later
// applies, updates and cancellations are checked against it. A test therefore has to take down old
// numbers before it applies again.
class PddWaybillShopServiceTest : public PddShopSimTest {
protected:
    void SetUp() override
    {
        PddShopSimTest::SetUp();
        // The cast reaches members the tests need from the concrete class, such as ObjectIdOf and
        // SetUseTimestampPackageId. If it fails, the fatal assertion keeps the test body from
        // running on a null service.
        service = std::dynamic_pointer_cast<TPinDuoDuoWaybillShopService>(shop->GetWaybillService());
        ASSERT_TRUE(service);
        // Request counts, such as the one for the templates, have to start at zero whatever was
        // sent before this point.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The fixture's reference goes first, so it does not outlive the base fixture's cleanup.
        service.reset();
        PddShopSimTest::TearDown();
    }

    // The index makes serial, receiver and street differ between orders: index 5 gives serial
    // 240101-100005 and mobile 13800001005. Indexes up to 8999 keep the mobile at 11 digits.
    std::shared_ptr<TPinDuoDuoOrderItem> Order(int index, int parcels = 1)
    {
        auto order = std::make_shared<TPinDuoDuoOrderItem>(shop, QStringLiteral("240101-%1").arg(100000 + index));
        order->SetSource(TOrderSource::osPinduoduo);
        order->SetReceiverName(QStringLiteral("李四%1").arg(index));
        order->SetReceiverMobile(QStringLiteral("1380000%1").arg(1000 + index));
        order->SetProvince(QStringLiteral("上海"));
        order->SetCity(QStringLiteral("上海市"));
        order->SetCounty(QStringLiteral("浦东新区"));
        order->SetAddress(QStringLiteral("世纪大道 %1 号").arg(index));
        order->SetPackageCount(parcels);
        // The sender is taken by reference, so the setters below fill the order's own contact.
        TContactData &sender = order->GetSender();
        sender.SetName(QStringLiteral("王店长"));
        sender.SetMobile(QStringLiteral("13900001111"));
        sender.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QString(), QStringLiteral("文三路 1 号"));
        return order;
    }
    // Results come back in the sequence of the orders given, which is why the tests pair
    // results[i] with orders[i].
    std::vector<IWaybillPrintDataPtr> Apply(const TOrderItems &orders, const QString &code = QStringLiteral("YTO"))
    {
        return service->ApplyWaybills(orders, code, nullptr, QString());
    }
    // The member may itself be a path: "issued." followed by a number reaches the record of that
    // one waybill.
    TJson Waybill(const QString &member) { return Pdd(QStringLiteral("shops.%1.waybill.%2").arg(SimPdd::ShopId).arg(member)); }
    QList<TJson> Applies(qsizetype from = 0)
    {
        QList<TJson> list;
        const TJson all = Waybill(QStringLiteral("applies"));
        for (int i = int(from); i < all.Count(); ++i)
            list << all[i];
        return list;
    }

    std::shared_ptr<TPinDuoDuoWaybillShopService> service;
};

// Twenty orders of three parcels must make 60 applies and 60 different numbers. The applies are
// matched to their order by object id, not by position, so the test does not depend on the
// sequence in which the orders were worked through.
TEST_F(PddWaybillShopServiceTest, TwentyOrdersOfThreeParcelsGetTheirParentAndParcelNumbersAndAReprintTheSame)
{
    // Asking the shop again gives the same instance the fixture holds, not a second service.
    EXPECT_EQ(shop->GetWaybillService(), service);
    TOrderItems orders;
    for (int i = 0; i < 20; ++i)
        orders.push_back(Order(i, 3));
    const auto results = Apply(orders);
    ASSERT_EQ(results.size(), 20u);
    const QList<TJson> applies = Applies();
    ASSERT_EQ(applies.size(), 60);
    QSet<QString> numbers;
    for (size_t i = 0; i < orders.size(); ++i) {
        const IOrderItemPtr &order = orders[i];
        const QStringList parts = order->GetLogisticsNo().split(u',');
        // One parent number and three parcel numbers make four parts. The assertion is fatal
        // because parts[k + 1] is read below.
        ASSERT_EQ(parts.size(), 4) << order->GetLogisticsNo().toStdString();
        ASSERT_EQ(results[i]->GetCount(), 3);
        QStringList packageIds;
        for (const TJson &apply : applies)
            if (apply.ValueByName("objectId") == QStringLiteral("PDD") + order->GetSerialNo()) {
                packageIds << apply.ValueByName("packageId");
                EXPECT_EQ(apply.ValueByName("parent"), parts[0]);
                EXPECT_EQ(apply.ValueByName("pddTid"), QStringLiteral("true"));
                EXPECT_EQ(apply.ValueByName("fromShopId"), QString::number(SimPdd::ShopId));
                EXPECT_EQ(apply.ValueByName("orderChannelsType"), QStringLiteral("PDD"));
            }
        // Sorted because the comparison is about the set of parcel ids. Each is the base "YTO_0"
        // with a parcel number counted from 1.
        packageIds.sort();
        EXPECT_EQ(packageIds, (QStringList{"YTO_0_1", "YTO_0_2", "YTO_0_3"}));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(results[i]->GetCode(k), 0);
            // Part 0 is the parent, so parcel k has its number one place further on: the third
            // parcel, k = 2, is parts[3].
            EXPECT_EQ(results[i]->GetWaybillCode(k), parts[k + 1]);
            EXPECT_FALSE(results[i]->GetData(k).ValueByName("encryptedData").isEmpty());
            numbers.insert(parts[k + 1]);
        }
        // The first standard template is the one applied with.
        EXPECT_EQ(results[i]->GetTemplateUrl(), QStringLiteral("https://file-link.pinduoduo.com/yto_one"));
    }
    // A set drops duplicates, so 60 entries mean that no two parcels share a number, within an
    // order or across orders.
    EXPECT_EQ(numbers.size(), 60);

    // Printed again: the same numbers, none newly issued.
    const TJson issuedBefore = Waybill(QStringLiteral("issued"));
    // The numbers are copied out as text first, because the second apply works on the same order
    // objects.
    QStringList before;
    for (const IOrderItemPtr &order : orders)
        before << order->GetLogisticsNo();
    Apply(orders);
    QStringList after;
    for (const IOrderItemPtr &order : orders)
        after << order->GetLogisticsNo();
    EXPECT_EQ(after, before);
    EXPECT_EQ(Waybill(QStringLiteral("issued")).Count(), issuedBefore.Count());
}

// Which of the two orders meets the refusal is left open. The test looks at each result's code and
// asks only that exactly one was refused.
TEST_F(PddWaybillShopServiceTest, ARefusedApplyLeavesItsReasonAndTheNumberTheOrderHad)
{
    const auto kept = Order(1);
    kept->SetLogisticsNo(QStringLiteral("YT7700000000999"));
    const auto other = Order(2);
    // The marketplace refuses the first call only; the other order's job goes on and gets its number.
    TJson refusal = TJson::Object();
    refusal.Add("error_code", 50010);
    refusal.Add("error_msg", QStringLiteral("业务错误"));
    refusal.Add("sub_msg", QStringLiteral("网点余额不足"));
    refusal.Add("times", 1);
    sim.WithState([&](TSimState &state) { state.data.ForcePath(QStringLiteral("pinduoduo.errors")).Set(QStringLiteral("pdd.waybill.get"), refusal); });
    const TOrderItems orders{kept, other};
    // Taken before the apply: the first entry is YT7700000000999, the second is empty because that
    // order was given no number.
    const QStringList had{kept->GetLogisticsNo(), other->GetLogisticsNo()};
    const auto results = Apply(orders);
    int refused = 0;
    for (size_t i = 0; i < 2; ++i) {
        // A refused order still has one result entry, carrying the error code and message instead
        // of print data.
        ASSERT_EQ(results[i]->GetCount(), 1);
        if (results[i]->GetCode(0) != 0) {
            ++refused;
            EXPECT_TRUE(results[i]->GetErrorMsg(0).contains(QStringLiteral("网点余额不足"))) << results[i]->GetErrorMsg(0).toStdString();
            // The refused order still holds the number it had (an issued one can still be cancelled).
            EXPECT_EQ(orders[i]->GetLogisticsNo(), had[int(i)]);
        } else {
            EXPECT_TRUE(orders[i]->GetLogisticsNo().startsWith(QStringLiteral("YT77")));
            // The prefix alone would not show a new number for the first order, since its old one
            // also starts with YT77.
            EXPECT_NE(orders[i]->GetLogisticsNo(), had[int(i)]);
        }
    }
    EXPECT_EQ(refused, 1);
}

// Only the address changes between the two applies. The second must succeed with the same number,
// and the simulator must count one update on it.
TEST_F(PddWaybillShopServiceTest, AChangedReceiverUpdatesTheIssuedNumber)
{
    const auto order = Order(5);
    Apply({order});
    const QString issued = order->GetLogisticsNo();
    ASSERT_FALSE(issued.isEmpty());
    order->SetAddress(QStringLiteral("张江路 9 号"));
    const auto results = Apply({order});
    EXPECT_EQ(order->GetLogisticsNo(), issued);
    ASSERT_EQ(results[0]->GetCount(), 1);
    EXPECT_EQ(results[0]->GetCode(0), 0);
    EXPECT_EQ(results[0]->GetWaybillCode(0), issued);
    EXPECT_EQ(Waybill(QStringLiteral("issued.") + issued).IntByName("updates"), 1);
}

// Without the timestamp setting an object id is "PDD" and the serial. With it, SF ids gain the
// print time in front, while the YTO object id stays as it was.
TEST_F(PddWaybillShopServiceTest, ObjectAndParcelIdsFollowTheCourierAndTheTimestampSetting)
{
    const auto order = Order(3);
    // A fixed print time on the order makes the timestamped ids predictable.
    order->GetTags().SetValue(QStringLiteral("CurrentPrintTime"), QStringLiteral("2026-12-28 10:00:00"));
    const QString time = QString::number(TDateTime::Parse(QStringLiteral("2026-12-28 10:00:00")).ToQDateTime().toSecsSinceEpoch());
    EXPECT_EQ(service->ObjectIdOf(order, "YTO"), "PDD" + order->GetSerialNo());
    EXPECT_EQ(service->PackageIdBase(order, "YTO"), QStringLiteral("YTO_0"));
    EXPECT_EQ(service->PackageIdBase(order, "SF"), QStringLiteral("SF_0"));
    service->SetUseTimestampPackageId(true);
    // Ids keep their last 32 characters. Here 10 digits of time, "PDD" and a serial of 13 make 26,
    // so nothing is cut yet.
    EXPECT_EQ(service->ObjectIdOf(order, "SF"), (time + "PDD" + order->GetSerialNo()).right(32));
    EXPECT_EQ(service->PackageIdBase(order, "SF"), time + QStringLiteral("_SF_0"));
    EXPECT_EQ(service->ObjectIdOf(order, "YTO"), "PDD" + order->GetSerialNo());
    // Forty characters exceed the limit of 32, so the id is the serial's tail alone and nothing
    // put in front of it survives.
    const auto longer = std::make_shared<TPinDuoDuoOrderItem>(shop, QString(40, u'7'));
    longer->SetSource(TOrderSource::osTaobao);
    EXPECT_EQ(service->ObjectIdOf(longer, "YTO"), QString(32, u'7'));
    longer->SetSource(TOrderSource::osDouyin);
    EXPECT_EQ(TPinDuoDuoWaybillShopService::ChannelCode(longer), QStringLiteral("OT"));
    // An order as the grid downloaded it names its marketplace through its shop.
    longer->SetSource(TOrderSource::osDownloadAdd);
    EXPECT_EQ(TPinDuoDuoWaybillShopService::ChannelCode(longer), QStringLiteral("PDD"));
}

// Only the bare names of Shanghai and Beijing are extended here. A name that already has its
// suffix, another region's bare name and an empty text pass through unchanged.
TEST(PddWaybillProvince, TheMunicipalitiesGetTheirSuffix)
{
    const std::pair<const char *, const char *> cases[] = {{"上海", "上海市"}, {"北京", "北京市"}, {"广东省", "广东省"},
                                                           {"内蒙古自治区", "内蒙古自治区"}, {"深圳市", "深圳市"},
                                                           {"内蒙古", "内蒙古"}, {"", ""}};
    for (const auto &[given, sent] : cases)
        EXPECT_EQ(TPinDuoDuoWaybillShopService::NormalizeProvince(QString::fromUtf8(given)), QString::fromUtf8(sent)) << given;
}

// The cache key is the code exactly as passed, although the request carries it in upper case.
// Asking for "yto", "yto" and "YTO" therefore costs two requests, not one or three.
TEST_F(PddWaybillShopServiceTest, TemplatesAreCachedUnderTheCodeAsAsked)
{
    const IWaybillTemplatesPtr lower = service->GetTemplates(QStringLiteral("yto"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->GetCount(), 2);
    EXPECT_EQ(Sent("PddCloudprintStdtemplatesGet").ValueByName("wpCode"), QStringLiteral("YTO"));
    service->GetTemplates(QStringLiteral("yto"));
    EXPECT_EQ(sim.RequestsFor("PddCloudprintStdtemplatesGet").size(), 1);
    service->GetTemplates(QStringLiteral("YTO"));
    EXPECT_EQ(sim.RequestsFor("PddCloudprintStdtemplatesGet").size(), 2);
    // The template address is compared without regard to case.
    EXPECT_TRUE(service->FindTemplate(QStringLiteral("YTO"), QStringLiteral("HTTPS://FILE-LINK.PINDUODUO.COM/YTO_ONE")));
    // An unknown courier gives a null pointer, not an empty list, so callers must test it first.
    EXPECT_EQ(service->GetTemplates(QStringLiteral("NONE")), nullptr);
}

TEST_F(PddWaybillShopServiceTest, SubscriptionsAndCancellation)
{
    const IWaybillSubscribesPtr subscribes = service->GetSubscribes(QStringLiteral("YTO"));
    ASSERT_TRUE(subscribes);
    EXPECT_EQ(subscribes->GetNodeType(), TLogisticsNodeType::lntJoin);
    ASSERT_EQ(subscribes->GetCount(), 1);
    const IWaybillSubscribeItemPtr branch = subscribes->GetSubscribeItems(0);
    EXPECT_EQ(branch->GetRemain(), 100000);
    ASSERT_EQ(branch->GetSplitAddress().size(), 1u);
    EXPECT_EQ(branch->GetSplitAddress()[0].County(), QStringLiteral("余杭区"));
    ASSERT_EQ(branch->GetServices().size(), 1u);
    const TLogisticsServiceAttrs attrs = branch->GetServices()[0]->GetAttrs();
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0]->GetValueType(), TLogisticsAttrValueType::latNumeric);
    EXPECT_TRUE(attrs[0]->GetRequired());
    EXPECT_EQ(service->GetSubscribes(QStringLiteral("NONE")), nullptr);

    // An order of one parcel holds the bare number without a parent in front, so its whole text
    // can be passed to the cancellation.
    const auto order = Order(8);
    Apply({order});
    EXPECT_TRUE(service->CancelWaybill(QStringLiteral("YTO"), order->GetLogisticsNo()));
    // A repeated cancellation is answered with false and does not raise.
    EXPECT_FALSE(service->CancelWaybill(QStringLiteral("YTO"), order->GetLogisticsNo())) << "already cancelled";
}

} // namespace
