// A Douyin shop's waybill service against vendor-sim: each order applied for on its own with the channel
// rules (this shop's order, another Douyin shop's, another marketplace's, a locally made one), one package
// id per package from the print time's stamp (one for a cluster template, with its sub-waybill numbers),
// each item's print data asked by its own number, the range test's refusal as a -20 item, the
// marketplace's refusals as the order's reason, the templates kept per courier, the netsites and the
// cancellation; the shop keeps one service.
#include "adapters/douyin/douyin_order.h"
#include "adapters/douyin/douyin_waybill_shop_service.h"
#include "douyin_sim_shop.h"
#include "platform/areas/contact_data.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "print_sim/douyin_print_data.h"
#include "support/plain_platform.h"
#include "vendor_sim/douyin_waybill_methods.h"

#include <QSet>

namespace {

// Builds orders, applies for their waybills through the shop's own service and then compares three
// things: the returned print data, the number written back to the order, and what the sim
// recorded. The base fixture supplies the shop and the sim, so its SetUp must run first and its
// TearDown last.
class DouyinWaybillShopServiceTest : public DouyinShopSimTest {
protected:
    void SetUp() override
    {
        DouyinShopSimTest::SetUp();
        service = std::dynamic_pointer_cast<TDouyinShopWaybillService>(shop->GetWaybillService());
        ASSERT_TRUE(service);
    }
    void TearDown() override
    {
        service.reset();
        DouyinShopSimTest::TearDown();
    }

    // The order type selects the source: a Douyin order item is marked osDouyin, anything else
    // osPinduoduo. A test that needs another source sets it afterwards, as the typed-in order
    // does.
    template <class TOrder = TDouyinOrderItem>
    std::shared_ptr<TOrder> Order(int index, const IShopItemPtr &from, int packages = 1, int goods = 1)
    {
        // Index 1 gives the serial "6920000000011,2_A". Only the part before the comma is sent as
        // the order id, so the tests compare with 6920000000011.
        auto order = std::make_shared<TOrder>(from, QStringLiteral("69200000000%1,2_A").arg(10 + index));
        order->SetSource(std::is_same_v<TOrder, TDouyinOrderItem> ? TOrderSource::osDouyin : TOrderSource::osPinduoduo);
        // Index 1 becomes group 41. The group opens the package id and its last digit equals the
        // order id's last digit, which is how the tests match an apply to its order.
        order->SetGroupNo(QString::number(40 + index));
        order->SetReceiverName(QStringLiteral("李四%1").arg(index));
        order->SetReceiverMobile(QStringLiteral("1380000%1").arg(1000 + index));
        order->SetProvince(QStringLiteral("上海市"));
        order->SetCity(QStringLiteral("上海市"));
        order->SetCounty(QStringLiteral("浦东新区"));
        order->SetAddress(QStringLiteral("世纪大道 %1 号").arg(index));
        order->SetPackageCount(packages);
        // Package stamps are derived from this tag. A fixed time makes the ids predictable, and
        // applying twice for one order yields the same stamp.
        order->GetTags().SetValue(QStringLiteral("CurrentPrintTime"), QStringLiteral("2026-12-28 10:00:00"));
        for (int g = 0; g < goods; ++g) {
            const auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(order->GetGoodsList()->Add());
            line->SetName(QStringLiteral("商品%1").arg(g));
            line->SetQuantity(2);
        }
        TContactData &sender = order->GetSender();
        sender.SetName(QStringLiteral("王店长"));
        sender.SetMobile(QStringLiteral("13900001111"));
        sender.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"), QStringLiteral("仓前街道"), QString(),
                          QStringLiteral("文一西路 998 号"));
        return order;
    }
    std::vector<IWaybillPrintDataPtr> Apply(const TOrderItems &orders, const QString &code = QStringLiteral("YTO"))
    {
        return service->ApplyWaybills(orders, code, nullptr, QString());
    }
    // Reads what the sim keeps for this shop: its records of applies, range tests and
    // cancellations.
    TJson Waybill(const QString &member) { return SimDouyinShopState(sim, QStringLiteral("waybill.") + member); }
    // Every item of the data printable with the print data issued for its own number.
    static void ExpectOwnPrintData(const IWaybillPrintDataPtr &data)
    {
        // Data without items would pass this loop untouched, so callers assert the count first.
        for (int i = 0; i < data->GetCount(); ++i) {
            EXPECT_EQ(data->GetCode(i), 0) << data->GetErrorMsg(i).toStdString();
            const TJson &platform = data->GetData(i)[QStringLiteral("platformData")];
            // The number is read back out of the print data itself, which exposes data swapped
            // between two items even when each one is validly signed.
            EXPECT_EQ(SimDouyinPrintData::WaybillOf(platform.ValueByName(QStringLiteral("printData"))), data->GetWaybillCode(i));
            EXPECT_EQ(platform.ValueByName(QStringLiteral("sign")),
                      SimDouyinPrintData::Sign(platform.ValueByName(QStringLiteral("printData")), platform.ValueByName(QStringLiteral("params"))));
        }
    }

    std::shared_ptr<TDouyinShopWaybillService> service;
};

TEST_F(DouyinWaybillShopServiceTest, OrdersOfEveryChannelGetNumbersAndTheirOwnPrintData)
{
    EXPECT_EQ(shop->GetWaybillService(), service) << "the shop keeps one service";
    // This shop's order, another Douyin shop's, a Pinduoduo order and one the seller typed in.
    const auto otherShop = TDouyinService::Instance()->GetShopService()->Add();
    // This account name is what the apply must carry as userId, because the order belongs to a
    // Douyin shop other than the one applying.
    otherShop->SetPlatformAccount(QStringLiteral("另一家抖音小店"));
    const auto pdd = std::make_shared<TPlainPlatform>(QStringLiteral("Pdd"));
    const IShopItemPtr pddShop = pdd->GetShopService()->Add();
    // It belongs to the Pinduoduo shop like order 3, but its source is set to osUserAdd. The
    // expected channel is then 54 instead of 27, so the source decides before the shop's platform
    // does.
    const auto typedIn = Order<TPlainOrder>(4, pddShop);
    typedIn->SetSource(TOrderSource::osUserAdd);
    const TOrderItems orders{Order(1, shop), Order(2, otherShop), Order<TPlainOrder>(3, pddShop), typedIn};
    const auto results = Apply(orders);
    ASSERT_EQ(results.size(), 4u);
    const TJson applies = Waybill(QStringLiteral("applies"));
    ASSERT_EQ(applies.Count(), 4);
    // The applies are looked up by group because their order of arrival need not match the order
    // of the list. The group is the text before the underscore in packId.
    QHash<QString, TJson> byGroup;
    for (int i = 0; i < applies.Count(); ++i)
        byGroup.insert(applies[i].ValueByName("packId").section(u'_', 0, 0), applies[i]);
    // Both Douyin orders expect an empty channel and differ only in userId; the two others have a
    // channel and no userId.
    const struct {
        const char *group, *channel, *userId;
    } expected[] = {{"41", "", ""}, {"42", "", "另一家抖音小店"}, {"43", "27", ""}, {"44", "54", ""}};
    for (const auto &e : expected) {
        const TJson apply = byGroup.value(QString::fromLatin1(e.group));
        EXPECT_EQ(apply.ValueByName("orderChannel"), QString::fromUtf8(e.channel)) << e.group;
        EXPECT_EQ(apply.ValueByName("userId"), QString::fromUtf8(e.userId)) << e.group;
        EXPECT_EQ(apply.ValueByName("logisticsCode"), QStringLiteral("yuantong"));
        EXPECT_EQ(apply.ValueByName("orderId"), QStringLiteral("692000000001%1").arg(QString::fromLatin1(e.group).right(1)));
    }
    // The stamp counts milliseconds from 2021-01-01 (UTC+8) to the print time; its last digits fit.
    const qint64 stamp = TDouyinShopWaybillService::PackageStamp(orders[0]);
    // A 13-character order id and "41_" leave 14 places under the 30-character limit shown in the
    // rules test at the end, while this stamp has 12 digits, so none are cut off.
    EXPECT_EQ(byGroup.value("41").ValueByName("packId"), TDouyinShopWaybillService::PackIdOf(QStringLiteral("6920000000011"), QStringLiteral("41"), stamp));
    for (size_t i = 0; i < orders.size(); ++i) {
        ASSERT_EQ(results[i]->GetCount(), 1);
        ExpectOwnPrintData(results[i]);
        // The number must also be written back to the order itself, not just returned in the print
        // data.
        EXPECT_EQ(orders[i]->GetLogisticsNo(), results[i]->GetWaybillCode(0));
        EXPECT_EQ(results[i]->GetTemplateUrl(),
                  QStringLiteral("https://sf3-ttcdn-tos.pstatp.com/obj/logistics-davinci/template/yuantong_76_130.xml"));
    }
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("DouyinLogisticsTemplateList")).size(), 1) << "read once, before the jobs";
}

TEST_F(DouyinWaybillShopServiceTest, PackagesGetTheirOwnIdsAndEverySubWaybillItsOwnPrintData)
{
    // Three packages on a standard template: three numbers, stamps s, s + 1, s + 2.
    const auto three = Order(1, shop, 3);
    const auto plain = Apply({three});
    ASSERT_EQ(plain[0]->GetCount(), 3);
    ExpectOwnPrintData(plain[0]);
    const qint64 stamp = TDouyinShopWaybillService::PackageStamp(three);
    QStringList packIds;
    const TJson applies = Waybill(QStringLiteral("applies"));
    for (int i = 0; i < applies.Count(); ++i)
        packIds << applies[i].ValueByName("packId");
    // Here the sequence matters too: the packages are applied for one after another, each with the
    // next stamp. Equal ids would make the packages indistinguishable.
    EXPECT_EQ(packIds, (QStringList{TDouyinShopWaybillService::PackIdOf("6920000000011", "41", stamp),
                                    TDouyinShopWaybillService::PackIdOf("6920000000011", "41", stamp + 1),
                                    TDouyinShopWaybillService::PackIdOf("6920000000011", "41", stamp + 2)}));
    EXPECT_EQ(three->GetLogisticsNo().split(u',').size(), 3);
    // Printed again: the same numbers.
    const QString before = three->GetLogisticsNo();
    // The print time tag has not changed, so the stamp is the same and reprinting must not give
    // the order new numbers.
    Apply({three});
    EXPECT_EQ(three->GetLogisticsNo(), before);

    // Every number with two sub-waybills: "A,A-1,A-2,B,B-1,B-2", four items, each with its own data.
    sim.WithState([](TSimState &state) { SimDouyinWaybill::ShopState(state, SimDouyinShopId).Set("subWaybills", 2); });
    const auto two = Order(2, shop, 2);
    const auto subs = Apply({two});
    // Two packages with two sub-waybills each make six numbers but four items, because the items
    // are the sub-waybills alone: A-1, A-2, B-1, B-2. Item 2 is therefore B-1, which stands at
    // index 4 of the order's list.
    ASSERT_EQ(subs[0]->GetCount(), 4);
    ExpectOwnPrintData(subs[0]);
    const QStringList numbers = two->GetLogisticsNo().split(u',');
    ASSERT_EQ(numbers.size(), 6);
    EXPECT_EQ(subs[0]->GetWaybillCode(2), numbers[4]);

    // A cluster template: one package info with the count, its parcels as sub-waybills.
    sim.WithState([](TSimState &state) { SimDouyinWaybill::ShopState(state, SimDouyinShopId).Set("subWaybills", 0); });
    const auto cluster = Order(3, shop, 3);
    // The data is prepared by hand instead of through Apply, so that the cluster template can be
    // named and the request inspected before FetchWaybill sends anything.
    auto data = TDouyinShopWaybillService::PrintDataOf(cluster);
    data->SetCompanyCode(QStringLiteral("YUANTONG"));
    data->SetTemplateCode(QStringLiteral("yuantongCluster"));
    const TJson request = service->CreateOrderRequest(*data);
    ASSERT_EQ(request["orderInfos"].Count(), 1);
    EXPECT_EQ(request["orderInfos"][0].IntByName("totalPackCount"), 3);
    service->FetchWaybill(*data);
    ASSERT_EQ(data->GetCount(), 3);
    ExpectOwnPrintData(data);
    // One main number plus three parcels gives four numbers on the order, while only the three
    // parcels are items to print.
    EXPECT_EQ(cluster->GetLogisticsNo().split(u',').size(), 4);
}

TEST_F(DouyinWaybillShopServiceTest, RefusalsBecomeTheOrdersReason)
{
    const auto far = Order(1, shop);
    // The three orders fail at different stages: this one at the range test, the nameless one at
    // the marketplace after passing that test, and kept at the gateway.
    far->SetProvince(QStringLiteral("西藏自治区"));
    const auto nameless = Order(2, shop);
    nameless->SetReceiverName(QString());
    const auto kept = Order(3, shop);
    kept->SetLogisticsNo(QStringLiteral("YT1"));
    const auto results = Apply({far, nameless});
    EXPECT_EQ(results[0]->GetCode(0), DouyinWaybillCode::OutOfRange);
    EXPECT_EQ(results[0]->GetErrorMsg(0), QStringLiteral("超区拦截：该地区暂不在快递公司配送范围内"));
    EXPECT_TRUE(far->GetLogisticsNo().isEmpty());
    const TJson ranges = Waybill(QStringLiteral("ranges"));
    // Only far and nameless have been applied for at this point; kept adds its own range test
    // later, so this count has to be taken here.
    ASSERT_EQ(ranges.Count(), 2);
    EXPECT_EQ(ranges[0].IntByName("type"), 2) << "YTO tests the receiver's address";
    EXPECT_EQ(results[1]->GetCode(0), 10002) << "the marketplace's own code";
    EXPECT_EQ(results[1]->GetErrorMsg(0), QStringLiteral("收件人姓名或手机号不能为空"));
    // The gateway refuses the apply: the number the order had stays, to be cancelled.
    RefuseSimDouyin(sim, QStringLiteral("DouyinLogisticsNewCreateOrder"), 7, QStringLiteral("服务繁忙"), 1);
    // A gateway refusal yields the general Failed code, unlike the nameless order, which keeps the
    // marketplace's own 10002. The reason is matched with contains because other text may surround
    // it.
    const auto refused = Apply({kept});
    EXPECT_EQ(refused[0]->GetCode(0), DouyinWaybillCode::Failed);
    EXPECT_TRUE(refused[0]->GetErrorMsg(0).contains(QStringLiteral("服务繁忙"))) << refused[0]->GetErrorMsg(0).toStdString();
    EXPECT_EQ(kept->GetLogisticsNo(), QStringLiteral("YT1"));
    // A courier Douyin does not list, and one that delivers everywhere (no test at all).
    const auto unknown = Apply({Order(4, shop)}, QStringLiteral("NOSUCH"));
    // An unlisted courier is reported with the same prefix as an address out of range, so the text
    // after the colon is what tells the two apart.
    EXPECT_EQ(unknown[0]->GetErrorMsg(0), QStringLiteral("超区拦截：暂不支持指定的快递打单"));
    // The count is taken just before the EMS check; an unchanged count afterwards shows that the
    // answer came without asking the marketplace.
    const qsizetype tested = Waybill(QStringLiteral("ranges")).Count();
    EXPECT_EQ(service->CheckRecvRange(Order(5, shop), QStringLiteral("EMS")).RangeResult, TOrderRangeCheckResult::rtrYes);
    EXPECT_EQ(Waybill(QStringLiteral("ranges")).Count(), tested);
}

TEST_F(DouyinWaybillShopServiceTest, TemplatesNetsitesAndCancellation)
{
    const IWaybillTemplatesPtr templates = service->GetTemplates(QStringLiteral("YTO"));
    ASSERT_EQ(templates->GetCount(), 1);
    EXPECT_EQ(templates->GetWaybillTemplates(0)->GetBillType(), TWaybillType::wtStandard);
    EXPECT_EQ(templates->GetWaybillTemplates(0)->GetCompanyCode(), QStringLiteral("YUANTONG"));
    // The URL is passed in upper case on purpose: the lookup must ignore case.
    EXPECT_TRUE(service->FindTemplate(QStringLiteral("YTO"), templates->GetWaybillTemplates(0)->GetUrl().toUpper()));
    // YTO and YUANTONG name the same courier, so the second code must find the list already read,
    // and the request count stays at one.
    service->GetTemplates(QStringLiteral("YUANTONG"));
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("DouyinLogisticsTemplateList")).size(), 1);

    const IWaybillSubscribesPtr sites = service->GetSubscribes(QStringLiteral("YTO"));
    ASSERT_TRUE(sites);
    EXPECT_EQ(sites->GetNodeType(), TLogisticsNodeType::lntDirect);
    ASSERT_EQ(sites->GetCount(), 1);
    const IWaybillSubscribeItemPtr site = sites->GetSubscribeItems(0);
    EXPECT_EQ(site->GetRemain(), 5000);
    ASSERT_EQ(site->GetSplitAddress().size(), 1u);
    EXPECT_EQ(site->GetSplitAddress()[0].Township(), QStringLiteral("仓前街道"));
    EXPECT_FALSE(service->GetSubscribes(QStringLiteral("STO"))) << "no netsite of that courier";

    const auto order = Order(1, shop, 1);
    Apply({order});
    const QString number = order->GetLogisticsNo();
    // One cancelled number is enough for true, even though X was never issued. Repeating the call
    // with the real number alone gives false because nothing is left to cancel.
    EXPECT_TRUE(service->CancelWaybill(QStringLiteral("YTO"), number + QStringLiteral(",X")));
    EXPECT_FALSE(service->CancelWaybill(QStringLiteral("YTO"), number)) << "cancelled once";
    EXPECT_EQ(Waybill(QStringLiteral("cancels"))[0].ValueByName("logisticsCode"), QStringLiteral("yuantong"));
}

TEST(DouyinWaybillRules, ServicesPackIdsAndOrderIds)
{
    TJson into = TJson::Object();
    // productType becomes a plain member of the request, while X goes into serviceList. Its value
    // is wrapped as JSON text and the number 100 turns into the string "100".
    TDouyinShopWaybillService::AddServiceOptions(QStringLiteral(R"({"productType":{"value":1},"X":{"value":100}})"), into, false);
    EXPECT_EQ(into.ValueByName("productType"), QStringLiteral("1"));
    ASSERT_EQ(into["serviceList"].Count(), 1);
    EXPECT_EQ(into["serviceList"][0].ValueByName("serviceCode"), QStringLiteral("X"));
    EXPECT_EQ(into["serviceList"][0].ValueByName("serviceValue"), QStringLiteral(R"({"value":"100"})"));
    EXPECT_EQ(TDouyinShopWaybillService::OrderIdOf(QStringLiteral("123,456_7")), QStringLiteral("123"));
    // A 20-character order id and group 12 leave 7 digits of the stamp.
    EXPECT_EQ(TDouyinShopWaybillService::PackIdOf(QString(20, u'9'), QStringLiteral("12"), 123456789012LL), QStringLiteral("12_6789012"));
    // The order id and the package id share 30 characters: 20 + 3 for "12_" leaves 7 stamp digits,
    // taken from the end. Here 29 + 3 is already 32, so no digit fits and the prefix stands alone.
    EXPECT_EQ(TDouyinShopWaybillService::PackIdOf(QString(29, u'9'), QStringLiteral("12"), 5), QStringLiteral("12_"));
    EXPECT_EQ(TDouyinShopWaybillService::OrderChannel(QStringLiteral("Top")), QStringLiteral("3"));
    // "Yop" gets 54, the same channel as an order the seller typed in.
    EXPECT_EQ(TDouyinShopWaybillService::OrderChannel(QStringLiteral("Yop")), QStringLiteral("54"));
}

} // namespace
