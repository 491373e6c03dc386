// The Taobao client base against vendor-sim: the shop check, the busy retry with its waits, the error
// translation, and the code tables of the order and print windows.
#include "adapters/taobao/taobao_platform_service.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "server/top_api.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_methods.h"

namespace {

// Calls go through TTopApi::MyPostGoApi for a shop known by its account name, and the tests
// compare the returned text or the EShopException with the requests the simulator counted. Refuse
// plants an error object for one method in the simulator's state, and Call and CodeOf shorten
// sending and catching. The code tables and the relay list are tested separately, without the
// simulator.
class TopApiTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        AddSimTaobaoShop();
        // This shop has an account name and nothing else, for the case of a shop that exists but
        // is not authorized.
        TTaobaoShopPlatformService::Instance()->GetShopService()->Add()->SetPlatformAccount(QStringLiteral("未授权店"));
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The shops sit in a shared service instance, so they would carry over into the next test.
        ClearTaobaoShops();
        SimTest::TearDown();
    }
    // The "times" member of the error object sets how often the method is refused: 1 refuses once
    // and then answers, -1 goes on refusing.
    void Refuse(const char *method, const char *errorJson)
    {
        sim.WithState([&](TSimState &state) {
            state.data.ForcePath("taobao.errors").Set(QString::fromLatin1(method), TJson::Parse(QByteArray(errorJson)));
        });
    }
    static QString Call(const char *method, const QStringList &params = {})
    {
        return TTopApi::MyPostGoApi(params, QString::fromUtf8(SimTaobao::Nick), QStringLiteral("ignored"),
                                    QString::fromLatin1(method));
    }
    // Gives 0 when nothing is thrown. Exceptions of other types pass through and fail the test.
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

TEST_F(TopApiTest, TheShopIsFoundByItsAccountAndNamedByItsId)
{
    // Parameters are written as name="value", and the quotes don't travel. The shopId of 999 is
    // replaced by the id of the shop found by its account.
    const QString answer = Call("TaobaoShopSellerGet", {"fields=\"sid,title\"", "shopId=999"});
    EXPECT_EQ(TJson::Parse(answer).ValueByPath("shop.sid"), "61370501");
    const QList<TSimRequest> calls = sim.RequestsFor("TaobaoShopSellerGet");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Param("shopId"), QString::number(SimTaobao::ShopId));
    EXPECT_EQ(calls[0].Param("fields"), "sid,title");

    for (const char *nick : {"未授权店", "不存在"}) {
        try {
            TTopApi::MyPostGoApi({}, QString::fromUtf8(nick), QString(), "TaobaoShopSellerGet");
            FAIL() << nick;
        } catch (const EShopException &e) {
            EXPECT_EQ(e.Code(), -1);
            EXPECT_EQ(e.Message(), QStringLiteral("店铺 %1 授权可能过期，请重新授权后重试。").arg(QString::fromUtf8(nick)));
        }
    }
    // Still the one request from above: both failing shops are turned down before anything is
    // sent.
    EXPECT_EQ(sim.CountFor("TaobaoShopSellerGet"), 1);
}

TEST_F(TopApiTest, ABusyMarketplaceIsWaitedForAtMostThreeTimes)
{
    // Waits are counted on this clock, so the test doesn't really sleep.
    TManualClock clock;
    TClockOverride use(clock);
    const char *busy = R"({"code":"7","msg":"App Call Limited","sub_code":"accesscontrol.limited-by-app-access-count","sub_msg":"This ban will last for 3 seconds","times":%1})";
    // The temporary byte array lives until the end of this full expression, long enough for Refuse
    // to parse it.
    Refuse("TaobaoShopSellerGet", QByteArray(busy).replace("%1", "1").constData());
    EXPECT_FALSE(Call("TaobaoShopSellerGet", {"fields=\"sid\""}).isEmpty());
    // One refusal and one success make two requests, with one wait between them.
    EXPECT_EQ(sim.CountFor("TaobaoShopSellerGet"), 2);
    EXPECT_EQ(clock.SleepCount(), 1);

    Refuse("TaobaoUserSellerGet", QByteArray(busy).replace("%1", "-1").constData());
    try {
        Call("TaobaoUserSellerGet", {"fields=\"nick\""});
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -8);
        // The message gives the same 3 seconds as the marketplace's sub_msg.
        EXPECT_EQ(e.Message(), QStringLiteral("接口调用过于频繁，请 3 秒后再试"));
    }
    EXPECT_EQ(sim.CountFor("TaobaoUserSellerGet"), 3);
    // One wait came from the first call and three from this one, so each of its three refusals is
    // followed by a wait.
    EXPECT_EQ(clock.SleepCount(), 4);
    // Four full waits would reach this limit, so at least one of them is shorter than BusyWaitMs.
    EXPECT_LT(clock.Slept(), 4 * qint64(TTopApi::BusyWaitMs));
}

TEST_F(TopApiTest, OtherErrorsAreRaisedAfterOneAttempt)
{
    Refuse("TaobaoShopSellerGet", R"({"code":"27","msg":"Invalid session","sub_code":"","sub_msg":"session expired","times":-1})");
    EXPECT_NE(CodeOf([] { Call("TaobaoShopSellerGet", {"fields=\"sid\""}); }), 0);
    try {
        Call("TaobaoShopSellerGet", {"fields=\"sid\""});
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("店铺授权已失效，请重新授权"));
        // An error with a translation rule must carry neither the busy code -8 nor the code -99 of
        // an error without a rule.
        EXPECT_NE(e.Code(), -8);
        EXPECT_NE(e.Code(), -99);
    }
    EXPECT_EQ(sim.CountFor("TaobaoShopSellerGet"), 2);  // one attempt per call

    // No rule for the error: -99 with the marketplace's error object as the message.
    Refuse("TaobaoItemSkuGet", R"({"code":"99","msg":"odd","sub_code":"isv.odd","sub_msg":"odd","times":-1})");
    try {
        Call("TaobaoItemSkuGet", {"skuId=\"1\"", "fields=\"x\""});
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -99);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("isv.odd")));
    }

    // A failed reply without an error object: the reply's own code and message.
    TSimFault fault;
    fault.code = 9;
    sim.SetFault("TaobaoLogisticsAddressSearch", fault);
    try {
        Call("TaobaoLogisticsAddressSearch", {"rdef=\"get_def\""});
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), 9);
        EXPECT_EQ(e.Message(), QStringLiteral("模拟错误 9"));
    }
}

// One row of the table test: the lookup to call, its input and the expected result, as UTF-8. The
// name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct TCodeCase {
    const char *name;
    QString (*lookup)(const QString &);
    const char *in;
    const char *out;
};

// The two directions need not mirror each other: the unknown flag "9" reads as grey, yet grey maps
// back to "0". Codes may match regardless of case, while a status name with a trailing blank finds
// nothing and gives an empty string.
const TCodeCase CodeCases[] = {
    {"FlagUnknownIsGrey", TTopApi::GetSellerFlagCnByEn, "9", "灰色"},
    {"GreyIsZero", TTopApi::GetSellerFlagEnByCn, "灰色", "0"},
    {"StatusIgnoresCase", TTopApi::GetStatusCnByEn, "wait_buyer_pay", "等待买家付款"},
    {"StatusNameIsExact", TTopApi::GetStatusEnByCn, "等待买家付款 ", ""},
    {"StatusNameWithComma", TTopApi::GetStatusEnByCn, "买家已签收,货到付款专用", "TRADE_BUYER_SIGNED"},
    {"TypeByName", TTopApi::GetTypeEnByCn, "经销平台", "jingxiao"},
    {"RefundByCode", TTopApi::GetRefundStatusCnByEn, "SUCCESS", "退款成功"},
    {"FenxiaoTrade", TTopApi::GetTradeStatusByFenXiao, "PAY_WAIT_ACOUNT_GOODS_CONFIRM", "WAIT_BUYER_CONFIRM_GOODS"},
    {"FenxiaoOrder", TTopApi::GetOrderStatusByFenXiao, "TRADE_REFUNDING", "TRADE_CLOSED"},
    {"FenxiaoRefunded", TTopApi::GetOrderRefundStatusByFenXiao, "TRADE_CLOSED", "SUCCESS"},
    {"FenxiaoRefunding", TTopApi::GetOrderRefundStatusByFenXiao, "TRADE_REFUNDING", "WAIT_SELLER_AGREE"},
    {"FenxiaoNoRefund", TTopApi::GetOrderRefundStatusByFenXiao, "", "NO_REFUND"},
    {"IdToFirstCode", TTopApi::getTemplateCodeByCaiNiaoStdTemplateId, "250621", "CxDBKDCluster"},
    {"SharedIdFirstCode", TTopApi::getTemplateCodeByCaiNiaoStdTemplateId, "250934", "C3BESTQJT"},
    {"CodeToId", TTopApi::getCaiNiaoStdTemplateIdByTemplateCode, "C3DBKDCluster", "250621"},
};

class TopApiCodes : public testing::TestWithParam<TCodeCase> {};

TEST_P(TopApiCodes, LookUpTheTable)
{
    EXPECT_EQ(GetParam().lookup(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Table, TopApiCodes, testing::ValuesIn(CodeCases),
                         [](const testing::TestParamInfo<TCodeCase> &i) { return std::string(i.param.name); });

TEST(TopApiServers, TheBuiltInRelaysServeWhenTheSettingsNameNone)
{
    // Drops any list kept from earlier, so the next call has to build it; the release at the end
    // leaves none behind for other tests.
    TOpenApi::ReleaseTopServers();
    const IShopServersPtr servers = TTopApi::GetServers();
    ASSERT_EQ(servers->GetCount(), 6);
    EXPECT_EQ(servers->GetActiveIndex(), 0);
    EXPECT_TRUE(servers->GetActiveServer()->ServiceUrl.endsWith(QStringLiteral("/jserver/webapi/")));
    // A second call hands out the same list object, not a new one.
    EXPECT_EQ(TTopApi::GetServers(), servers);
    TOpenApi::ReleaseTopServers();
}

} // namespace
