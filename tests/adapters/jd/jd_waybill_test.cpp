// JD waybills against vendor-sim over real sockets: JD Express numbers with the range check, the pre-sort
// result and the print data (the reuse of the last print, the cancel of a stale number, the route-time
// retry, the pull retries), the partner couriers' branches and numbers, JD's standard templates, the
// print program's messages through print-sim, and the JSON custom-area page read back as written.
#include "adapters/jd/jd_logistics_service.h"
#include "adapters/jd/jd_ship_address.h"
#include "adapters/jd/jd_waybill_service.h"
#include "adapters/jd/jd_waybill_template.h"
#include "jd_sim_shop.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/item_ext_attr.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/print_sim.h"
#include "runtime/clock.h"
#include "support/plain_platform.h"
#include "vendor_sim/jd_waybill_methods.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace {

// The tests take waybill numbers from a simulated JD, look at the print data left on the order,
// and pass such data to a simulated print program. JdWaybillTest sets up a signed shop with a
// seller and builds orders; JdPrintTest adds the print program, local settings and a printer list.
// Tests steer JD's answers through the simulator's jd.waybills state and read back its record of
// issued numbers. The state must be set before the call it should affect, and process-wide hooks
// such as the clock are taken out again in TearDown. The last test needs no simulator and checks a
// template page in memory and on disk.
class JdWaybillTest : public JdShopSimTest {
protected:
    void SetUp() override
    {
        JdShopSimTest::SetUp();
        // JD Express gives no number to a shop without this code, as a later test shows by
        // clearing it.
        shop->SetCustomerCode(QString::fromLatin1(SimJdWaybill::CustomerCode));
        shop->SetName(QString::fromUtf8(SimJd::ShopName));
        // These parts come back joined as the sender's address in the print messages.
        TContactData &seller = shop->GetSeller();
        seller.SetName(QStringLiteral("京店长"));
        seller.SetMobile(QStringLiteral("13800138000"));
        seller.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路 2 号"));
        couriers = TJDPlatformService::Instance()->GetLogisticsService();
        // Requests made during setup are dropped, so the counts in the tests start at zero.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The installed clock is a member of this fixture. Left installed, the global pointer
        // would outlive it.
        TClock::Install(nullptr);
        JdShopSimTest::TearDown();
    }

    // An order of the shop to the receiver in 杭州市余杭区, one parcel of 1500 g.
    IOrderItemPtr Order(const QString &serial, const QString &address = QStringLiteral("城区文一西路 9 号"))
    {
        auto order = std::make_shared<TPlainOrder>(shop, serial);
        // The default address begins with 城区, which lets the tests see that this prefix is removed
        // before sending.
        order->ReplaceReceiver(QStringLiteral("张三"), QStringLiteral("13900001111"), QString(), QStringLiteral("浙江省"),
                               QStringLiteral("杭州市"), QStringLiteral("余杭区"), QString(), address, QString());
        order->SetPackageCount(1);
        // The weight is in grams; one of the two JD calls converts it to kilograms.
        order->SetWeight(1500);
        order->GetTags().SetValue(QStringLiteral("top_trade_from"), QStringLiteral("Download"));
        order->GetTags().SetValue(QStringLiteral("top_plain_recv_mobile"), QStringLiteral("13900001111"));
        return order;
    }
    // The print data belong to the order, so a test can read them after Recv without keeping a
    // result.
    std::shared_ptr<TBaseWaybillPrintData> Data(const IOrderItemPtr &order) { return TJdBaseLogisticsCompany::PrintDataOf(order); }
    std::shared_ptr<TJdLogisticsCompany> Express()
    {
        // The cast gives null if the courier has another class. The tests use the result directly,
        // so the code passed must fit the type.
        return std::dynamic_pointer_cast<TJdLogisticsCompany>(couriers->ByCode(QStringLiteral("JD")));
    }
    std::shared_ptr<TJdAlphaLogisticsCompany> Alpha(const char *code)
    {
        return std::dynamic_pointer_cast<TJdAlphaLogisticsCompany>(couriers->ByCode(QString::fromLatin1(code)));
    }
    // Sets one switch or counter of the simulated waybill service, such as pullMisses. It affects
    // the calls made after it.
    void SetWaybills(const char *member, const TJson &value)
    {
        sim.WithState([&](TSimState &state) { state.data.ForcePath(QStringLiteral("jd.waybills")).Set(QString::fromLatin1(member), value); });
    }
    // Reads the simulator's record of one waybill number, whose sent and cancelled flags show what
    // JD was told about it.
    TJson Issued(const QString &code)
    {
        TJson issued;
        sim.WithState([&](TSimState &state) { issued = state.data.ForcePath(QStringLiteral("jd.waybills.issued"))[code]; });
        return issued;
    }
    // The codes of the order's print items, in order.
    static QList<qint64> Codes(IWaybillPrintData &data)
    {
        // In these tests 0 marks an item that can print, while -16 and -17 mark failures, so one
        // list shows both the number of items and their outcome.
        QList<qint64> codes;
        for (int i = 0; i < data.GetCount(); ++i)
            codes << data.GetCode(i);
        return codes;
    }

    ILogisticsServicePtr couriers;
    // Not installed by SetUp. Tests that run into retry waits install it, so that the waits cost
    // no real time.
    TManualClock clock;
};

TEST_F(JdWaybillTest, TheRangeCheckAnswersYesManualOrNoFromJdsCode)
{
    // Addresses on 人工路 now get the manual answer. The other two cases need no setting.
    SetWaybills("manual", TJson::Parse(QByteArray(R"(["人工路"])")));
    const struct {
        const char *address;
        TOrderRangeCheckResult result;
    } cases[] = {{"文一西路 9 号", TOrderRangeCheckResult::rtrYes},
                 {"人工路 1 号", TOrderRangeCheckResult::rtrManual},
                 {"墨脱县 1 号", TOrderRangeCheckResult::rtrNo}};
    for (const auto &c : cases) {
        const TOrderRecvTestResult result = Express()->CanRecv(Order(QStringLiteral("R1"), QString::fromUtf8(c.address)));
        EXPECT_EQ(result.RangeResult, c.result) << c.address;
        // Help text is empty exactly when the answer is yes, so both manual and no must come with
        // an explanation.
        EXPECT_EQ(result.Help.isEmpty(), c.result == TOrderRangeCheckResult::rtrYes) << c.address;
    }
    // The seller's default JD ship address gives the sender's area ids.
    const TJson sent = Sent("JingdongEtmsRangeCheck");
    EXPECT_EQ(sent.ValueByName("senderProvinceId"), "15");
    EXPECT_EQ(sent.ValueByName("senderTownId"), "59185");
    EXPECT_EQ(sent.ValueByName("customerCode"), QString::fromLatin1(SimJdWaybill::CustomerCode));
    EXPECT_EQ(sent.ValueByName("salePlat"), "0010001");
}

TEST_F(JdWaybillTest, ANewNumberComesWithItsPreSortResultAndPrintDataAndIsRegisteredWithJdsExpressSystem)
{
    const IOrderItemPtr order = Order(QStringLiteral("J1"));
    EXPECT_TRUE(Express()->Recv(order));
    const QString code = order->GetLogisticsNo();
    EXPECT_TRUE(code.startsWith(QLatin1String("JDVA"))) << code.toStdString();
    const TJson sent = Sent("JingdongLdopWaybillReceive");
    // The order id sent is the serial number with a suffix, J1 becoming J1-1.
    EXPECT_EQ(sent.ValueByName("orderId"), "J1-1");
    EXPECT_EQ(sent.ValueByName("receiveAddress"), "文一西路 9 号");  // without the leading 城区
    // 1500 g are sent as 1500 / 1000 = 1.5 here, unlike in the registration call checked at the
    // end.
    EXPECT_DOUBLE_EQ(sent["weight"].AsFloat(), 1.5);
    EXPECT_FALSE(sent.Contains("aging"));  // any delivery day
    const auto data = Data(order);
    // One parcel gives one item. The fatal check protects the reads at index 0 below.
    ASSERT_EQ(Codes(*data), QList<qint64>{0});
    EXPECT_EQ(data->GetWaybillCode(0), code);
    EXPECT_EQ(data->GetData(0).ValueByName("printData"), SimJdWaybill::PrintDataOf(code));
    // Recv leaves the pre-sort result on the order as an extension, found by its interface id. The
    // cast gives null if it is absent, hence the fatal check before its use.
    const auto preSort = std::dynamic_pointer_cast<IJdPreSort>(order->GetExts()->ById(IJdPreSort::Iid()));
    ASSERT_TRUE(preSort);
    EXPECT_EQ(preSort->GetSite()->GetDisplayName(), "杭州西湖营业部");
    EXPECT_EQ(preSort->GetProductName(), "特惠送");
    EXPECT_TRUE(preSort->GetHideContactNumbers());
    // The self-printed waybill is registered with the weight as it is.
    EXPECT_TRUE(Issued(code).BoolByName("sent"));
    EXPECT_DOUBLE_EQ(Sent("JingdongEtmsWaybillSend")["weight"].AsFloat(), 1500);
}

TEST_F(JdWaybillTest, TheLastPrintIsReusedOnlyWhileItsPrintDataCanStillBePulled)
{
    const IOrderItemPtr order = Order(QStringLiteral("J2"));
    ASSERT_TRUE(Express()->Recv(order));
    const QString first = order->GetLogisticsNo();

    // Nothing changed since: the same number prints again, no new one is asked for.
    sim.ClearRequests();
    // False means that no new number was taken. It is not a failure here, as the number and its
    // print data are still good.
    EXPECT_FALSE(Express()->Recv(order));
    EXPECT_EQ(order->GetLogisticsNo(), first);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongLdopWaybillReceive")), 0);
    EXPECT_EQ(Codes(*Data(order)), QList<qint64>{0});

    // The print data no longer come: the number is cancelled and a new one taken, so the order prints.
    TClock::Install(&clock);
    // The one miss is used up by the pull for the old number. That single miss is enough to give
    // the number up, and the pull for the new number then succeeds, leaving just code 0.
    SetWaybills("pullMisses", 1);
    EXPECT_TRUE(Express()->Recv(order));
    EXPECT_NE(order->GetLogisticsNo(), first);
    EXPECT_TRUE(Issued(first).BoolByName("cancelled"));
    EXPECT_EQ(Codes(*Data(order)), QList<qint64>{0});

    // The receiver changed after the last print: a new number without trying the old one.
    order->GetAttrs().Add(std::make_shared<TItemExtAttr>(23, QStringLiteral("收件变更"), QStringLiteral("top_trade"), QString()), QString(), QStringLiteral("2099-01-01 00:00:00"));
    // Read before Recv, which puts the new number in its place. The change is dated 2099, so it
    // counts as later than the last print.
    const QString second = order->GetLogisticsNo();
    sim.ClearRequests();
    EXPECT_TRUE(Express()->Recv(order));
    // The one pull belongs to the new number; trying the old one first would have made it two.
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongPrintingPrintDataPullData")), 1);
    EXPECT_TRUE(Issued(second).BoolByName("cancelled"));
}

TEST_F(JdWaybillTest, AStaleNumberAlreadyCancelledAtJdCountsCancelled)
{
    const IOrderItemPtr order = Order(QStringLiteral("J3"));
    ASSERT_TRUE(Express()->Recv(order));
    // The first call really cancels. The second is refused by JD, but the number is in the wanted
    // state already, so it also returns true.
    EXPECT_TRUE(Express()->Cancel(shop, order));
    EXPECT_TRUE(Express()->Cancel(shop, order));  // "已取消订单不能再次取消"
    EXPECT_EQ(Sent("JingdongLdopDeliveryProviderCancelWayBill").ValueByName("operatorName"), "velmora");
}

TEST_F(JdWaybillTest, ARouteTimeRefusalIsAskedOnceMoreWithTheAreaInFrontOfTheAddress)
{
    // With this switch the simulator refuses the first request over the route time, so a second
    // one has to follow.
    SetWaybills("routeCheck", true);
    const IOrderItemPtr order = Order(QStringLiteral("J4"));
    EXPECT_TRUE(Express()->Recv(order));
    const QList<TSimRequest> calls = sim.RequestsFor(QStringLiteral("JingdongLdopWaybillReceive"));
    ASSERT_EQ(calls.size(), 2);
    // The leading 城区 is removed first and then province, city and district are put in front, so
    // 城区文一西路 9 号 becomes the full address without 城区.
    EXPECT_EQ(calls[1].Param("receiveAddress"), "浙江省杭州市余杭区文一西路 9 号");
    EXPECT_EQ(Codes(*Data(order)), QList<qint64>{0});
}

TEST_F(JdWaybillTest, PullsAreRetriedAndOnlyTheWaybillsOfTheGoodPullStayInThePrintData)
{
    TClock::Install(&clock);
    // misses and empty say how many pulls fail in each way, codes what must remain in the print
    // data, and pulls how many requests are made in all.
    struct TCase {
        const char *name;
        int misses, empty;
        QList<qint64> codes;
        int pulls;
    };
    // Three pulls are the limit. A good pull clears the failures before it, so one miss ends as
    // {0}. Three misses leave one -17 item each, while three empty answers leave a single -16.
    const TCase cases[] = {
        {"one miss, then the data", 1, 0, {0}, 2},
        {"two empty answers, then the data", 0, 2, {0}, 3},
        {"three misses", 3, 0, {-17, -17, -17}, 3},
        {"three empty answers", 0, 3, {-16}, 3},
    };
    int n = 0;
    for (const TCase &c : cases) {
        // Both counters are set in each round, so nothing left from the case before can change the
        // next one.
        SetWaybills("pullMisses", c.misses);
        SetWaybills("pullEmpty", c.empty);
        sim.ClearRequests();
        // A new serial number, P1 to P4, gives each case an order without an earlier print to
        // reuse.
        const IOrderItemPtr order = Order(QStringLiteral("P%1").arg(++n));
        // Recv reports the number, not the print data: it returns true and the number stays on the
        // order even when all three pulls fail.
        EXPECT_TRUE(Express()->Recv(order)) << c.name;
        EXPECT_FALSE(order->GetLogisticsNo().isEmpty()) << c.name;
        EXPECT_EQ(Codes(*Data(order)), c.codes) << c.name;
        EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongPrintingPrintDataPullData")), c.pulls) << c.name;
    }
}

TEST_F(JdWaybillTest, AnOrderOfAnotherMarketplaceCannotTakeAJdNumber)
{
    // The order has no shop, so it cannot belong to JD and Recv throws before any number is taken.
    auto order = std::make_shared<TPlainOrder>(nullptr, QStringLiteral("X1"));
    try {
        Express()->Recv(order);
        FAIL() << "no error";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), "请使用京东签约店铺打单。");
    }
    // A missing customer code is reported differently from a foreign order: Recv returns false and
    // the reason goes into the print data as a -16 item.
    shop->SetCustomerCode(QString());
    const IOrderItemPtr order2 = Order(QStringLiteral("X2"));
    EXPECT_FALSE(Express()->Recv(order2));
    ASSERT_EQ(Codes(*Data(order2)), QList<qint64>{-16});
    EXPECT_TRUE(Data(order2)->GetErrorMsg(0).contains(QStringLiteral("未设置京东快递签约编号")));
}

TEST_F(JdWaybillTest, JdExpressSubscriptionsAreTheShipAddressesWithTheBuiltInServices)
{
    const IWaybillSubscribesPtr subscribes = shop->GetWaybillService()->GetSubscribes(QStringLiteral("JD"));
    ASSERT_TRUE(subscribes);
    // The fatal check comes first because the second ship address is read by index below.
    ASSERT_EQ(subscribes->GetCount(), 2);
    EXPECT_EQ(subscribes->GetNodeType(), TLogisticsNodeType::lntDirect);
    const IWaybillSubscribeItemPtr item = subscribes->GetSubscribeItems(1);
    EXPECT_EQ(item->GetIdent(), "3102");
    // JD Express gives -1 here, where the partner branch in the next test gives its balance of
    // 500.
    EXPECT_EQ(item->GetRemain(), -1);
    ASSERT_EQ(item->GetServices().size(), 7u);
    EXPECT_EQ(item->GetServices()[1]->GetIdent(), "TIME_PROMISE");
    EXPECT_EQ(item->GetServices()[1]->GetAttrs()[0]->GetValues()->size(), 11);
}

TEST_F(JdWaybillTest, PartnerBranchesListTheirBalanceAddressAndForSfTheTwoServices)
{
    const IWaybillSubscribesPtr yto = Alpha("YTO")->GetSubscribes(shop, QString());
    ASSERT_TRUE(yto);
    // The checks below read the branch at index 0, so the count has to hold first.
    ASSERT_EQ(yto->GetCount(), 1);
    EXPECT_EQ(yto->GetNodeType(), TLogisticsNodeType::lntJoin);
    EXPECT_EQ(yto->GetSubscribeItems(0)->GetRemain(), 500);
    EXPECT_EQ(yto->GetSubscribeItems(0)->GetSplitAddress().front().Detail(), "文三路 2 号");
    EXPECT_TRUE(yto->GetSubscribeItems(0)->GetServices().empty());
    const IWaybillSubscribesPtr sf = Alpha("SF")->GetSubscribes(shop, QString());
    ASSERT_TRUE(sf);
    EXPECT_EQ(sf->GetNodeType(), TLogisticsNodeType::lntDirect);
    EXPECT_EQ(sf->GetSubscribeItems(0)->GetIdent(), "5710001234");  // no branch code: the settlement code
    ASSERT_EQ(sf->GetSubscribeItems(0)->GetServices().size(), 2u);
    EXPECT_EQ(sf->GetSubscribeItems(0)->GetServices()[1]->GetAttrs()[0]->GetValues()->size(), 46);
    // The result is an empty pointer and not a list of zero branches, so callers must test it
    // before use.
    EXPECT_FALSE(Alpha("ZTO")->GetSubscribes(shop, QString()));  // signed with nobody of ZTO
}

TEST_F(JdWaybillTest, APartnerNumberPerParcelWithItsPrintDataAndDoorDeliveryFromTheSubOrders)
{
    const auto service = shop->GetWaybillService();
    const IWaybillSubscribeItemPtr branch = service->GetSubscribes(QStringLiteral("YTO"))->GetSubscribeItems(0);
    const IOrderItemPtr order = Order(QStringLiteral("A1"));
    // Two parcels need two numbers, but still one call and one print data object for the order.
    order->SetPackageCount(2);
    auto sub = std::make_shared<TPlainOrder>(shop, QStringLiteral("A1-s"));
    // The door delivery mark sits on the sub-order alone. The service must look through the
    // sub-orders to send DELIVERY_TO_DOOR for the whole order.
    sub->GetAttrs().Add(std::make_shared<TItemExtAttr>(302, QStringLiteral("送货上门"), QStringLiteral("top_trade"), QString()), QString(), QStringLiteral("2"));
    order->GetSubOrders()->Add(sub);
    const std::vector<IWaybillPrintDataPtr> data = service->ApplyWaybills({order}, QStringLiteral("YTO"), branch, QString());
    ASSERT_EQ(data.size(), 1u);
    // The numbers of all parcels share the one text field, separated by a comma.
    EXPECT_EQ(order->GetLogisticsNo().split(u',').size(), 2);
    // The extra parentheses are needed because the macro would take the comma inside the braces as
    // the start of another argument.
    EXPECT_EQ(Codes(*data[0]), (QList<qint64>{0, 0}));
    // The courier's first standard template, since none was chosen.
    EXPECT_EQ(data[0]->GetTemplateUrl(), "https://template-content.jd.com/template-oss?tempCode=yto76x130");
    const TJson content = Sent("JingdongLdopAlphaWaybillReceive")["content"];
    EXPECT_EQ(content.ValueByName("branchCode"), "571001");
    EXPECT_EQ(content.ValueByName("settlementCode"), "YT5710");
    EXPECT_EQ(content.ValueByName("vendorCode"), QString::number(SimJd::VenderId));
    EXPECT_EQ(content["toAddress"].ValueByName("phone"), "13900001111");  // only a mobile: the phone repeats it
    EXPECT_EQ(content["serviceList"][0].ValueByName("name"), "DELIVERY_TO_DOOR");
}

TEST_F(JdWaybillTest, APartnerNumberWhosePrintDataAreGoneIsUnboundAndReplaced)
{
    TClock::Install(&clock);
    const auto service = shop->GetWaybillService();
    const IWaybillSubscribeItemPtr branch = service->GetSubscribes(QStringLiteral("YTO"))->GetSubscribeItems(0);
    const IOrderItemPtr order = Order(QStringLiteral("A2"));
    order->SetLogisticsCompany(couriers->ByCode(QStringLiteral("YTO")));
    service->ApplyWaybills({order}, QStringLiteral("YTO"), branch, QString());
    const QString first = order->GetLogisticsNo();
    ASSERT_FALSE(first.isEmpty());
    // Set after the first call, so the first number gets its print data and just the repeated call
    // meets the miss.
    SetWaybills("pullMisses", 1);
    // The same order is applied for again. Its old number is tried first, the miss makes the
    // service cancel it at JD, and a new number takes its place.
    service->ApplyWaybills({order}, QStringLiteral("YTO"), branch, QString());
    EXPECT_NE(order->GetLogisticsNo(), first);
    EXPECT_TRUE(Issued(first).BoolByName("cancelled"));
    // The failed try for the old number leaves no item behind; a leftover one would print as an
    // error beside the good waybill.
    EXPECT_EQ(Codes(*Data(order)), QList<qint64>{0});
}

TEST_F(JdWaybillTest, StandardTemplatesOfTheCodPairAreAskedAsJdAndKeptUnderTheirOwnCode)
{
    const auto service = shop->GetWaybillService();
    const IWaybillTemplatesPtr templates = service->GetTemplates(QStringLiteral("JopCodHot"));
    ASSERT_TRUE(templates);
    ASSERT_EQ(templates->GetCount(), 2);
    EXPECT_EQ(templates->GetWaybillTemplates(1)->GetBillType(), TWaybillType::wtStandard_3);
    // JD is asked with the code JD, while the caller goes on using JopCodHot.
    EXPECT_EQ(Sent("JingdongPrintingTemplateGetTemplateList")["param1"].ValueByName("cpCode"), "JD");
    // The second call is answered from the templates kept under JopCodHot, so the request count
    // stays at 1.
    service->GetTemplates(QStringLiteral("JopCodHot"));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongPrintingTemplateGetTemplateList")), 1);
    // Scheme and host are in capitals here, and the template must still be found.
    EXPECT_TRUE(service->FindTemplate(QStringLiteral("JopCodHot"), QStringLiteral("HTTPS://TEMPLATE-CONTENT.JD.COM/template-oss?tempCode=jdkd76x110")));
}

// --- the print program ---------------------------------------------------------------------------------------

class JdPrintTest : public JdWaybillTest {
protected:
    void SetUp() override
    {
        JdWaybillTest::SetUp();
        // Port 0 lets the system choose a free port. The real one is known after Start, so the
        // settings below have to come later.
        ASSERT_NE(printer.Start(0), 0);
        // The settings live in a temporary folder, so the tests neither read nor change the user's
        // own.
        local = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.Jd.WSPort"), QString::number(printer.Port()));
        // This test program owns print-sim's socket, so it stands in for JD's print program.
        local->SetByPath(QStringLiteral("Waybill.Config.Jd.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // Supplies the list of printers and the default one, so no real printer is needed.
        TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1")}; }, [] { return QStringLiteral("Sim Printer 1"); }});
    }
    void TearDown() override
    {
        // The printer source and the current settings are global. They are reset while the fixture
        // still owns the settings object.
        TSystemPrinters::SetSource({});
        TLocalSettings::SetCurrent(nullptr);
        printer.Stop();
        JdWaybillTest::TearDown();
    }
    // An order with issued waybills (0 prints, others failed).
    IOrderItemPtr IssuedOrder(const QString &serial, const std::vector<int> &codes)
    {
        // No number is requested from JD: the print data are filled by hand, which lets a test
        // choose any mix of good and failed items.
        const IOrderItemPtr order = Order(serial);
        const auto data = Data(order);
        data->SetTemplateUrl(QStringLiteral("https://template-content.jd.com/template-oss?tempCode=jdkd76x110"));
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] == 0) {
                // The serial number doubles as the waybill number. Each code adds exactly one
                // item, so index i is the item just added and receives the user data.
                data->Data().Add(TJdBaseLogisticsCompany::SuccessItem(SimJdWaybill::PrintDataOf(serial), serial));
                data->GetUserData(int(i)).Set(QStringLiteral("卖家备注"), QStringLiteral("轻放"));
            } else {
                data->Data().Add(TJdBaseLogisticsCompany::FailureItem(codes[i], QStringLiteral("获取打印数据失败:无运单")));
            }
        }
        return order;
    }
    TWaybillPrintConfirmation Print(const TOrderItems &orders)
    {
        const auto service = std::dynamic_pointer_cast<TJdWaybillShopService>(shop->GetWaybillService());
        // The print runs on another thread and get waits for it, so the captured references stay
        // valid. An exception thrown there comes out of get.
        return std::async(std::launch::async, [&] { return service->PrintOrdersConfirmed(orders, 0, 0); }).get();
    }
    // JD's program answers nothing: its record is waited for.
    QList<TJson> Prints(int expected) const
    {
        // Waits up to five seconds for at least the expected number. The outcome of the wait is
        // ignored, so the list may be shorter and callers check its size.
        WaitFor([&] { return Prints().size() >= expected; }, 5000);
        return Prints();
    }
    QList<TJson> Prints() const
    {
        QList<TJson> prints;
        // The print program also records other commands, and these are left out so that the counts
        // mean print messages.
        for (const TJson &command : printer.Commands())
            if (command.ValueByName(QStringLiteral("orderType")) == QLatin1String("PRINT"))
                prints << command;
        return prints;
    }

    QTemporaryDir dir;
    TPrintSim printer{TPrintSim::TProgram::Jd};
    std::unique_ptr<TLocalSettings> local;
};

TEST_F(JdPrintTest, TwentyThreeWaybillsGoOutAsMessagesOfTenTenAndThreeWithConsecutiveKeys)
{
    TOrderItems orders;
    // The serial numbers are padded to two digits, M00 to M22, with one printable waybill each.
    for (int i = 0; i < 23; ++i)
        orders.push_back(IssuedOrder(QStringLiteral("M%1").arg(i, 2, 10, QChar(u'0')), {0}));
    const TWaybillPrintConfirmation outcome = Print(orders);
    EXPECT_TRUE(outcome.AllPrinted()) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.PrintedOrders.size(), 23u);
    const QList<TJson> prints = Prints(3);
    ASSERT_EQ(prints.size(), 3);
    EXPECT_TRUE(printer.Rejections().isEmpty()) << printer.Rejections().join(u'\n').toStdString();
    // At most ten waybills go into one message, so 23 split into 10 + 10 + 3.
    const QList<int> sizes{10, 10, 3};
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(prints[m]["parameters"]["printData"].Count(), sizes[m]);
        // Each message has a key one higher than the one before, counted from whatever the first
        // key was.
        EXPECT_EQ(prints[m].ValueByName("key").toLongLong(), prints[0].ValueByName("key").toLongLong() + m);
        EXPECT_EQ(prints[m]["parameters"].ValueByName("printName"), "Sim Printer 1");
        EXPECT_EQ(prints[m]["parameters"]["addData"]["sender"].ValueByName("address"), "浙江省杭州市西湖区文三路 2 号");
    }
    // The user data set in IssuedOrder arrive here as the remark of the first waybill.
    EXPECT_EQ(prints[0]["parameters"]["customData"][0].ValueByName("remark"), "轻放");
    EXPECT_EQ(printer.PrintedDocuments().size(), 23);
}

TEST_F(JdPrintTest, AnOrderWhoseFirstWaybillFailedIsListedUnprintedNotDroppedSilently)
{
    // F1 has a good second waybill, but its failed first one keeps the whole order from printing.
    // G1 in the same call is not affected.
    const TWaybillPrintConfirmation outcome = Print({IssuedOrder(QStringLiteral("G1"), {0}), IssuedOrder(QStringLiteral("F1"), {-17, 0})});
    ASSERT_EQ(outcome.PrintedOrders.size(), 1u);
    ASSERT_EQ(outcome.UnprintedOrders.size(), 1u);
    EXPECT_EQ(outcome.UnprintedOrders[0]->GetSerialNo(), "F1");
    // The text at 0 belongs to the first unprinted order, although F1 was second in the list
    // passed in.
    EXPECT_EQ(outcome.FailedTexts.value(0), "获取打印数据失败:无运单");
    EXPECT_EQ(Prints(1).size(), 1);
}

TEST_F(JdPrintTest, WithTheProgramGoneTheOrdersNotSentStayUnprintedAndListed)
{
    TOrderItems first, second;
    // Ten orders fill one message, so each group goes out as a single send.
    for (int i = 0; i < 10; ++i) {
        first.push_back(IssuedOrder(QStringLiteral("D%1").arg(i), {0}));
        second.push_back(IssuedOrder(QStringLiteral("E%1").arg(i), {0}));
    }
    // This print opens the connection, and the service keeps it. Without it the later loss of the
    // connection could not be tested.
    EXPECT_EQ(Print(first).PrintedOrders.size(), 10u);
    printer.Stop();
    // JD's program answers nothing: only the closed connection tells it went away.
    const auto service = std::dynamic_pointer_cast<TJdWaybillShopService>(shop->GetWaybillService());
    // Printing before the service has noticed the closed connection could count the orders as
    // sent, so the test waits for the change first.
    ASSERT_TRUE(WaitFor([&] { return !service->IsConnected(); }, 5000));
    TClock::Install(&clock);  // the connect wait passes at once
    const TWaybillPrintConfirmation outcome = Print(second);
    EXPECT_TRUE(outcome.PrintedOrders.empty());
    EXPECT_EQ(outcome.UnprintedOrders.size(), 10u);
    // The error names the failed connection, and all ten orders are listed so that they can be
    // printed again.
    EXPECT_EQ(outcome.Error, "等待连接京东电子面单客户端失败");
}

// --- the custom-area page --------------------------------------------------------------------------------------

TEST(JdWaybillPageTest, APageReadsNestedTextsFlatAndIsWrittenAndReadBackTheSame)
{
    const auto made = std::make_shared<TJdWaybillPage>();
    TJdWaybillPage &page = *made;
    page.FromString(QStringLiteral(R"({"top":"0.00cm","left":"0.00cm","width":"7.6cm","height":"13cm",
        "customArea":{"left":0,"top":302.76,"width":299.21,"height":209.06},
        "items":[{"type":"text","left":10,"top":20,"width":100,"height":30,"content":"备注：@{卖家备注}","fontName":"SimHei",
                  "fontSize":15,"fontWeight":"bold","justifyContent":"center","alignItem":"flex-end",
                  "items":[{"type":"text","left":1,"top":2,"width":3,"height":4,"content":"x"}]},
                 {"type":"image","left":0,"top":0}]})"));
    // The nested text does not become a further entry of the page: the list holds the outer text
    // and the image.
    ASSERT_EQ(page.Items().size(), 2u);
    auto text = std::dynamic_pointer_cast<TJdWaybillText>(page.Items()[0]);
    ASSERT_TRUE(text);
    // The file writes a field as @{name} and the program shows it as [name]. The text around it is
    // kept.
    EXPECT_EQ(text->GetValue(), "备注：[卖家备注]");
    EXPECT_TRUE(text->GetFont().Bold);
    // justifyContent gives the horizontal alignment and alignItem the vertical one, where flex-end
    // means the bottom.
    EXPECT_EQ(text->GetAlign(), int(Qt::AlignHCenter));
    EXPECT_EQ(text->GetLayout(), int(Qt::AlignBottom));
    // The scale takes effect in AfterLoad: a stored size of 15 becomes 15 / 1.5 = 10.
    text->SetFontScale(1.5f);
    text->AfterLoad();
    EXPECT_FLOAT_EQ(text->GetFont().Size, 10);
    // The new value uses the bracket form, so saving has to turn it back into @{运单号}.
    text->SetValue(QStringLiteral("单号[运单号]"));
    // Three decimals go in to show the rounding on saving: 12.345 is read back as 12.35.
    text->SetLeft(12.345f);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("JdJD.custom.json"));
    page.SaveToFile(file);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The file starts with the UTF-8 byte order mark and holds its JSON on one line.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.contains('\n'));

    // A new page object is used, so what is checked below can come from the file alone.
    const auto readBack = std::make_shared<TJdWaybillPage>();
    TJdWaybillPage &again = *readBack;
    again.LoadFromFile(file);
    ASSERT_EQ(again.Items().size(), 2u);
    auto back = std::dynamic_pointer_cast<TJdWaybillText>(again.Items()[0]);
    EXPECT_EQ(back->Data().ValueByName("content"), "单号@{运单号}");
    // The file keeps the unscaled size of 15, although the font in memory was 10. Saving the
    // scaled size would shrink the text with each round.
    EXPECT_EQ(back->Data().ValueByName("fontSize"), "15");
    EXPECT_FLOAT_EQ(back->GetLeft(), 12.35f);
    // The origin of an item is the top left corner of the custom area, here left 0 and top 302.76.
    EXPECT_EQ(back->GetOrigin(), QPointF(0, 302.76));
    EXPECT_EQ(again.GetCustomArea(), page.GetCustomArea());
    EXPECT_EQ(again.GetTemplateSource(), page.GetTemplateSource());

    TJdWaybillPage bare;
    bare.FromString(QStringLiteral("{}"));
    // Makes sure that the member is absent, so GetCustomArea has to fall back to its default.
    bare.Data().Remove(QStringLiteral("customArea"));
    // The two points are opposite corners, not a position and a size: the default area is 393.7
    // wide and 708.66 - 433.46 = 275.2 high.
    EXPECT_EQ(bare.GetCustomArea(), QRectF(QPointF(0, 433.46), QPointF(393.7, 708.66)));
}

} // namespace
