// Taobao orders at the marketplace after their download, against vendor-sim: each kind of shipment (online,
// offline, resend, home installation) with the parameters it sends, the memo and flag by order kind, the
// parcel's trace and the re-read of its waybill, the buyer's invoice application; and, on SQLite and
// PostgreSQL, the marks the shipping and the memo leave on the stored order.
#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "adapters/taobao/taobao_ext_attrs.h"
#include "adapters/taobao/taobao_invoice.h"
#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/taobao_order_service.h"
#include "data/trades/order_store.h"
#include "db_test.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/model/shop_exception.h"
#include "runtime/http_pool.h"
#include "schema_test_support.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"

#include <functional>

namespace {

// Courier ids as Send takes them. Yto has the same text for code and send code, while Deppon's
// differ, so a send with Deppon shows which of the two reached the marketplace: "DBL" is the send
// code.
constexpr qint64 Yto = 101;      // code and send code "YTO", short name 圆通
constexpr qint64 Deppon = 9000008;  // code "CN7000001009020", send code "DBL"

// Where the simulator's state holds this shop. Mark, MarkCompany and SetShop work below this path,
// whereas SetTaobao starts one level higher, at "taobao.".
const QString ShopPath = QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId);

// What every fixture here needs: the seeded shop signed in at vendor-sim, and its orders.
class TShippingWorld {
public:
    // The order matters. The global helper and the pool's redirections are dropped first, so
    // nothing of an earlier test remains; gateway, session and user are set before the sign-in,
    // and the shop is added after it. The requests are cleared last, so sign-in and shop loading
    // do not enter a test's counts.
    void Start(TVendorSim &sim, quint16 port)
    {
        // The simulator belongs to the fixture and is only pointed to here, so the helpers below
        // work only after Start.
        FSim = &sim;
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
        FSession = std::make_shared<TTestSession>();
        TVlmHelper::GetCurrent().SetSwitches(TVlmSwitches());
        TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(port));
        TVlmHelper::GetCurrent().SetSession(FSession);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        FSession->Relogin();
        shop = AddSimTaobaoShop();
        shop->SetIsTmall(true);
        sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 60, 1, 2); });
        sim.ClearRequests();
    }
    // Undoes Start: the shops and this fixture's own reference go first, then the global helper
    // they were set up with.
    void Stop()
    {
        ClearTaobaoShops();
        shop.reset();
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
    }

    // Picks from the orders with this status and type, counting from 0. With too few orders the
    // expectation fails, but the test runs on with an empty id. The list is read from the
    // simulator at each call, not remembered.
    QString Tid(const char *status, int index = 0, const char *type = "fixed")
    {
        QStringList tids;
        FSim->WithState([&](TSimState &state) {
            tids = TSimTaobaoOrders::Tids(state, QString::fromLatin1(status), QString::fromLatin1(type));
        });
        EXPECT_GT(tids.size(), index) << status;
        return tids.value(index);
    }
    // The order as the marketplace holds it now.
    std::shared_ptr<TTaobaoOrderItem> Order(const QString &tid)
    {
        // Downloads through the shop's order service, so a test sees what the client makes of the
        // order. Each call yields the present state; an object fetched before a shipment has to be
        // fetched again to show it.
        return std::dynamic_pointer_cast<TTaobaoOrderItem>(shop->GetOrderService()->GetOrder(tid));
    }
    TJson Trade(const QString &tid)
    {
        TJson trade;
        FSim->WithState([&](TSimState &state) { trade = TSimTaobaoOrders::Trade(state, tid); });
        return trade;
    }
    // What the simulator noted when the order was shipped, such as outSid, companyCode, sendType
    // and consignTime. Without a mark the result is an empty TJson.
    TJson Mark(const QString &tid)
    {
        TJson mark;
        FSim->WithState([&](TSimState &state) {
            if (const TJson *found = state.data.ForcePath(ShopPath).ForcePath("orderMarks").Find(tid))
                mark = *found;
        });
        return mark;
    }
    // Changes the courier code of an existing mark, so the order must have been shipped before:
    // the mark that is found is used directly.
    void MarkCompany(const QString &tid, const char *code)
    {
        FSim->WithState([&](TSimState &state) {
            state.data.ForcePath(ShopPath).ForcePath("orderMarks").Find(tid)->Set("companyCode", QString::fromLatin1(code));
        });
    }
    void SetShop(const QString &member, const TJson &value)
    {
        FSim->WithState([&](TSimState &state) { state.data.ForcePath(ShopPath).Set(member, value); });
    }
    // Sets any value below "taobao.". The tests use "errors.<method>" to have a call refused and
    // "answers.<method>" to fix its reply.
    void SetTaobao(const QString &path, const TJson &value)
    {
        FSim->WithState([&](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao.") + path) = value; });
    }
    // Makes the marketplace answer a method with an error. The sub_msg is the text that a caller
    // finds as the exception's message. A count of 1 spends the refusal on the next call, which
    // lets a test watch what follows it.
    void Refuse(const char *method, int times = -1)
    {
        TJson error = TJson::Parse(QByteArray(R"({"code":"15","msg":"Remote service error","sub_code":"isv.logistics-online-service-error:B99","sub_msg":"物流服务暂不可用"})"));
        error.Set("times", times);
        SetTaobao(QStringLiteral("errors.") + QString::fromLatin1(method), error);
    }
    QList<TSimRequest> Calls(const char *method) const { return FSim->RequestsFor(QString::fromLatin1(method)); }
    int Count(const char *method) const { return FSim->CountFor(QString::fromLatin1(method)); }
    // The parameters of the latest call. The check for an empty list is needed because last()
    // requires an element; without any call an empty TJson comes back.
    TJson Last(const char *method) const
    {
        const QList<TSimRequest> calls = Calls(method);
        return calls.isEmpty() ? TJson() : calls.last().params;
    }

    std::shared_ptr<TTaobaoShopItem> shop;

private:
    TVendorSim *FSim = nullptr;
    std::shared_ptr<TTestSession> FSession;
};

// Gives write access to a goods line, so tests can set what the download did not bring. Casting to
// a reference throws on a line of another type instead of handing out null.
TBaseGoodsItem &Line(const IOrderItemPtr &order, int i)
{
    return dynamic_cast<TBaseGoodsItem &>(*order->GetGoodsList()->GetItems(i));
}

// Turns a raised EShopException into its code and returns 0 when the call went through. Exceptions
// of other types are not caught and fail the test.
int ErrorCode(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EShopException &e) {
        return e.Code();
    }
    return 0;
}

// ---- the marketplace traffic of each send kind, memo, trace and invoice ------------------------------------

class TaobaoShippingTest : public SimTest, public TShippingWorld {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        Start(sim, port);
    }
    void TearDown() override
    {
        // One test shortens the timeout of the shared pool. Restoring it here works even when that
        // test stops at a failed assertion.
        THttpPool::Shared().SetDefaultTimeoutMs(5000);
        Stop();
        SimTest::TearDown();
    }
};

TEST_F(TaobaoShippingTest, AnOnlineSendShipsTheOrderAtTheMarketplaceOnceAndTheDownloadSeesIt)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Order(tid);
    ASSERT_TRUE(order);
    // Kept from before the send: the shipment must give the order a later modified time, and the
    // download further down starts from this one.
    const QString before = order->GetModifiedTime().ToString();
    EXPECT_TRUE(order->Send(Deppon, QStringLiteral("0012345678")));
    const TJson sent = Last("TaobaoLogisticsOnlineSend");
    EXPECT_EQ(sent.ValueByName("tid"), tid);
    // As a number, 0012345678 would arrive as 12345678, so the type is checked before the text.
    ASSERT_TRUE(sent["outSid"].IsString()) << "leading zeros kept";
    EXPECT_EQ(sent.ValueByName("outSid"), "0012345678");
    EXPECT_EQ(sent.ValueByName("companyCode"), "DBL") << "the courier's send code";
    EXPECT_FALSE(sent.Contains("isSplit"));
    EXPECT_EQ(Count("AlibabaAscpLogisticsOfflineSend"), 0);

    // The marketplace holds the order as sent, changed after everything downloaded before.
    const auto again = Order(tid);
    EXPECT_EQ(again->GetStatus(), osAfterSent);
    EXPECT_GT(again->GetModifiedTime().ToString(), before);
    int total = 0;
    // The window opens one second after the old modified time, so the order can only be found
    // through the change the send made. It closes a minute ahead of now, which leaves room for a
    // change made this very moment.
    const IOrderItemsPtr changed = shop->GetOrderService()->FetchOrders(
        TTaobaoOrderService::PushedSource, osAny, TDateTime::Parse(before).AddSeconds(1),
        TDateTime::Now().AddSeconds(60), 1, 100, TRefundStatus::rsNone, total);
    ASSERT_TRUE(changed);
    bool seen = false;
    for (int i = 0; i < changed->GetCount(); ++i)
        seen = seen || changed->GetItems(i)->GetSerialNo() == tid;
    EXPECT_TRUE(seen) << "the next incremental download brings the sent order";

    // A second send of the shipped order: the marketplace refuses the online and the offline send alike.
    EXPECT_EQ(ErrorCode([&] { order->Send(Yto, QStringLiteral("YT0000000002")); }), -16);
    // The refused second send leaves the first waybill in the mark, not YT0000000002.
    EXPECT_EQ(Mark(tid).ValueByName("outSid"), "0012345678");
}

TEST_F(TaobaoShippingTest, ACashOnDeliveryOrderIsSentOnlineOnlyAndItsRefusalRaises)
{
    const auto order = Order(Tid("WAIT_SELLER_SEND_GOODS"));
    const auto platform = TTaobaoShopPlatformService::Instance();
    // Tid picks fixed-price orders by default, so the type is changed by hand on the downloaded
    // object; Send chooses its way by that type.
    order->SetOrderType(std::dynamic_pointer_cast<IOrderType>(platform->GetOrderTypes()->Find(QStringLiteral("cod"))));
    Refuse("TaobaoLogisticsOnlineSend");
    // The refusal has to reach the caller as an exception with the marketplace's own text. A
    // return value would hide the reason, hence FAIL after the call.
    try {
        order->Send(Yto, QStringLiteral("YT0000000001"));
        FAIL() << "the refusal was swallowed";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("物流服务暂不可用"));
    }
    EXPECT_EQ(Count("TaobaoLogisticsOnlineSend"), 1);
    EXPECT_EQ(Count("AlibabaAscpLogisticsOfflineSend"), 0);
}

TEST_F(TaobaoShippingTest, ARefusedOnlineSendFallsBackToTheOfflineSendWithOnePackagePerWaybill)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Order(tid);
    // Only one refusal is set, and the online attempt uses it up; the offline send that follows is
    // answered normally.
    Refuse("TaobaoLogisticsOnlineSend", 1);
    EXPECT_TRUE(order->Send(Yto, QStringLiteral("YT0000000001,YT0000000002")));
    EXPECT_EQ(Count("TaobaoLogisticsOnlineSend"), 1);
    const TJson sent = Last("AlibabaAscpLogisticsOfflineSend");
    EXPECT_EQ(sent.ValueByName("tid"), tid);
    // The comma separates waybills: "YT0000000001,YT0000000002" becomes two packages, each with
    // its own outSid and the same courier code.
    const TJson &packages = sent["consignPkgList"];
    ASSERT_EQ(packages.Count(), 2);
    EXPECT_EQ(packages[1].ValueByName("outSid"), "YT0000000002");
    EXPECT_EQ(packages[1].ValueByName("companyCode"), "YTO");
    // No line has an identity code here, so the feature parameter is left out rather than sent
    // empty.
    EXPECT_FALSE(sent.Contains("feature"));
    EXPECT_EQ(Mark(tid).ValueByName("sendType"), "offline");
}

TEST_F(TaobaoShippingTest, AnOfflineOrderOfPhonesGoesStraightOfflineWithItsIdentityCodes)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS", 1);
    const auto order = Order(tid);
    // This tag alone skips the online attempt; no refusal is needed to reach the offline send.
    order->GetTags().SetValue(QStringLiteral("sendType"), QStringLiteral("offline"));
    ASSERT_EQ(order->GetGoodsList()->GetCount(), 2);
    // Both lines get the same category and brand, and then a code each, so the feature must gather
    // the codes of two lines.
    for (int i = 0; i < 2; ++i) {
        Line(order, i).SetCategory(QStringLiteral("1512"));
        Line(order, i).SetBrandId(QStringLiteral("30111"));
    }
    Line(order, 0).SetSn(QStringLiteral("A:1"));
    Line(order, 1).SetSn(QStringLiteral("B"));
    EXPECT_TRUE(order->Send(Yto, QStringLiteral("YT0000000003")));
    EXPECT_EQ(Count("TaobaoLogisticsOnlineSend"), 0);
    // Traced: codes "A:1" and "B" become "A#cln#1,B". The colon already divides the line number
    // from its codes, so one inside a code is written as #cln#. The comma joins the codes, and
    // only the first line's number stands in front.
    EXPECT_EQ(Last("AlibabaAscpLogisticsOfflineSend").ValueByName("feature"),
              QStringLiteral("identCode=") + Line(order, 0).GetSerialNo() + QStringLiteral(":A#cln#1,B"));
}

TEST_F(TaobaoShippingTest, ALocallySplitOrderNamesItsSubOrdersOnce)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS", 2);
    const auto order = Order(tid);
    // The tag marks the order as split locally, which is what brings isSplit and subTid into the
    // online send.
    order->GetTags().SetValue(QStringLiteral("top_trade_from"), QStringLiteral("ChaiFen"));
    // The part from the underscore on is cut off, so "123_1" and "123_2" both name sub-order 123,
    // which may be listed only once.
    Line(order, 0).SetSerialNo(QStringLiteral("123_1"));
    Line(order, 1).SetSerialNo(QStringLiteral("123_2"));
    EXPECT_TRUE(order->Send(Yto, QStringLiteral("YT0000000004")));
    const TJson sent = Last("TaobaoLogisticsOnlineSend");
    EXPECT_EQ(sent.ValueByName("isSplit"), "1");
    // The id has to travel as text even when it consists of digits alone.
    ASSERT_TRUE(sent["subTid"].IsString());
    EXPECT_EQ(sent.ValueByName("subTid"), "123");
}

TEST_F(TaobaoShippingTest, AResendReplacesTheWaybillAndSendsNothingElse)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS", 3);
    auto order = Order(tid);
    ASSERT_TRUE(order->Send(Yto, QStringLiteral("YT0000000005")));
    // Read again after the first send, because isResend counts only on an order that is already
    // shipped, as the second half of this test shows.
    order = Order(tid);
    order->GetTags().SetValue(QStringLiteral("isResend"), QStringLiteral("1"));
    // Takes the first send out of the counts, so the zero below speaks of the resend alone.
    sim.ClearRequests();
    EXPECT_TRUE(order->Send(Deppon, QStringLiteral("DPK1,DPK2")));
    EXPECT_EQ(Count("TaobaoLogisticsOnlineSend") + Count("AlibabaAscpLogisticsOfflineSend"), 0);
    const TJson resent = Last("AlibabaAscpLogisticsConsignResend");
    EXPECT_EQ(resent["consignPkgList"].Count(), 2);
    EXPECT_EQ(resent["consignPkgList"][0].ValueByName("companyCode"), "DBL");
    // The mark now holds both new numbers joined by the comma, and YT0000000005 is gone.
    EXPECT_EQ(Mark(tid).ValueByName("outSid"), "DPK1,DPK2");

    // "isResend" on an order not yet shipped is a normal send.
    const QString other = Tid("WAIT_SELLER_SEND_GOODS", 4);
    const auto waiting = Order(other);
    waiting->GetTags().SetValue(QStringLiteral("isResend"), QStringLiteral("1"));
    EXPECT_TRUE(waiting->Send(Yto, QStringLiteral("YT0000000006")));
    EXPECT_EQ(Last("TaobaoLogisticsOnlineSend").ValueByName("tid"), other);
}

TEST_F(TaobaoShippingTest, AHomeInstallationOrderIsConsignedWithTheFirstInstallerOffered)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS", 5);
    const auto order = Order(tid);
    // The attribute can be looked up by its id only once the Taobao attributes are registered.
    RegisterTaobaoExtAttrs();
    const IItemAttrPtr attr = TaobaoExtAttrs()->ItemById(13000);
    ASSERT_TRUE(attr);
    // The attribute sits on the second line only, which is enough for the order to be asked about
    // installation.
    Line(order, 1).GetAttrs().Add(attr, Line(order, 1).GetSerialNo(), QStringLiteral("家装干线服务"));

    // No installation offered: the normal send follows the query.
    EXPECT_TRUE(order->Send(Yto, QStringLiteral("YT0000000007")));
    EXPECT_EQ(Count("TaobaoWlbOrderJzQuery"), 1);
    EXPECT_EQ(Count("TaobaoWlbOrderJzConsign"), 0);
    EXPECT_EQ(Count("TaobaoLogisticsOnlineSend"), 1);

    const QString offered = Tid("WAIT_SELLER_SEND_GOODS", 6);
    const auto install = Order(offered);
    Line(install, 0).GetAttrs().Add(attr, Line(install, 0).GetSerialNo(), QStringLiteral("灯具安装"));
    // Listing the order under installTids makes the simulator offer installers for it. The first
    // half ran without such a list and ended in the online send.
    TJson tids = TJson::Array();
    tids.Add(offered);
    SetShop("installTids", tids);
    sim.ClearRequests();
    EXPECT_TRUE(install->Send(Yto, QStringLiteral("YT0000000008")));
    const TJson consign = Last("TaobaoWlbOrderJzConsign");
    EXPECT_EQ(consign.ValueByName("tid"), offered);
    // The installer goes back just as it was offered, with its price and the nested partner, not
    // reduced to code and name.
    EXPECT_EQ(consign["insTpDto"].ToString(), R"({"code":"INS-88","name":"万师傅安装","price":1500,"partner":{"id":7}})");
    EXPECT_EQ(consign["jzTopArgs"].ValueByName("mailNo"), "YT0000000008");
    // The courier is given with its code and its short name, and the waybill travels separately in
    // jzTopArgs.
    EXPECT_EQ(consign["lgTpDto"].ValueByName("code"), "YTO");
    EXPECT_EQ(consign["lgTpDto"].ValueByName("name"), QStringLiteral("圆通"));
    EXPECT_EQ(Count("TaobaoLogisticsOnlineSend"), 0);

    // The consignment's refusal carries the marketplace's message and its reply.
    try {
        // The same order again: the consignment above has already shipped it, so the marketplace
        // refuses.
        install->Send(Yto, QStringLiteral("YT0000000009"));
        FAIL() << "a refused consignment counted as sent";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -16);
        EXPECT_EQ(e.Message(), QStringLiteral("该订单已发货，不能重复发货"));
        // Help carries the reply as indented JSON, which is why the text looked for begins with a
        // line break and two spaces.
        EXPECT_TRUE(e.ErrorData().Help.contains("\n  \"resultSuccess\": false"));
    }
}

TEST_F(TaobaoShippingTest, AnAnswerWithoutTheSuccessMemberIsNoShipment)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Order(tid);
    const auto platform = TTaobaoShopPlatformService::Instance();
    // Cash on delivery has no offline fallback, so the false below can come only from the empty
    // online answer.
    order->SetOrderType(std::dynamic_pointer_cast<IOrderType>(platform->GetOrderTypes()->Find(QStringLiteral("cod"))));
    SetTaobao(QStringLiteral("answers.TaobaoLogisticsOnlineSend"), TJson::Object());
    EXPECT_FALSE(order->Send(Yto, QStringLiteral("YT0000000010")));
    // A fixed-price order tries the offline send, whose empty answer is no shipment either.
    order->SetOrderType(std::dynamic_pointer_cast<IOrderType>(platform->GetOrderTypes()->Find(QStringLiteral("fixed"))));
    // The wrapper is present but the success member is missing inside it. The empty online answer
    // set above still applies, so this send passes through both ways.
    SetTaobao(QStringLiteral("answers.AlibabaAscpLogisticsOfflineSend"), TJson::Parse(QByteArray(R"({"result":{}})")));
    EXPECT_FALSE(order->Send(Yto, QStringLiteral("YT0000000010")));
    // Exactly one offline call: the fixed-price order made it, the cash-on-delivery order before
    // it did not.
    EXPECT_EQ(Count("AlibabaAscpLogisticsOfflineSend"), 1);
}

TEST_F(TaobaoShippingTest, ASendWhoseAnswerIsLostIsNotRepeated)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Order(tid);
    // The client gives up after 250 ms while the answer is held back for 1500 ms. The marketplace
    // has received the send, but the client cannot know its outcome.
    THttpPool::Shared().SetDefaultTimeoutMs(250);
    sim.SetFault("TaobaoLogisticsOnlineSend", TSimFault{.delayMs = 1500, .times = 1});
    // Which code a timeout yields is left open; what counts is that the send raises instead of
    // reporting success or trying again.
    EXPECT_NE(ErrorCode([&] { order->Send(Yto, QStringLiteral("YT0000000011")); }), 0);
    EXPECT_EQ(Count("TaobaoLogisticsOnlineSend"), 1) << "no retry of a send";
    EXPECT_EQ(Count("AlibabaAscpLogisticsOfflineSend"), 0) << "nor a second send by the other way";
    EXPECT_EQ(Mark(tid).ValueByName("outSid"), "YT0000000011") << "the marketplace did ship it";
}

TEST_F(TaobaoShippingTest, AnUnknownCourierIsRefusedBeforeAnyCall)
{
    const auto order = Order(Tid("WAIT_SELLER_SEND_GOODS"));
    // Downloading the order made requests of its own. They are cleared so that the zero at the end
    // covers every method.
    sim.ClearRequests();
    try {
        // The id belongs to no known courier. The check comes before any traffic, so the order
        // stays as it was.
        order->Send(424242, QStringLiteral("YT1"));
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -98);
        EXPECT_EQ(e.Message(), QStringLiteral("未知的快递公司ID:424242"));
    }
    EXPECT_EQ(sim.Requests().size(), 0);
}

TEST_F(TaobaoShippingTest, MemoAndFlagGoByTheOrdersKindAndAreReadBack)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Order(tid);
    // Tab, carriage return and line feed are removed without a space in their place, and the words
    // on either side join up.
    order->SetSellerRemarkAndFlag(QStringLiteral("请发\t顺丰\r\n加急"), TOrderFlag::ofRed);
    TJson sent = Last("TaobaoTradeMemoUpdate");
    EXPECT_EQ(sent.ValueByName("tid"), tid);
    EXPECT_EQ(sent.ValueByName("memo"), QStringLiteral("请发顺丰加急"));
    EXPECT_EQ(sent.ValueByName("flag"), "1");
    EXPECT_EQ(Order(tid)->GetSellerRemark(), QStringLiteral("请发顺丰加急"));
    EXPECT_EQ(Order(tid)->GetFlag(), TOrderFlag::ofRed);

    // Cleaning leaves nothing of this memo. It is sent as a single space, not as an empty text.
    order->SetSellerRemarkAndFlag(QStringLiteral("\r\n"), TOrderFlag::ofGray);
    sent = Last("TaobaoTradeMemoUpdate");
    EXPECT_EQ(sent.ValueByName("memo"), " ");
    EXPECT_EQ(sent.ValueByName("flag"), "0") << "a trade's grey flag stays 0";

    // Distributor and dealer orders know no grey flag: it goes as 1.
    const struct {
        const char *type, *method, *id, *memo, *flag;
        TOrderFlag given;
        const char *sent;
    } kinds[] = {{"fenxiao", "TaobaoFenxiaoOrderRemarkUpdate", "purchaseOrderId", "supplierMemo", "supplierMemoFlag",
                  TOrderFlag::ofGray, "1"},
                 {"jingxiao", "TaobaoFenxiaoDealerRequisitionorderRemarkUpdate", "DealerOrderId", "SupplierMemo",
                  "SupplierMemoFlag", TOrderFlag::ofBlue, "4"}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.type);
        // Built by hand with just a shop and a number. The "type" tag alone decides which method
        // is called and how its parameters are named.
        const auto supplied = std::make_shared<TTaobaoOrderItem>(shop, QStringLiteral("7001"));
        supplied->GetTags().SetValue(QStringLiteral("type"), QString::fromLatin1(kind.type));
        supplied->SetSellerRemarkAndFlag(QStringLiteral("供货"), kind.given);
        sent = Last(kind.method);
        EXPECT_EQ(sent.ValueByName(QString::fromLatin1(kind.id)), "7001");
        EXPECT_EQ(sent.ValueByName(QString::fromLatin1(kind.memo)), QStringLiteral("供货"));
        EXPECT_EQ(sent.ValueByName(QString::fromLatin1(kind.flag)), kind.sent);
    }
}

TEST_F(TaobaoShippingTest, TheTraceOfASentOrderAndItsWaybillAsTheMarketplaceHoldsIt)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    auto order = Order(tid);
    // Before a shipment the two readings differ: the refresh answers false, while asking for the
    // trace raises.
    EXPECT_FALSE(order->RefreshLogistics()) << "nothing sent yet";
    EXPECT_NE(ErrorCode([&] { order->LogisticsTrace(); }), 0);
    ASSERT_TRUE(order->Send(Yto, QStringLiteral("YT0000000012")));

    order = Order(tid);
    const ILogisticsTracePtr trace = order->LogisticsTrace();
    ASSERT_TRUE(trace);
    EXPECT_EQ(Last("TaobaoLogisticsTraceSearch").ValueByName("tid"), tid);
    ASSERT_EQ(trace->GetCount(), 3);
    EXPECT_EQ(trace->GetItems(0)->GetAction(), TLogisticsAction::laReceiving);
    EXPECT_EQ(trace->GetItems(1)->GetAction(), TLogisticsAction::laAccept);
    EXPECT_EQ(trace->GetItems(2)->GetAction(), TLogisticsAction::laSigned) << "actions compared upper-cased";
    EXPECT_EQ(trace->GetItems(2)->GetStatus(), QStringLiteral("已签收，感谢使用"));
    // The first step carries the time the marketplace noted for the shipment, which ties the trace
    // to this very send.
    EXPECT_EQ(trace->GetItems(0)->GetTime().ToString(), Mark(tid).ValueByName("consignTime"));
    EXPECT_EQ(order->GetLogisticsId(), "101");
    EXPECT_EQ(order->GetLogisticsNo(), "YT0000000012");

    // The waybill service reads the same answer under the response's own name.
    const auto waybills = std::dynamic_pointer_cast<TCainiaoWaybillShopService>(shop->GetWaybillService());
    ASSERT_TRUE(waybills);
    const ILogisticsTracePtr byWaybills = waybills->LogisticsTrace(order);
    ASSERT_TRUE(byWaybills);
    EXPECT_EQ(byWaybills->GetCount(), 3);
    EXPECT_EQ(byWaybills->GetLogisticsNo(), "YT0000000012");

    // Downloaded once more, so the refresh works on an object that has not been through the trace
    // calls above.
    order = Order(tid);
    EXPECT_TRUE(order->RefreshLogistics());
    EXPECT_EQ(Last("TaobaoLogisticsOrdersGet").ValueByName("fields"), "company_name,out_sid");
    EXPECT_EQ(order->GetLogisticsNo(), "YT0000000012");
    EXPECT_EQ(order->GetLogisticsId(), "101");

    // A courier the Taobao table does not name.
    MarkCompany(tid, "NOWHERE");
    EXPECT_TRUE(order->RefreshLogistics());
    EXPECT_EQ(order->GetLogisticsId(), "-1");
}

// Needs neither shop nor simulator, because the mapping is a static function. The mixed-case rows
// prove that spelling does not matter, and "FAILED" that an action without a mapping becomes
// laUnknown instead of raising.
TEST(TaobaoTraceAction, IsReadUpperCased)
{
    const struct {
        const char *action;
        TLogisticsAction expected;
    } cases[] = {{"CREATE", TLogisticsAction::laReceiving}, {"tms_accept", TLogisticsAction::laAccept},
                 {"IN_CABINET", TLogisticsAction::laArrive},  {"TMS_STATION_OUT", TLogisticsAction::laDelivery},
                 {"Sent_Scan", TLogisticsAction::laSending},  {"OUT_CABINET", TLogisticsAction::laSigned},
                 {"FAILED", TLogisticsAction::laUnknown}};
    for (const auto &c : cases)
        EXPECT_EQ(TTaobaoOrderItem::TraceAction(QString::fromLatin1(c.action)), c.expected) << c.action;
}

TEST_F(TaobaoShippingTest, TheInvoiceIsTheBuyersFirstApplication)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    // Two applications for one order. The second has another name and kind, so reading the wrong
    // one would show at once. The outer "0" only wraps the array and is taken off again after
    // parsing.
    TJson applies = TJson::Parse(QByteArray(R"({"0":[{"payer_name":"杭州维尔莫拉有限公司","payer_register_no":"91330100MA2XXXX","memo":"请开明细",
        "invoice_kind":2,"payer_phone":"0571-88886666","payer_address":"杭州市文三路1号","payer_bank":"工商银行",
        "payer_bankaccount":"6222000011112222"},{"payer_name":"第二张","invoice_kind":0}]})"))["0"];
    TJson invoices = TJson::Object();
    invoices.Add(tid, applies);
    SetShop("invoices", invoices);

    const auto order = Order(tid);
    sim.ClearRequests();
    // The invoice is fetched on the first request for it, not with the order: the requests were
    // cleared after the download, and the call still appears.
    const auto invoice = std::dynamic_pointer_cast<ITaobaoInvoice>(order->GetInvoice());
    ASSERT_TRUE(invoice);
    EXPECT_EQ(Last("AlibabaEinvoiceApplyGet").ValueByName("platformTid"), tid);
    EXPECT_EQ(invoice->GetType(), TInvoiceType::itTax);
    EXPECT_EQ(invoice->GetName(), QStringLiteral("杭州维尔莫拉有限公司"));
    EXPECT_EQ(invoice->GetIdent(), "91330100MA2XXXX");
    EXPECT_EQ(invoice->GetPhone(), "0571-88886666");
    EXPECT_EQ(invoice->GetAddress(), QStringLiteral("杭州市文三路1号"));
    EXPECT_EQ(invoice->GetBank(), QStringLiteral("工商银行"));
    EXPECT_EQ(invoice->GetAccount(), "6222000011112222");
    EXPECT_TRUE(invoice->ToString().endsWith(QStringLiteral(",备注:请开明细")));
    // The order object keeps its invoice, so asking again makes no further call.
    order->GetInvoice();
    EXPECT_EQ(Count("AlibabaEinvoiceApplyGet"), 1) << "fetched once";

    // A kind the marketplace does not define leaves no type, with the texts read.
    applies.ItemAt(0).Set("invoice_kind", 5);
    invoices.Set(tid, applies);
    SetShop("invoices", invoices);
    // A fresh download is needed here, since the earlier object would go on returning the invoice
    // it holds.
    const auto odd = Order(tid)->GetInvoice();
    EXPECT_EQ(odd->GetType(), TInvoiceType::itNone);
    EXPECT_EQ(odd->GetName(), QStringLiteral("杭州维尔莫拉有限公司"));
    // The application still contains its memo, but the text of an invoice without a type leaves it
    // out.
    EXPECT_FALSE(odd->ToString().contains(QStringLiteral("备注")));

    // No serial number: no call; a marketplace error: the order still has its invoice, of no type.
    sim.ClearRequests();
    EXPECT_EQ(std::make_shared<TTaobaoOrderItem>(shop)->GetInvoice()->GetType(), TInvoiceType::itNone);
    EXPECT_EQ(Count("AlibabaEinvoiceApplyGet"), 0);
    // The refusal must not escape as an exception: one call is made and the order ends up with an
    // untyped invoice.
    Refuse("AlibabaEinvoiceApplyGet");
    EXPECT_EQ(Order(tid)->GetInvoice()->GetType(), TInvoiceType::itNone);
    EXPECT_EQ(Count("AlibabaEinvoiceApplyGet"), 1);

    // The console asked for no invoice.
    sim.ClearRequests();
    const auto silent = std::make_shared<TTaobaoOrderItem>(shop);
    // Set before the trade is read. The trade has a tid, so the missing call below is due to this
    // tag and not, as earlier, to a missing number.
    silent->GetTags().SetValue(QStringLiteral("captureInvoice"), QStringLiteral("0"));
    silent->FromJson(TJson::Parse(QByteArray(R"({"trade":{"tid":"4000000001000000000"}})")));
    EXPECT_TRUE(std::dynamic_pointer_cast<ITaobaoInvoice>(silent->GetInvoice()));
    EXPECT_EQ(silent->GetInvoice()->GetType(), TInvoiceType::itNone);
    EXPECT_EQ(Count("AlibabaEinvoiceApplyGet"), 0);
}

// ---- the marks on the stored order, on both backends -------------------------------------------------------

class TaobaoShippingMarksTest : public DbTest, public TShippingWorld {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base class ends only the base's SetUp, so it has to be asked for here
        // before the database is touched.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        // The base class here is the database one, so this fixture starts and stops its own
        // simulator. Port 0 means that it did not start.
        port = sim.Start();
        ASSERT_NE(port, 0);
        Start(sim, port);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the shop and its helper let go before the simulator stops, and the
        // database comes last.
        Stop();
        sim.Stop();
        DbTest::TearDown();
    }
    bool IsSkipped() const { return testing::Test::IsSkipped(); }
    // The order downloaded and stored as the console stores it.
    std::shared_ptr<TTaobaoOrderItem> Stored(const QString &tid)
    {
        const auto order = Order(tid);
        const TOrderStoreResult result = TOrderStore().StorePage({order});
        // Exactly one insertion is expected, so a test may store each order only once.
        EXPECT_EQ(result.Inserted, 1) << result.Errors.join(u'\n').toStdString();
        return order;
    }
    QString Column(const QString &tid, const char *column)
    {
        // A column name cannot be bound as a parameter and is put into the text; the order id is
        // bound.
        return Dm().QueryValue(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QString::fromLatin1(column)),
                               {{QStringLiteral(":tid"), tid}})
            .toString();
    }
    // Reads the year from the first four characters; a text that is no number gives 0. The tests
    // take a year up to 1900 as not shipped, so an empty column and an early placeholder date
    // count alike on both backends.
    int ConsignYear(const QString &tid)
    {
        return Column(tid, "top_consign_time").left(4).toInt();
    }

    TVendorSim sim;
    quint16 port = 0;
};
VELMORA_DB_TEST_SUITE(TaobaoShippingMarksTest);

TEST_P(TaobaoShippingMarksTest, AConfirmedShipmentMarksTheRowAFailedOneLeavesItUnshipped)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Stored(tid);
    const auto ship = std::dynamic_pointer_cast<IOrderShipService>(shop);
    ASSERT_TRUE(ship);
    // Unlike Send, which raises a refusal, ShipOrder reports it in its result through Shipped and
    // Message. The row is changed only when the shipment is confirmed.
    const TOrderShipResult shipped = ship->ShipOrder(order, Yto, QStringLiteral("0098765432"));
    EXPECT_TRUE(shipped.Shipped) << shipped.Message.toStdString();
    EXPECT_EQ(Column(tid, "top_status"), "WAIT_BUYER_CONFIRM_GOODS");
    // The leading zeros must survive in the database column as well.
    EXPECT_EQ(Column(tid, "top_out_sid"), "0098765432");
    EXPECT_GT(ConsignYear(tid), 1900);

    // Not paid: both sends refused, the row as it was, the marketplace's reason shown.
    const QString unpaid = Tid("WAIT_BUYER_PAY");
    const auto waiting = Stored(unpaid);
    const TOrderShipResult refused = ship->ShipOrder(waiting, Yto, QStringLiteral("YT0000000020"));
    EXPECT_FALSE(refused.Shipped);
    EXPECT_EQ(refused.Message, QStringLiteral("订单状态不允许发货"));
    EXPECT_EQ(Column(unpaid, "top_status"), "WAIT_BUYER_PAY");
    EXPECT_EQ(Column(unpaid, "top_out_sid"), "");
    EXPECT_LE(ConsignYear(unpaid), 1900);

    // An answer that does not confirm: not shipped either.
    const QString silent = Tid("WAIT_SELLER_SEND_GOODS", 1);
    const auto unconfirmed = Stored(silent);
    // Both answers are emptied: a fixed-price order would otherwise fall back to the offline send
    // and be confirmed there.
    SetTaobao(QStringLiteral("answers.TaobaoLogisticsOnlineSend"), TJson::Object());
    SetTaobao(QStringLiteral("answers.AlibabaAscpLogisticsOfflineSend"), TJson::Object());
    const TOrderShipResult unsure = ship->ShipOrder(unconfirmed, Yto, QStringLiteral("YT0000000021"));
    EXPECT_FALSE(unsure.Shipped);
    // The marketplace gave no reason this time, yet the user must still be told something.
    EXPECT_FALSE(unsure.Message.isEmpty());
    EXPECT_EQ(Column(silent, "top_status"), "WAIT_SELLER_SEND_GOODS");
}

TEST_P(TaobaoShippingMarksTest, AResendChangesOnlyTheWaybillNumberOfTheRow)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Stored(tid);
    const auto ship = std::dynamic_pointer_cast<IOrderShipService>(shop);
    ASSERT_TRUE(ship->ShipOrder(order, Yto, QStringLiteral("YT0000000030")).Shipped);
    // Kept for the comparison at the end: a resend replaces the waybill but must not move the time
    // of the original shipment.
    const QString consigned = Column(tid, "top_consign_time");
    // Taken fresh from the marketplace, because the stored object dates from before the shipment
    // and isResend needs a shipped order.
    const auto sent = Order(tid);
    sent->GetTags().SetValue(QStringLiteral("isResend"), QStringLiteral("1"));
    const TOrderShipResult resent = ship->ShipOrder(sent, Yto, QStringLiteral("YT0000000031"));
    EXPECT_TRUE(resent.Shipped) << resent.Message.toStdString();
    EXPECT_EQ(Column(tid, "top_out_sid"), "YT0000000031");
    EXPECT_EQ(Column(tid, "top_consign_time"), consigned);
    EXPECT_EQ(Count("AlibabaAscpLogisticsConsignResend"), 1);
}

TEST_P(TaobaoShippingMarksTest, AMemoIsWrittenToTheRowOnlyOnceTheMarketplaceTookIt)
{
    const QString tid = Tid("WAIT_SELLER_SEND_GOODS");
    const auto order = Stored(tid);
    const auto ship = std::dynamic_pointer_cast<IOrderShipService>(shop);
    // The marketplace is asked first and the row follows. Green must be 3 in both places, in the
    // row and in the parameter sent.
    ship->UpdateSellerMemo(order, QStringLiteral("送货前电话联系"), TOrderFlag::ofGreen);
    EXPECT_EQ(Column(tid, "top_seller_memo"), QStringLiteral("送货前电话联系"));
    EXPECT_EQ(Column(tid, "top_seller_flag"), "3");
    EXPECT_EQ(Last("TaobaoTradeMemoUpdate").ValueByName("flag"), "3");

    // Taobao keeps at most 1000 characters: refused, the row keeps the memo it had.
    try {
        // One character above the limit of 1000. The flag changes too, so the checks below also
        // show that red did not slip into the row without its memo.
        ship->UpdateSellerMemo(order, QString(1001, QChar(u'备')), TOrderFlag::ofRed);
        FAIL() << "an oversized memo was accepted";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("备注长度不能超过1000个字符"));
    }
    EXPECT_EQ(Column(tid, "top_seller_memo"), QStringLiteral("送货前电话联系"));
    EXPECT_EQ(Column(tid, "top_seller_flag"), "3");

    // An unknown order: refused by the marketplace as well.
    const auto ghost = std::make_shared<TTaobaoOrderItem>(shop, QStringLiteral("4999999999999999999"));
    EXPECT_NE(ErrorCode([&] { ship->UpdateSellerMemo(ghost, QStringLiteral("x"), TOrderFlag::ofRed); }), 0);
}

} // namespace
