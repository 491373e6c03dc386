// Cainiao's parcel pickup against vendor-sim, on SQLite and PostgreSQL: the contract precheck, the preview
// of at most 30 parcels with their weights in grams, the booking of the selected generated Taobao orders
// and its one row per waybill number in top_guoguo, reprint, cancel, status, the pickup's retry rule, and
// the rows of the four paged lists. Values and the signed-in user reach the statements bound.
#include "adapters/taobao/cainiao_guoguo_pages.h"
#include "guoguo_fixture.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/http_pool.h"
#include "runtime/workers.h"
#include "vendor_sim/cainiao_pickup_methods.h"

#include <atomic>

namespace {

using namespace GuoGuoFixture;

// Runs the parcel pickup service against a simulated marketplace and a real database. A test
// usually puts orders in top_trade with SelectThreeOrders, calls the service, and then checks both
// sides: the request the simulator recorded and the rows left in top_guoguo and top_trade. Tests
// change the simulator's state between calls to provoke an unsigned contract or a busy answer.
// Results that arrive as worker signals are counted in atomics and awaited before they are
// checked. Requests are addressed by position, so an additional call of the same method shifts the
// indexes that later checks use.
class CainiaoGuoGuoTest : public CainiaoGuoGuoFixture {};

TEST_P(CainiaoGuoGuoTest, ThePrecheckTellsWhetherTheContractIsSignedAndAnUnsignedSellerCannotBook)
{
    IGuoguoPrecheckResultPtr result = service->Precheck();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->Signed());
    EXPECT_EQ(sim.RequestsFor("CainiaoPickupBusinessPrecheck").at(0).Param("mobile"), "13800000000");
    EXPECT_EQ(sim.RequestsFor("CainiaoPickupBusinessPrecheck").at(0).Param("shopId"), QString::number(SimTaobao::ShopId));

    // The contract is withdrawn while the same service object lives on. The next Precheck has to
    // report it, so a signed answer must not be remembered.
    sim.WithState([](TSimState &state) { state.data.ForcePath("cainiaoPickup").Set("signed", false); });
    result = service->Precheck();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->Signed());
    EXPECT_EQ(result->SignUrl(), "https://page.sim.test/guoguo/sign");

    // Orders are selected first, so that the refusal below comes from the missing contract and not
    // from an empty selection.
    SelectThreeOrders();
    try {
        service->PickupAndCall();
        FAIL() << "an unsigned seller booked a pickup";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("商家未签署代扣协议"));
        // The help text is the marketplace's result object.
        EXPECT_TRUE(e.ErrorData().Help.contains("CONTRACT_NOT_SIGNED")) << e.ErrorData().Help.toStdString();
    }
    // A refused booking must leave no local row, or a pickup that does not exist could be listed
    // and reprinted.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_guoguo").toInt(), 0);
}

// Gives 45 orders to one preview. The answer is read by position, so entry 1 of PreOrders must
// belong to orders[1], the order with the outdated receiver.
TEST_P(CainiaoGuoGuoTest, APreviewSendsAtMostThirtyParcelsWithTheirWeightInGrams)
{
    // Below the minimum a parcel weighs 1 kg.
    service->GetSettings()->SetPackageWeight(0.5);
    EXPECT_DOUBLE_EQ(service->GetSettings()->GetPackageWeight(), 1.0);
    std::vector<IOrderItemPtr> orders;
    for (int i = 0; i < 45; ++i)
        orders.push_back(MemoryOrder(i));
    // A receiver changed since the download (another oaid) cannot be served.
    dynamic_cast<TBaseOrderItem &>(*orders[1]).SetPrivacyKey(QStringLiteral("oaid-old"));
    IGuoguoOrderPreviewPtr preview = service->PreviewOrders(orders);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->PackageCount(), 30);
    const TSimRequest sent = sim.RequestsFor("CainiaoPickupBusinessPreorderviewGet").at(0);
    // The reference points into sent, so sent has to live at least as long as packages.
    const TJson &packages = sent.params["packageInfoList"];
    ASSERT_EQ(packages.Count(), 30);
    // The raised minimum of 1.0 kg is what goes out, as 1000 grams, and not the 0.5 kg that was
    // set.
    EXPECT_EQ(packages[0]["weight"].ToString(), "1000");
    EXPECT_EQ(packages[0]["receiver"].ValueByName("fullAddressDetail"), QString::fromUtf8("上海市上海市浦东新区世纪大道 1 号"));
    EXPECT_EQ(packages[0].ValueByName("taobaoOrderId"), GeneratedTid(0));
    EXPECT_EQ(packages[0]["sender"].ValueByName("mobile"), "13800000000");
    ASSERT_EQ(preview->PreOrders().size(), 30u);
    EXPECT_TRUE(preview->PreOrders()[0].Supported());
    EXPECT_FALSE(preview->PreOrders()[1].Supported());
    EXPECT_EQ(preview->PreOrders()[1].NoServiceReason(), QString::fromUtf8("订单收件人信息已变更"));
    // Fen become yuan: 1000 fen for the first kilogram, 100 fen off.
    EXPECT_EQ(preview->PreOrders()[0].OriginPrice(), Currency::FromInt(10));
    // 1000 fen less 100 fen is 900 fen, or 9 yuan. Raw currency values count ten-thousandths of a
    // yuan, which gives 90000.
    EXPECT_EQ(preview->PreOrders()[0].ActualPrice(), Currency::FromRaw(90000));
    // A parcel that cannot be served does not count in the total: 29 supported parcels at 10 yuan
    // make 290, where all 30 would make 300.
    EXPECT_EQ(preview->OriginTotal(), Currency::FromInt(290));

    // 1.5 kg is 1500 g: one further started kilogram.
    service->GetSettings()->SetPackageWeight(1.5);
    preview = service->PreviewOrders({orders[0]});
    ASSERT_TRUE(preview);
    EXPECT_EQ(sim.RequestsFor("CainiaoPickupBusinessPreorderviewGet").at(1).params["packageInfoList"][0]["weight"].ToString(), "1500");
    // 10 yuan for the first kilogram plus 2 for the second, which is charged whole although only
    // half of it is used.
    EXPECT_EQ(preview->PreOrders()[0].OriginPrice(), Currency::FromInt(12));
}

// Three users ask for a preview in turn: one whose name is an SQL fragment, the owner of the three
// orders, and one without rows.
TEST_P(CainiaoGuoGuoTest, TheSelectionPreviewReadsOnlyTheSignedInUsersRows)
{
    SelectThreeOrders();
    // Another user's rows, one of them named so that a spliced name would select everything.
    InsertTrade({GeneratedTid(4), 9, QStringLiteral("x' OR '1'='1"), Oaid(GeneratedTid(4))});
    Helper().SetUserName(QStringLiteral("x' OR '1'='1"));
    IGuoguoOrderPreviewPtr preview = service->PreviewSelectedOrders();
    ASSERT_TRUE(preview);
    // Spliced into the statement, the name would make the condition true for the other user's
    // three rows too and give 4 parcels. Bound, it is compared as plain text and matches the one
    // row inserted under it.
    EXPECT_EQ(preview->PackageCount(), 1);

    Helper().SetUserName(User);
    preview = service->PreviewSelectedOrders();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->PackageCount(), 3);
    // Index 1, because the preview for the first user already made request 0.
    const TJson sent = sim.RequestsFor("CainiaoPickupBusinessPreorderviewGet").at(1).params["packageInfoList"];
    ASSERT_EQ(sent.Count(), 3);
    EXPECT_EQ(sent[0].ValueByName("oaid"), Oaid(GeneratedTid(1)));
    EXPECT_EQ(sent[0]["receiver"].ValueByName("fullAddressDetail"), QString::fromUtf8("浙江省杭州市西湖区文三路 8 号"));

    Helper().SetUserName(QStringLiteral("nobody"));
    // A user with nothing selected gets a null preview, not an exception and not an empty object,
    // so callers have to test the pointer.
    EXPECT_FALSE(service->PreviewSelectedOrders());
}

// Follows one booking through three places: the request sent, the pickup data hung on the orders
// in memory, and the rows in top_guoguo. Orders 1 and 2 belong to group 7 and share a parcel;
// order 3 is alone in group 8.
TEST_P(CainiaoGuoGuoTest, ABookingAttachesThePickupToEveryOrderAndKeepsOneRowPerWaybill)
{
    SelectThreeOrders();
    const std::vector<IOrderItemPtr> orders = service->PickupAndCall();
    ASSERT_EQ(orders.size(), 3u);
    const TSimRequest sent = sim.RequestsFor("CainiaoPickupBusinessCallguoguo").at(0);
    EXPECT_EQ(sent.params["canPrint"].ToString(), "true");
    // There is one entry for each order, not for each parcel: three go out, though only two
    // waybill numbers come back.
    ASSERT_EQ(sent.params["guoGuoPackageInfo"].Count(), 3);
    EXPECT_EQ(sent.params["guoGuoPackageInfo"][0].ValueByName("itemTitle"), QString::fromUtf8("纯棉T恤"));
    EXPECT_EQ(sent.params["guoGuoPackageInfo"][0].ValueByName("packageId"), "7");
    EXPECT_EQ(sent.params["guoGuoPackageInfo"][0]["weight"].ToString(), "1000");
    // Without a sender of its own the order is sent by the seller.
    EXPECT_EQ(sent.params["guoGuoPackageInfo"][0]["sender"].ValueByName("mobile"), "13800000000");

    const auto first = Supports<IGuoguoPickupData>(orders[0]);
    const auto second = Supports<IGuoguoPickupData>(orders[1]);
    const auto third = Supports<IGuoguoPickupData>(orders[2]);
    // Supports gives null for an order without pickup data, and the checks below dereference all
    // three.
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->GetWaybillNo(), second->GetWaybillNo());
    EXPECT_NE(first->GetWaybillNo(), third->GetWaybillNo());
    EXPECT_EQ(first->GetCompanyName(), QString::fromUtf8("圆通速递"));
    EXPECT_EQ(first->GetCourier().Name, QString::fromUtf8(SimCainiaoPickup::CourierName));
    EXPECT_EQ(first->GetPrintData().ValueByName("waybillCode"), first->GetWaybillNo());
    EXPECT_EQ(orders[0]->GetLogisticsNo(), first->GetWaybillNo());
    EXPECT_EQ(orders[0]->GetPackageId(), "7");
    const ILogisticsCompanyPtr yto = TTaobaoShopPlatformService::Instance()->GetLogisticsService()->ByCode("YTO");
    // The order holds the local id of the courier company, found by its code YTO, and not the code
    // itself.
    EXPECT_EQ(orders[0]->GetLogisticsId(), QString::number(yto->GetId()));

    // The second order of group 7 updated the row of the first.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_guoguo").toInt(), 2);
    const TDbParams waybill{{":w", first->GetWaybillNo()}};
    // Both orders of the shared parcel are in the one row, joined by a comma. Keeping only the
    // last one written would lose the first order of the group.
    EXPECT_EQ(Value("SELECT tids FROM top_guoguo WHERE waybill_no = :w", waybill).toString(), GeneratedTid(1) + "," + GeneratedTid(2));
    EXPECT_EQ(Value("SELECT order_id FROM top_guoguo WHERE waybill_no = :w", waybill).toString(), first->GetOrderId());
    EXPECT_EQ(Value("SELECT creator FROM top_guoguo WHERE waybill_no = :w", waybill).toString(), User);
    EXPECT_EQ(Value("SELECT status FROM top_guoguo WHERE waybill_no = :w", waybill).toInt(), 0);
    // The table keeps kilograms, while the request for the same parcel carried 1000 grams.
    EXPECT_DOUBLE_EQ(Value("SELECT weight FROM top_guoguo WHERE waybill_no = :w", waybill).toDouble(), 1.0);
    // Only the street part is stored here, unlike the preview's fullAddressDetail, which has
    // province, city and county in front of it.
    EXPECT_EQ(Value("SELECT recv_addr FROM top_guoguo WHERE waybill_no = :w", waybill).toString(), QString::fromUtf8("文三路 8 号"));
    EXPECT_TRUE(TJson::Parse(Value("SELECT print_data FROM top_guoguo WHERE waybill_no = :w", waybill).toString()).IsObject());

    // Booking the same orders again records the new parcels beside the old ones.
    service->PickupAndCall(orders);
    // Rows are kept by waybill number, and the second booking brings two new numbers: 2 + 2 = 4.
    // Nothing stops orders that already have a pickup from being booked again.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_guoguo").toInt(), 4);
}

// A reprint goes from the pickup's order id to its active row, and from that row's waybill number
// to the trades that carry it. Each of the two steps has its own error text, and both are provoked
// here.
TEST_P(CainiaoGuoGuoTest, AReprintRebuildsTheOrderOfAnActivePickupFromTheLocalTables)
{
    SelectThreeOrders();
    const std::vector<IOrderItemPtr> orders = service->PickupAndCall();
    const auto booked = Supports<IGuoguoPickupData>(orders[2]);
    ASSERT_TRUE(booked);

    try {
        // The booking set the waybill number on the orders in memory only. No row of top_trade has
        // it yet, so the second step finds no order.
        service->Reprint(booked->GetOrderId());
        FAIL() << "a pickup whose orders carry no waybill was reprinted";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("快递单号 %1 对应的订单信息丢失，无法重打，已删除？").arg(booked->GetWaybillNo()));
    }
    // The label print marks the orders with the waybill.
    Exec(QStringLiteral("UPDATE top_trade SET top_out_sid = '%1', top_company_code = 'YTO', top_company_name = '圆通速递' "
                        "WHERE top_xuhao = 8").arg(booked->GetWaybillNo()));
    const std::vector<IOrderItemPtr> reprinted = service->Reprint(booked->GetOrderId());
    // Order 3 is the only one of group 8, so exactly one order comes back.
    ASSERT_EQ(reprinted.size(), 1u);
    ASSERT_TRUE(reprinted[0]);
    EXPECT_EQ(reprinted[0]->GetSerialNo(), GeneratedTid(3));
    EXPECT_EQ(reprinted[0]->GetGroupNo(), "8");
    EXPECT_EQ(reprinted[0]->GetReceiverName(), QString::fromUtf8("张伟"));
    EXPECT_EQ(reprinted[0]->GetLogisticsNo(), booked->GetWaybillNo());
    const auto data = Supports<IGuoguoPickupData>(reprinted[0]);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetGotCode(), booked->GetGotCode());
    EXPECT_EQ(data->GetCheckCode(), booked->GetCheckCode());
    EXPECT_EQ(data->GetCompanyName(), QString::fromUtf8("圆通速递"));
    // The print data has been through a text column and been parsed again, and must still equal
    // what the booking returned.
    EXPECT_EQ(data->GetPrintData(), booked->GetPrintData());

    try {
        // Spliced into the statement, this id would match the booked pickups, and the "not found"
        // message would not appear.
        service->Reprint(QStringLiteral("1' OR '1'='1"));
        FAIL() << "an unknown pickup was reprinted";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("找不到裹裹订单 1' OR '1'='1 的信息，已经删除？"));
    }
}

// Cancels one real and one unknown pickup in a single call. The results come back in the order of
// the items, and the failed item must not keep the successful one from being recorded locally.
TEST_P(CainiaoGuoGuoTest, ACancelMarksTheSuccessfulPickupsOnlyAndFreesTheirOrders)
{
    SelectThreeOrders();
    const std::vector<IOrderItemPtr> orders = service->PickupAndCall();
    const auto booked = Supports<IGuoguoPickupData>(orders[0]);
    // Gives both orders of group 7 the state they have after their label was printed, so that
    // there is something for the cancel to undo.
    Exec(QStringLiteral("UPDATE top_trade SET top_out_sid = '%1', top_print_logistics_status = 1 WHERE top_xuhao = 7").arg(booked->GetWaybillNo()));
    // Atomic because the handlers may run on worker threads while this thread polls the counters.
    std::atomic<int> cancelled{0}, changed{0};
    const qint64 a = Workers().Wait("CaiNiaoGuoGuo.Order.Canceled", [&](TJob &) { ++cancelled; });
    const qint64 b = Workers().Wait("Orders.Changed", [&](TJob &job) {
        if (job.Params().BoolByName("clearSelection") && job.Params().ValueByName("mode") == u"force")
            ++changed;
    });

    const std::vector<TGuoguoCancelResult> results = service->Cancel(
        {TGuoguoCancelItem::Create(booked->GetOrderId(), "1", QString::fromUtf8("不想寄了")), TGuoguoCancelItem::Create("404", "1", "")});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].Successed);
    EXPECT_EQ(results[0].OrderId, booked->GetOrderId());
    EXPECT_FALSE(results[1].Successed);
    EXPECT_EQ(results[1].StatusCode, "ORDER_NOT_EXIST");
    const TJson request = sim.RequestsFor("CainiaoPickupBusinessOrderBatchcancel").at(0).params["cancelOrderRequestList"];
    EXPECT_EQ(request[0].ValueByName("reasonDesc"), QString::fromUtf8("不想寄了"));

    EXPECT_EQ(Value("SELECT status FROM top_guoguo WHERE order_id = :id", {{":id", booked->GetOrderId()}}).toInt(), 1);
    // Of the two booked pickups only the cancelled one changed its status; the one of group 8
    // stays active.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_guoguo WHERE status = 0").toInt(), 1);
    // Both orders of the shared parcel are freed, though the cancel named just the one pickup.
    // They lose the waybill number and the printed mark together.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_out_sid = '' AND top_print_logistics_status = 0 AND top_xuhao = 7").toInt(), 2);
    // Their print time reads as never printed again.
    TDataSetPtr times = Dm().NewDataSet(QStringLiteral("SELECT top_print_logistics_time FROM top_trade WHERE top_xuhao = 7"), {});
    for (times->First(); !times->Eof(); times->Next())
        EXPECT_TRUE(times->Field(0).AsDateTime().IsZero());
    ASSERT_TRUE(WaitUntil([&] { return cancelled.load() == 1 && changed.load() == 1; }));
    DrainWorkers();
    // The workers were drained after the wait, so a second signal would have been counted by now.
    EXPECT_EQ(cancelled.load(), 1);

    // A cancelled pickup is no longer found for a reprint.
    EXPECT_THROW(service->Reprint(booked->GetOrderId()), EShopException);
    // The handlers hold references to this test's locals, so they are removed before those go out
    // of scope.
    Workers().ClearJob(a);
    Workers().ClearJob(b);
}

TEST_P(CainiaoGuoGuoTest, TheStatusOfAPickupReadsItsCourierPriceAndWeight)
{
    SelectThreeOrders();
    const auto booked = Supports<IGuoguoPickupData>(service->PickupAndCall()[0]);
    const IGuoGuoOrderStatusPtr status = service->GetStatus(booked->GetOrderId());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->WaybillNo(), booked->GetWaybillNo());
    EXPECT_TRUE(status->CanCancel());
    EXPECT_DOUBLE_EQ(status->Weight(), 1.0);
    EXPECT_EQ(status->ActualPrice(), Currency::FromRaw(90000));
    EXPECT_EQ(status->Courier().Mobile, SimCainiaoPickup::CourierMobile);
    // An unknown pickup throws here, whereas Cancel reports it as a failed entry in its results.
    EXPECT_THROW(service->GetStatus("404"), EShopException);
}

TEST_P(CainiaoGuoGuoTest, ABusyServiceIsAskedAgainAtMostThreeTimes)
{
    // The waits between retries go by the runtime clock, so with this one installed they pass
    // without real sleeping. The clock is declared before its override and therefore outlives it.
    TManualClock clock;
    TClockOverride installed(clock);
    sim.WithState([](TSimState &state) { state.data.ForcePath("cainiaoPickup.retry").Set("CainiaoPickupBusinessPrecheck", 2); });
    ASSERT_TRUE(service->Precheck());
    // Two busy answers and then the good one: three requests with a wait between each pair, hence
    // two sleeps.
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessPrecheck"), 3);
    EXPECT_EQ(clock.SleepCount(), 2);
    // The bound is strict, so at least one of the two waits has to be shorter than RetryWaitMs.
    EXPECT_LT(clock.Slept(), 2 * TCainiaoGuoGuoService::RetryWaitMs);

    // After three retries the busy answer is judged by its success member.
    sim.ClearRequests();
    sim.WithState([](TSimState &state) { state.data.ForcePath("cainiaoPickup.retry").Set("CainiaoPickupBusinessPrecheck", 10); });
    try {
        service->Precheck();
        FAIL() << "a busy answer passed";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("系统繁忙，请稍后再试"));
    }
    // The requests were cleared before this part, so 4 is the first call plus three retries,
    // though the simulator would have stayed busy for ten.
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessPrecheck"), 4);
}

// The same call is made with the switch off and then on. With it off there must be neither a
// signal nor a request.
TEST_P(CainiaoGuoGuoTest, TheSelectionPreviewFollowsTheSettingsSwitch)
{
    SelectThreeOrders();
    std::atomic<int> ready{0}, loading{0};
    const qint64 a = Workers().Wait("CaiNiaoGuoGuo.Order.Preview.Ready", [&](TJob &job) {
        if (job.Params().IntByName("packageCount") == 3)
            ++ready;
    });
    const qint64 b = Workers().Wait("CaiNiaoGuoGuo.Order.Preview.Loading", [&](TJob &) { ++loading; });
    SetGuoGuoService(service);
    DrainWorkers();
    DoCalcGuoGuoPreview();
    // Draining makes the zeros below meaningful: a signal that was posted would have been handled
    // by now.
    DrainWorkers();
    EXPECT_EQ(ready.load() + loading.load(), 0);
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessPreorderviewGet"), 0);

    service->GetSettings()->SetEnabled(true);
    DoCalcGuoGuoPreview();
    ASSERT_TRUE(WaitUntil([&] { return ready.load() == 1; }));
    // No wait stands before this check, so it relies on Loading having been handled by the time
    // Ready arrives.
    EXPECT_EQ(loading.load(), 1);
    ASSERT_TRUE(service->LastPreview());
    EXPECT_EQ(service->LastPreview()->PackageCount(), 3);
    Workers().ClearJob(a);
    Workers().ClearJob(b);
}

TEST_P(CainiaoGuoGuoTest, TheNoticeAndTheServiceReadyCarryCainiaosTexts)
{
    std::atomic<int> notices{0}, ready{0};
    const qint64 a = Workers().Wait("CaiNiaoGuoGuo.Ad.Notice", [&](TJob &job) {
        // Without a description link the resource link is the notice's link.
        if (job.Params().ValueByName("url") == u"https://img.sim.test/guoguo/notice.html"
            && job.Params().ValueByName("benefit") == QString::fromUtf8("首单立减5元"))
            ++notices;
    });
    const qint64 b = Workers().Wait("CaiNiaoGuoGuo.Service.Ready", [&](TJob &job) {
        if (job.Params().ValueByName("name") == QString::fromUtf8("菜鸟裹裹商家寄件"))
            ++ready;
    });
    PostGuoGuoNotice();
    SetGuoGuoService(service);
    ASSERT_TRUE(WaitUntil([&] { return notices.load() == 1 && ready.load() == 1; }));
    EXPECT_EQ(CurrentGuoGuoService(), service);
    // The advertising and the cancel reasons are kept: asked once for the life of the service.
    DrainWorkers();
    ASSERT_TRUE(service->GetAdResource("bannerAdv"));
    EXPECT_EQ(service->GetAdResource("bannerAdv")->Url(), "https://page.sim.test/guoguo/benefit");
    EXPECT_FALSE(service->GetAdResource("nowhere"));
    EXPECT_EQ(service->GetCancelReasons().size(), 3u);
    // This counts the whole test, including both reads of bannerAdv and the one of an unknown
    // place, which yields null.
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessAdvGet"), 3);
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessUniversalCancelreasonGet"), 1);
    Workers().ClearJob(a);
    Workers().ClearJob(b);
}

TEST_P(CainiaoGuoGuoTest, TheTieredPricesFlattenToOneRowPerAreaAndPriceStep)
{
    const IPageViewAdapterPtr prices = service->GetTieredPrices(QString());
    prices->SetPageNo(1);
    const TJson &rows = prices->GetPageData();
    ASSERT_EQ(rows.Count(), 6);
    // The whole list is the page asked for, so the page view shows "第 1 页 共 1 页".
    EXPECT_EQ(prices->GetPageNo(), 1);
    EXPECT_EQ(prices->GetPageCount(), 1);
    EXPECT_EQ(prices->GetTotalRows(), 6);
    EXPECT_EQ(rows[0].ValueByName("area"), QString::fromUtf8("浙江省"));
    EXPECT_DOUBLE_EQ(rows[0].FloatByName("fixPrice"), 10.0);
    EXPECT_DOUBLE_EQ(rows[2].FloatByName("endWeight"), 3.0);
    EXPECT_DOUBLE_EQ(rows[0].FloatByName("continuePrice"), 2.0);
    // No address was passed to GetTieredPrices, yet the request has a full one, so the service
    // fills in a sender of its own.
    EXPECT_EQ(sim.RequestsFor("CainiaoPickupTieredpricingGet").at(0).params["paramFeeTemplateQueryRequest"].ValueByName("senderAddress"),
              QString::fromUtf8("浙江省杭州市西湖区文三路1号"));

    const IPageViewAdapterPtr upcoming = service->GetToBeUseTieredPrices(QString::fromUtf8("上海市"));
    upcoming->SetPageNo(1);
    ASSERT_EQ(upcoming->GetPageData().Count(), 6);
    // 9 instead of the 10 above shows that the upcoming list was read and not the current one.
    EXPECT_DOUBLE_EQ(upcoming->GetPageData()[0].FloatByName("fixPrice"), 9.0);
}

// Covers the list of payment orders: the local creator beside each pickup, the filters, and the
// signal sent by a row action.
TEST_P(CainiaoGuoGuoTest, ThePaymentOrdersShowWhoBookedEachPickupHere)
{
    SelectThreeOrders();
    const auto booked = Supports<IGuoguoPickupData>(service->PickupAndCall()[0]);
    const IPageViewAdapterPtr payments = service->GetPaymentOrders();
    payments->SetPageNo(1);
    // Treat rows as valid for this page only; after each later SetPageNo the test calls
    // GetPageData again.
    const TJson &rows = payments->GetPageData();
    // Three orders were booked, but the two of group 7 share a pickup, so there are two payment
    // orders.
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(payments->GetTotalRows(), 2);
    EXPECT_EQ(rows[0].ValueByName("orderId"), booked->GetOrderId());
    EXPECT_EQ(rows[0].ValueByName("creator"), User);
    const TJson request = sim.RequestsFor("CainiaoPickupPaymentorderGet").at(0).params["paramExportPaymentRequest"];
    // No filter has been set yet, so this status is the list's own default.
    EXPECT_EQ(request.ValueByName("status"), QString::fromUtf8("待支付"));

    payments->SetFilterValue("guoguoOrderIds", booked->GetOrderId());
    payments->SetPageNo(1);
    EXPECT_EQ(payments->GetPageData().Count(), 1);
    // The order id filter is still set, so both conditions apply to the next page.
    payments->SetFilterValue("status", QString::fromUtf8("已完成"));
    payments->SetPageNo(1);
    EXPECT_EQ(payments->GetPageData().Count(), 0);

    // The row actions go to the main window by signals.
    std::atomic<int> cancels{0};
    const qint64 handle = Workers().Wait("CaiNiaoGuoGuo.Order.Cancel", [&](TJob &job) {
        if (job.Params().ValueByName("orderId") == booked->GetOrderId())
            ++cancels;
    });
    // Row 0 has to be the booked pickup again, because the handler counts only that order id. Both
    // filters are therefore emptied and the page is loaded anew before the action runs.
    payments->SetFilterValue("status", QString());
    payments->SetFilterValue("guoguoOrderIds", QString());
    payments->SetPageNo(1);
    ASSERT_EQ(payments->GetActions().size(), 4u);
    EXPECT_EQ(payments->GetActions()[0]->GetDisplayName(), QString::fromUtf8("取消订单"));
    payments->GetActions()[0]->Execute(nullptr, 0);
    ASSERT_TRUE(WaitUntil([&] { return cancels.load() == 1; }));
    Workers().ClearJob(handle);
}

TEST_P(CainiaoGuoGuoTest, TheCouponsListTheSellersCouponsWithTheirStatus)
{
    const ICouponItemListPtr coupons = service->GetCoupons();
    // One object serves both as the coupon list and as its page view, so GetCoupon indexes the
    // rows of the page loaded last.
    const auto page = std::dynamic_pointer_cast<IPageViewAdapter>(coupons);
    ASSERT_TRUE(page);
    page->SetPageNo(1);
    ASSERT_EQ(page->GetPageData().Count(), 4);
    EXPECT_EQ(page->GetTotalRows(), 4);
    const TCouponItem frozen = coupons->GetCoupon(1);
    EXPECT_TRUE(frozen.HasStatus(TCouponStatusItem::cisFrozen));
    EXPECT_FALSE(frozen.HasStatus(TCouponStatusItem::cisNew));
    EXPECT_EQ(frozen.Amount(), Currency::FromRaw(35000));
    const TSimRequest sent = sim.RequestsFor("CainiaoPickupBusinessCouponsGet").at(0);
    EXPECT_EQ(sent.Param("mobile"), "13800000000");
    EXPECT_EQ(sent.Param("userId"), QString::number(shop->GetPlatformAccountId()));

    page->SetFilterValue("couponStatuses", "used");
    page->SetPageNo(1);
    ASSERT_EQ(page->GetPageData().Count(), 1);
    EXPECT_TRUE(coupons->GetCoupon(0).HasStatus(TCouponStatusItem::cisUsed));
}

// Inserts 45 pickups of which every fifth is cancelled: 9 with status 1 and 36 active. The counts
// and first rows below follow from these numbers.
TEST_P(CainiaoGuoGuoTest, TheLocalPickupsListNewestFirstMaskedAndByStatus)
{
    TAqApi q(Db());
    for (int i = 1; i <= 45; ++i) {
        q.SetSql("INSERT INTO top_guoguo (order_id, waybill_no, status, recv_name, recv_mobile, recv_addr) "
                 "VALUES (:id, :waybill, :status, :name, '13912345678', :addr)");
        // One query object serves all passes, so the values of the previous row are cleared before
        // new ones are bound.
        q.ClearParams().Bind(":id", QString::number(i)).Bind(":waybill", QStringLiteral("YT%1").arg(i));
        q.Bind(":status", i % 5 == 0 ? 1 : 0).Bind(":name", QString::fromUtf8("张伟")).Bind(":addr", QString::fromUtf8("文三路 8 号 3 单元"));
        q.ExecSql();
    }
    const IPageViewAdapterPtr local = service->GetLocalOrders();
    local->SetPageNo(1);
    ASSERT_EQ(local->GetPageData().Count(), 20);
    // Without a filter only active pickups are listed: 45 - 9 = 36, which fill two pages of 20.
    EXPECT_EQ(local->GetTotalRows(), 36);
    EXPECT_EQ(local->GetPageCount(), 2);
    const TJson &first = local->GetPageData()[0];
    // Number 45 is the newest but is cancelled, as 45 % 5 is 0, so the list begins with 44.
    EXPECT_EQ(first.ValueByName("order_id"), "44");
    EXPECT_NE(first.ValueByName("recv_name"), QString::fromUtf8("张伟"));
    EXPECT_NE(first.ValueByName("recv_mobile"), "13912345678");

    local->SetFilterValue("status", "1");
    local->SetPageNo(1);
    ASSERT_EQ(local->GetPageData().Count(), 9);
    EXPECT_EQ(local->GetPageData()[0].ValueByName("order_id"), "45");
    // Only an active pickup can be cancelled or reprinted.
    EXPECT_FALSE(local->GetActions()[0]->IsEnabled(nullptr, 0));

    // Pages count from 1, as the page view shows them: page 2 of 20 starts after row 20, the last one
    // after row 40.
    Exec("UPDATE top_guoguo SET status = 0");
    local->SetFilterValue("status", QString());
    local->SetPageNo(2);
    ASSERT_EQ(local->GetPageData().Count(), 20);
    // All 45 are active now. Page 1 holds 45 down to 26, so page 2 begins with 25, and page 3 has
    // the remaining five from 5 down to 1.
    EXPECT_EQ(local->GetPageData()[0].ValueByName("order_id"), "25");
    local->SetPageNo(3);
    EXPECT_EQ(local->GetPageCount(), 3);
    ASSERT_EQ(local->GetPageData().Count(), 5);
    EXPECT_EQ(local->GetPageData()[0].ValueByName("order_id"), "5");
    EXPECT_TRUE(local->GetActions()[0]->IsEnabled(nullptr, 0));
}

// Tests written with TEST_P run only once the suite is instantiated with parameters, which this
// line does.
VELMORA_DB_TEST_SUITE(CainiaoGuoGuoTest);

} // namespace
