// The older Taobao wrappers against vendor-sim: each method's parameters as they travel (names in camel
// case, the typing of their texts, empty filters still sent), the courier codes Taobao knows otherwise,
// the bulky-goods consignment with its installation offer, the seller's secret and the audit reports.
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "adapters/taobao/top_wrapper_apis.h"
#include "platform/model/shop_exception.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/taobao_wrapper_methods.h"

#include <QRegularExpression>

namespace {

// Each test calls the static wrapper methods for one signed-in shop and then inspects two things:
// what the simulator recorded of the request and what came back as reply or exception code. The
// fixture prepares the shop and empties the request log, so Sent can look up the latest call of a
// method and Names can compare its parameter order. Tests that need special orders change the
// simulator's state before they call. Where an absence is asserted, the log is cleared first or
// the background worker is waited for, since an earlier or late request would spoil the result.
const QString Nick = QString::fromUtf8(SimTaobao::Nick);
// The plain order the tests use when they need no special state; the bulky-goods test relies on it
// having no installation offer.
const QString Tid = QStringLiteral("3300000000000010");

// Shared setup and helpers for the wrapper tests. The wrappers are static and find the shop by its
// nick, so the shop has to be registered before a test body runs.
class TopWrapperTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        AddSimTaobaoShop();
        // Signing in and adding the shop may leave requests of their own; emptying the log last
        // leaves a test with only what it causes itself.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The shops go before the base class takes down what SetUp started first, the reverse of
        // the setup order.
        ClearTaobaoShops();
        SimTest::TearDown();
    }
    // Returns the parameters of the latest recorded call by value, so a test can keep one result
    // while it makes further calls. Without any call it returns an empty TJson, so a request that
    // never left shows up as a failed comparison and not as a crash.
    TJson Sent(const char *method)
    {
        const QList<TSimRequest> calls = sim.RequestsFor(QString::fromLatin1(method));
        return calls.isEmpty() ? TJson() : calls.last().params;
    }
    // Lists the parameter names in the order they were sent, which makes comparisons sensitive to
    // order as well as presence. The shopId is taken out so that expectations name just the
    // method's own parameters.
    static QStringList Names(const TJson &params)
    {
        QStringList names;
        for (int i = 0; i < params.Count(); ++i)
            names << params.NameAt(i);
        names.removeAll("shopId");
        return names;
    }
    // Turns a thrown shop exception into its code and a normal return into 0, so a refusal can be
    // checked in one expression. Exceptions of other types pass through and fail the test.
    static int CodeOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const EShopException &e) {
            return e.Code();
        }
        return 0;
    }
};

TEST_F(TopWrapperTest, BothSendsQuoteTheirIds)
{
    // The empty sub-order is left out altogether, while the empty senderId, cancelId and feature
    // still travel. The courier code 2608021499_235 must arrive as DISTRIBUTOR_12017865.
    TTopLogisticsApi::TaobaoLogisticsOfflineSend(Nick, "key", Tid, "", "false", "123", "2608021499_235", "", "", "",
                                                 "10.0.0.1");
    TJson offline = Sent("TaobaoLogisticsOfflineSend");
    EXPECT_EQ(Names(offline), QStringList({"tid", "isSplit", "outSid", "companyCode", "senderId", "cancelId",
                                            "feature", "sellerIp"}));
    EXPECT_TRUE(offline["outSid"].IsString());
    EXPECT_TRUE(offline["isSplit"].IsBool());
    EXPECT_EQ(offline.ValueByName("companyCode"), "DISTRIBUTOR_12017865");

    TTopLogisticsApi::TaobaoLogisticsOfflineSend(Nick, "key", Tid, "123", "true", "YT1", "CN7000001003751", "", "", "",
                                                 "");
    offline = Sent("TaobaoLogisticsOfflineSend");
    // Comparing the text alone would not show whether 123 travelled quoted, so the type is checked
    // first.
    ASSERT_TRUE(offline["subTid"].IsString());
    EXPECT_EQ(offline.ValueByName("subTid"), "123");
    EXPECT_EQ(offline.ValueByName("companyCode"), "DISTRIBUTOR_13211725");

    // Numeric waybill numbers keep their leading zeros and every digit.
    TTopLogisticsApi::TaobaoLogisticsOnlineSend(Nick, "key", Tid, "0123", "true", "00456789012345678901234",
                                                "CN7000001003751", "", "", "", "");
    const TJson online = Sent("TaobaoLogisticsOnlineSend");
    ASSERT_TRUE(online["subTid"].IsString());
    ASSERT_TRUE(online["outSid"].IsString());
    EXPECT_EQ(online.ValueByName("subTid"), "0123");
    // The number has 23 digits, two of them leading zeros. As a JSON number it would lose the
    // zeros, and the remaining 21 digits exceed a 64-bit integer, so only a string brings it
    // through unchanged.
    EXPECT_EQ(online.ValueByName("outSid"), "00456789012345678901234");
    EXPECT_EQ(online.ValueByName("companyCode"), "DISTRIBUTOR_13211725");
    EXPECT_EQ(TJson::Parse(TTopLogisticsApi::TaobaoLogisticsDummySend(Nick, "", QStringLiteral("3300000000000011"), "", ""))
                  .BoolByPath("shipping.is_success"),
              true);

    // The marketplace's refusal surfaces as the domain error; an unknown shop never leaves the client.
    EXPECT_NE(CodeOf([] { TTopLogisticsApi::TaobaoLogisticsOnlineSend(Nick, "", "1", "", "", "1", "YTO", "", "", "", ""); }),
              0);
    // The refused send above did reach the simulator; clearing here makes the count of 0 speak for
    // the unknown shop alone.
    sim.ClearRequests();
    EXPECT_EQ(CodeOf([] { TTopLogisticsApi::TaobaoAreasGet("别人的店", "", "id"); }), -1);
    EXPECT_EQ(sim.Requests().size(), 0);
}

TEST_F(TopWrapperTest, EachWrapperSendsItsParametersInOrderEmptyOnesToo)
{
    // Taobao takes a seller's rating of a finished order only.
    sim.WithState([](TSimState &state) {
        // This order exists for the TaobaoTraderateAdd row below, which names the same tid;
        // without it that call would have no finished order to rate.
        TJson finished = TJson::Object();
        finished.Add("tid", "3300000000000090");
        finished.Add("status", "TRADE_FINISHED");
        finished.Add("end_time", state.Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QString::number(SimTaobao::ShopId))
            .ForcePath(QStringLiteral("trades")).Add(finished);
    });
    using TCall = std::function<void()>;
    // One row per method: its name at the simulator, a call with mostly empty arguments, and the
    // names expected in sending order. The empty list for TaobaoTimeGet means that nothing but the
    // shopId may be sent. In the trace search row the empty sub-order is the exception: it is
    // omitted, not sent empty.
    const struct {
        const char *method;
        TCall call;
        QStringList names;
    } table[] = {
        {"TaobaoLogisticsPartnersGet", [] { TTopLogisticsApi::TaobaoLogisticsPartnersGet(Nick, "", "cod", "", "", "", ""); },
         {"serviceType", "sourceId", "targetId", "goodsValue", "isNeedCarriage"}},
        {"TaobaoLogisticsTraceSearch", [] { TTopLogisticsApi::TaobaoLogisticsTraceSearch(Nick, "", Tid, "false", ""); },
         {"tid", "sellerNick", "isSplit"}},
        {"TaobaoLogisticsOrdersGet",
         [] { TTopLogisticsApi::TaobaoLogisticsOrdersGet(Nick, "", "tid", "", "", "", "", "", "", "", "", "", "", ""); },
         {"fields", "tid", "buyerNick", "status", "sellerConfirm", "receiverName", "startCreated", "endCreated",
          "freightPayer", "type", "pageNo", "pageSize"}},
        {"TaobaoLogisticsOrdersDetailGet",
         [] { TTopLogisticsApi::TaobaoLogisticsOrdersDetailGet(Nick, "", "tid", "", "", "", "", "", "", "", "", "", "1", "40"); },
         {"fields", "tid", "buyerNick", "status", "sellerConfirm", "receiverName", "startCreated", "endCreated",
          "freightPayer", "type", "pageNo", "pageSize"}},
        {"TaobaoLogisticsAddressSearch", [] { TTopLogisticsApi::TaobaoLogisticsAddressSearch(Nick, "", ""); }, {"rdef"}},
        {"TaobaoLogisticsCompaniesGet", [] { TTopLogisticsApi::TaobaoLogisticsCompaniesGet(Nick, "", "code,name", "", ""); },
         {"fields", "isRecommended", "orderMode"}},
        {"TaobaoTradesSoldGet",
         [] { TTopTradeApi::TaobaoTradesSoldGet(Nick, "", "tid", "", "", "", "", "", "", "", "", "", "", ""); },
         {"fields", "startCreated", "endCreated", "status", "buyerNick", "type", "extType", "rateStatus", "tag",
          "pageNo", "pageSize", "useHasNext"}},
        {"TaobaoTradesSoldIncrementGet",
         [] { TTopTradeApi::TaobaoTradesSoldIncrementGet(Nick, "", "tid", "2026-12-16 00:00:00", "2026-12-16 01:00:00", "", "", "", "", "", "", ""); },
         {"fields", "startModified", "endModified", "status", "type", "extType", "tag", "pageNo", "pageSize", "useHasNext"}},
        {"TaobaoTradesSoldIncrementvGet",
         [] { TTopTradeApi::TaobaoTradesSoldIncrementvGet(Nick, "", "tid", "2026-12-16 00:00:00", "2026-12-16 01:00:00", "", "", "", "", "", "", ""); },
         {"fields", "startCreate", "endCreate", "status", "type", "extType", "tag", "pageNo", "pageSize", "useHasNext"}},
        {"TaobaoTradeMemoUpdate", [] { TTopTradeApi::TaobaoTradeMemoUpdate(Nick, "", Tid, "备注", "1", "false"); },
         {"tid", "memo", "flag", "reset"}},
        {"TaobaoFenxiaoOrdersGet",
         [] { TTopFenXiaoApi::TaobaoFenxiaoOrdersGet(Nick, "", "", "", "", "trade_time_type", "1", "50", "", "", ""); },
         {"status", "startCreated", "endCreated", "timeType", "pageNo", "pageSize", "purchaseOrderId", "fields", "tcOrderId"}},
        {"TaobaoFenxiaoOrderRemarkUpdate", [] { TTopFenXiaoApi::TaobaoFenxiaoOrderRemarkUpdate(Nick, "", "77", "m", "2"); },
         {"purchaseOrderId", "supplierMemo", "supplierMemoFlag"}},
        {"TaobaoTraderateAdd", [] { TTopRateApi::TaobaoTraderateAdd(Nick, "", "3300000000000090", "", "good", "seller", "", "false"); },
         {"tid", "oid", "result", "role", "content", "anony"}},
        {"TaobaoTraderateListAdd", [] { TTopRateApi::TaobaoTraderateListAdd(Nick, "", Tid, "good", "seller", "谢谢", ""); },
         {"tid", "result", "role", "content", "anony"}},
        {"TaobaoTraderatesGet",
         [] { TTopRateApi::TaobaoTraderatesGet(Nick, "", "tid", "get", "seller", "", "", "", "", "", "", "", ""); },
         {"fields", "rateType", "role", "result", "pageNo", "pageSize", "startDate", "endDate", "tid", "useHasNext", "numIid"}},
        {"TaobaoSellercatsListGet", [] { TTopShopApi::TaobaoSellercatsListGet(Nick, ""); }, {"nick"}},
        {"TaobaoUserSellerGet", [] { TTopUserApi::TaobaoUserSellerGet(Nick, "", "nick,type"); }, {"fields"}},
        {"TaobaoTimeGet", [] { TTopToolApi::TaobaoTimeGet(Nick, ""); }, {}},
        {"TaobaoTopSdkFeedbackUpload", [] { TTopToolApi::TaobaoTopSdkFeedbackUpload(Nick, "", "1", "{}"); },
         {"type", "content"}},
    };
    // The log is not cleared between rows; this works because no method occurs twice in the table,
    // so the latest call of a method is its own row's. The trace puts the method's name into a
    // failure message.
    for (const auto &row : table) {
        SCOPED_TRACE(row.method);
        ASSERT_NO_THROW(row.call());
        EXPECT_EQ(Names(Sent(row.method)), row.names);
    }
    // The caller passes no separate seller name here: the wrapper fills it in from the nick that
    // selects the shop.
    EXPECT_EQ(Sent("TaobaoLogisticsTraceSearch").ValueByName("sellerNick"), Nick);
    EXPECT_EQ(Sent("TaobaoSellercatsListGet").ValueByName("nick"), Nick);
    TTopShopApi::TaobaoShopGet(Nick, "", "sid,title");
    EXPECT_EQ(TJson::Parse(TTopShopApi::TaobaoShopGet(Nick, "", "sid,title")).ValueByPath("shop.sid"), "61370501");
    EXPECT_EQ(Sent("TaobaoShopGet").ValueByName("nick"), Nick);
    // With a sub-order given, subTid appears, and it comes after the names that the table row
    // expects.
    TTopLogisticsApi::TaobaoLogisticsTraceSearch(Nick, "", Tid, "true", "3300000000000010_1");
    EXPECT_EQ(Names(Sent("TaobaoLogisticsTraceSearch")).last(), "subTid");
}

// The refunds of the last two days, 50 a page, as the refund update asks them: the refunding lines with
// their line's status, page after page while Taobao says more follow; status, buyer and type go out only
// when given, and a window without refunds answers no list.
TEST_F(TopWrapperTest, TheRefundListPagesThroughTheRefundingLinesOfTheWindow)
{
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QStringList refunding;
    sim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 240, 5, 1);
        TJson &shop = state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QStringLiteral("501"));
        // Starting the orders six hours ago puts them inside the two-day window asked for below
        // and well after the old window at the end.
        shop.ForcePath(QStringLiteral("orders")).Set("start", start);
        const QStringList paid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"));
        TJson &marks = shop.ForcePath(QStringLiteral("orderMarks"));
        // Every paid order gets a refund, alternating by index: even ones wait for the seller, odd
        // ones are done. With 61 orders that makes 31 waiting and 30 done, which is why the later
        // count rounds up.
        for (int i = 0; i < paid.size(); ++i)
            marks.ForcePath(paid[i]).Set("refundStatus", i % 2 ? QStringLiteral("SUCCESS") : QStringLiteral("WAIT_SELLER_AGREE"));
        refunding = paid;
    });
    ASSERT_GT(refunding.size(), 50) << "more than one page of refunds";
    const QDateTime now = QDateTime::currentDateTime();
    const QString from = now.addDays(-2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString to = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString fields = QStringLiteral("tid,oid,order_status,status,seller_nick");
    QStringList found;
    int pages = 0;
    for (int page = 1;; ++page) {
        // The wrapper takes the end of the window before its start, although startModified is sent
        // first. Swapping the two arguments would ask for a window that ends before it begins.
        const TJson reply = TJson::Parse(TTopRefundApi::TaobaoRefundsReceiveGet(Nick, "", "true", "50", QString::number(page), to, from,
                                                                               "", "", "", fields)
                                             .toUtf8());
        ++pages;
        const TJson *list = reply.ItemByPath(QStringLiteral("refunds.refundList"));
        // The assertion has to stop the test here, because the lines below dereference the list.
        ASSERT_NE(list, nullptr) << reply.ToString().toStdString();
        EXPECT_LE(list->Count(), 50);
        for (int i = 0; i < list->Count(); ++i) {
            const TJson &refund = (*list)[i];
            found << refund.ValueByName("tid");
            // Two states travel side by side: orderStatus belongs to the order line, status to the
            // refund itself.
            EXPECT_EQ(refund.ValueByName("orderStatus"), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
            EXPECT_TRUE(refund.ValueByName("status") == QLatin1String("SUCCESS") || refund.ValueByName("status") == QLatin1String("WAIT_SELLER_AGREE"));
            EXPECT_FALSE(refund.ValueByName("oid").isEmpty());
        }
        // A missing flag counts as false, so the loop ends on a reply that does not announce more
        // pages.
        if (!reply.BoolByName(QStringLiteral("hasNext"), false))
            break;
    }
    // Rounds up to whole pages: 120 refunds give (120 + 49) / 50 = 3, and 100 give exactly 2, so
    // an extra empty page would fail.
    EXPECT_EQ(pages, (int(refunding.size()) + 49) / 50);
    // The order of the refunds is not part of the check, but sorting keeps duplicates, so a refund
    // repeated on two pages or lost between them still fails.
    found.sort();
    refunding.sort();
    EXPECT_EQ(found, refunding);
    EXPECT_EQ(Names(Sent("TaobaoRefundsReceiveGet")), (QStringList{"fields", "startModified", "endModified", "pageNo", "pageSize", "useHasNext"}));
    EXPECT_EQ(Sent("TaobaoRefundsReceiveGet").ValueByName("pageSize"), QStringLiteral("50"));

    // A refund state asked for; then a window before any of the shop's orders.
    const TJson agreed = TJson::Parse(
        TTopRefundApi::TaobaoRefundsReceiveGet(Nick, "", "true", "100", "1", to, from, "WAIT_SELLER_AGREE", "", "", fields).toUtf8());
    EXPECT_EQ(Names(Sent("TaobaoRefundsReceiveGet")),
              (QStringList{"fields", "status", "startModified", "endModified", "pageNo", "pageSize", "useHasNext"}));
    ASSERT_NE(agreed.ItemByPath(QStringLiteral("refunds.refundList")), nullptr);
    // Counts the even indexes, rounded up. It compares a single page of 100, so it holds while no
    // more than 100 refunds are waiting.
    EXPECT_EQ(agreed.ItemByPath(QStringLiteral("refunds.refundList"))->Count(), (int(refunding.size()) + 1) / 2);
    const QString before = now.addDays(-30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const TJson none = TJson::Parse(TTopRefundApi::TaobaoRefundsReceiveGet(Nick, "", "true", "50", "1",
                                                                          now.addDays(-28).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                                          before, "", "", "", fields)
                                        .toUtf8());
    EXPECT_EQ(none.ItemByPath(QStringLiteral("refunds")), nullptr);
    // The fallback is true here, unlike in the loop, so the reply has to say false explicitly to
    // pass.
    EXPECT_FALSE(none.BoolByName(QStringLiteral("hasNext"), true));
}

TEST_F(TopWrapperTest, TheSecretRequestFlagsDistributionOrdersByTheKeyAndIsNeverRepeated)
{
    TTopToolApi::TaobaoTopSecretGet(Nick, "fenxiao");
    const TJson first = Sent("TaobaoTopSecretGet");
    ASSERT_TRUE(first["isFenXiao"].IsBool());
    EXPECT_TRUE(first["isFenXiao"].AsBool());
    // Only the exact lower-case key sets the flag; "Fenxiao" does not. The fallback of true makes
    // an absent flag fail too.
    for (const char *key : {"", "Fenxiao", "session"}) {
        TTopToolApi::TaobaoTopSecretGet(Nick, key);
        EXPECT_FALSE(Sent("TaobaoTopSecretGet")["isFenXiao"].AsBool(true)) << key;
    }
    const QString random = first.ValueByName("randomNum");
    EXPECT_EQ(random.size(), 32);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{32}$").match(random).hasMatch());
    // Compares the first call's number with that of the latest call, the one made with "session".
    EXPECT_NE(Sent("TaobaoTopSecretGet").ValueByName("randomNum"), random);
}

TEST_F(TopWrapperTest, BulkyGoodsConsignmentCarriesTheFirstInstallationOffer)
{
    const QString offered = QString::fromLatin1(SimTaobaoWrappers::InstallTid);
    // The blanks around the courier code are deliberate: the code must still be recognised and
    // translated.
    TTopLogisticsApi::TaobaoWlbOrderJzConsign(Nick, "", offered, "YT9", " 2608021499_235 ", "S-1");
    TJson sent = Sent("TaobaoWlbOrderJzConsign");
    EXPECT_EQ(Names(sent), QStringList({"senderId", "tid", "jzTopArgs", "insTpDto", "lgTpDto"}));
    EXPECT_EQ(sent["jzTopArgs"].ValueByName("mailNo"), "YT9");
    // Comparing the whole text also fixes the key order and that price and id stay numbers.
    EXPECT_EQ(sent["insTpDto"].ToString(), R"({"code":"INS-88","name":"万师傅安装","price":1500,"partner":{"id":7}})");
    EXPECT_EQ(sent["lgTpDto"].ValueByName("code"), "DISTRIBUTOR_12017865");
    EXPECT_EQ(sent.ValueByName("shopId"), QString::number(SimTaobao::ShopId));

    // Without an offer or a sender, insTpDto and senderId are left out, not sent empty.
    // CN7000001003751 stays as it is here, whereas the ordinary sends translate it to
    // DISTRIBUTOR_13211725.
    TTopLogisticsApi::TaobaoWlbOrderJzConsign(Nick, "", Tid, "YT10", "CN7000001003751", "");
    sent = Sent("TaobaoWlbOrderJzConsign");
    EXPECT_EQ(Names(sent), QStringList({"tid", "jzTopArgs", "lgTpDto"}));
    EXPECT_EQ(sent["lgTpDto"].ValueByName("code"), "CN7000001003751");

    sim.ClearRequests();
    // A missing order number is refused before any request, for the consignment and the query
    // alike, so neither adds to the query count below.
    EXPECT_EQ(CodeOf([] { TTopLogisticsApi::TaobaoWlbOrderJzConsign(Nick, "", "", "YT1", "YTO", ""); }), -2);
    EXPECT_EQ(CodeOf([] { TTopLogisticsApi::TaobaoWlbOrderJzConsign(Nick, "", Tid, "", "YTO", ""); }), -2);
    EXPECT_EQ(CodeOf([] { TTopLogisticsApi::TaobaoWlbOrderJzQuery(Nick, "", ""); }), -2);
    EXPECT_EQ(sim.CountFor("TaobaoWlbOrderJzConsign"), 0);
    EXPECT_EQ(sim.CountFor("TaobaoWlbOrderJzQuery"), 1);  // the consignment without a waybill asked first
    EXPECT_EQ(CodeOf([] { TTopLogisticsApi::TaobaoWlbOrderJzQuery("别人的店", "", Tid); }), -1);
}

TEST_F(TopWrapperTest, OrderReadsReportTheirOrdersToTheAuditOnlyWhenTheyAnswer)
{
    // Any gateway reply sets the server's time, which the audit reports carry.
    Helper().Rest(QStringLiteral("SessionCheck"), THttpPairs{}, QStringLiteral("core-v4"));
    // The worker is created before the reads so that it is there when they report their orders.
    auto worker = std::make_unique<TTaobaoYchWorker>();
    // The shop's sold list and full trades come from vendor-sim's order generator.
    const QString sold = TTopTradeApi::TaobaoTradesSoldGet(Nick, "", "tid", "2000-01-01 00:00:00", "2100-01-01 00:00:00",
                                                           "", "", "", "", "", "", "1", "40", "");
    QStringList soldTids;
    // The quote is optional in the pattern, so tids are found whether the reply writes them as
    // strings or numbers.
    for (const auto &match : QRegularExpression(QStringLiteral("\"tid\":\"?(\\d+)")).globalMatch(sold))
        soldTids << match.captured(1);
    // The next call uses the second entry, so fewer than two must stop the test.
    ASSERT_GE(soldTids.size(), 2) << sold.toStdString();
    TTopTradeApi::TaobaoTradeFullinfoGet(Nick, "", "tid", soldTids[1]);
    EXPECT_NE(CodeOf([] { TTopTradeApi::TaobaoTradeGet(Nick, "", "tid", "3300000000000099"); }), 0);
    TTopTradeApi::TaobaoTradeMemoAdd(Nick, "", "3300000000000011", "memo", "1");
    ASSERT_TRUE(WaitFor([&] { return !worker->Runner().Busy(); }));
    // An idle worker may simply not have started yet, so the test also waits for a first report to
    // arrive. The second idle wait then lets remaining reports finish; otherwise the checks for
    // absent orders could pass too early.
    ASSERT_TRUE(WaitFor([&] {
        bool done = false;
        sim.WithState([&](TSimState &state) { done = state.data["taobao"]["ychOrders"].Count() > 0; });
        return done;
    }));
    ASSERT_TRUE(WaitFor([&] { return !worker->Runner().Busy(); }));
    QString reported;
    sim.WithState([&](TSimState &state) { reported = state.data["taobao"]["ychOrders"].ToString(); });
    EXPECT_TRUE(reported.contains(soldTids[1]));  // the full trade
    EXPECT_FALSE(reported.contains("3300000000000099"));
    EXPECT_FALSE(reported.contains("3300000000000011"));  // a memo is no order read
}

} // namespace
