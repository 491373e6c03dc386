// Taobao's security audit against vendor-sim: which order ids a report records, the upload in chunks of
// 100, facts kept when an upload fails, the absent audit library's fallbacks and the signed risk calls.
#include "adapters/taobao/taobao_keys.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/http_pool.h"
#include "sim_test.h"
#include "vendor_sim/taobao_methods.h"

namespace {

// Reports are queued and uploaded by the worker's own runs, so a test calls Settle until its
// runner is idle and only then reads what the simulator stored, through Taobao, or what the worker
// still holds, through Cached. SetUp signs in and obtains the server's time before it builds the
// worker, because order uploads wait for that time; the deferred test works without this fixture
// so that it can start before the time is known. Login reports and risk calls are checked straight
// after the call, with no settling.
class TaobaoYchTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        // The name comes back in the uploaded records, both as userName and inside the url.
        Helper().SetUserName(QStringLiteral("velmora"));
        // Any gateway reply sets the server's time.
        Helper().Rest(QStringLiteral("SessionCheck"), THttpPairs{}, QStringLiteral("core-v4"));
        // A fatal failure here skips the test body but still runs TearDown, where resetting an
        // empty worker does no harm.
        ASSERT_TRUE(Helper().ServerTimeReady());
        worker = std::make_unique<TTaobaoYchWorker>();
        // Drops the sign-in and SessionCheck requests, so the request counts in a test start from
        // zero.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The worker ends before the base fixture tears down, so no run of it can outlive the
        // simulator it talks to.
        worker.reset();
        SimTest::TearDown();
    }
    TJson Taobao(const QString &member)
    {
        TJson value;
        // Assigned inside the callback so that the test can read the value after WithState has
        // returned.
        sim.WithState([&](TSimState &state) { value = state.data["taobao"][member]; });
        return value;
    }
    // Lets the runs the reports woke end.
    void Settle() { ASSERT_TRUE(WaitFor([this] { return !worker->Runner().Busy(); })); }

    std::unique_ptr<TTaobaoYchWorker> worker;
};

TEST_F(TaobaoYchTest, ReportsRecordTheOrderIdsOfEachReplyShape)
{
    TTaobaoYchWorker &w = *worker;
    w.ReportOrder(QStringLiteral("下载订单"), QStringLiteral(R"({"trade_fullinfo_get_response":{"trade":{"tid":"3300_9"}}})"));
    w.ReportOrder(QStringLiteral("下载订单"),
                  QStringLiteral(R"({"trades_sold_get_response":{"trades":{"trade":[{"tid":"11"},{"tid":"12_1"},{"tid":"13"}]}}})"));
    w.ReportOrder(QStringLiteral("打印订单"), QStringLiteral("778899"));
    // The empty entry and the split id 2_3 both drop out, which leaves 1 and 4 under this
    // operation.
    w.ReportOrder(QStringLiteral("打印订单"), QStringList{"1", "", "2_3", "4"});
    // The ids come as one comma-separated text and go up as the array ["1","4"].
    w.ReportSend(QStringLiteral("1,4"), QStringLiteral("https://courier.example/api"));
    Settle();
    // Reports that arrive during a run go up with the run after it, so the calls may be more than two.
    const TJson orders = Taobao("ychOrders");
    // The single-order form records its tid as it stands; the others skip split-order ids.
    QStringList ids;
    // Flattens the uploads to "operation:tid" strings, so the comparison doesn't depend on how the
    // runs grouped the ids.
    for (int i = 0; i < orders.Count(); ++i)
        for (int j = 0; j < orders[i]["tradeIds"].Count(); ++j)
            ids << orders[i].ValueByName("operation") + u':' + orders[i]["tradeIds"][j].AsString();
    // Both lists are sorted because the order in which the operations go up is not part of the
    // rule tested here.
    ids.sort();
    QStringList wanted{QStringLiteral("下载订单:3300_9"), QStringLiteral("下载订单:11"), QStringLiteral("下载订单:13"),
                       QStringLiteral("打印订单:778899"), QStringLiteral("打印订单:1"), QStringLiteral("打印订单:4")};
    wanted.sort();
    EXPECT_EQ(ids, wanted);
    const TJson sends = Taobao("ychSends");
    ASSERT_EQ(sends.Count(), 1);
    EXPECT_EQ(sends[0]["tradeIds"].ToString(), R"(["1","4"])");
    EXPECT_EQ(sends[0].ValueByName("sendTo"), "https://courier.example/api");
}

TEST_F(TaobaoYchTest, OrdersGoUpInChunksOfAHundred)
{
    QStringList ids;
    // The ids have 16 digits, beyond a 32-bit int, and no underscore, so none is skipped as a
    // split order: all 250 must arrive, as 100 + 100 + 50.
    for (int i = 0; i < 250; ++i)
        ids << QString::number(5500000000000000LL + i);
    worker->ReportOrder(QStringLiteral("查看隐私数据"), ids);
    worker->ReportSend(QStringLiteral("1,2,3"), QStringLiteral("导出.xlsx"));
    Settle();
    const TJson orders = Taobao("ychOrders");
    // Fatal, because the lines below index all three chunks.
    ASSERT_EQ(orders.Count(), 3);
    EXPECT_EQ(orders[0]["tradeIds"].Count(), 100);
    EXPECT_EQ(orders[1]["tradeIds"].Count(), 100);
    EXPECT_EQ(orders[2]["tradeIds"].Count(), 50);
    EXPECT_EQ(orders[0].ValueByName("operation"), QStringLiteral("查看隐私数据"));
    EXPECT_EQ(orders[0].ValueByName("userName"), "velmora");
    // Only the start and the end of the url are pinned; the part between them is left open.
    EXPECT_TRUE(orders[0].ValueByName("url").startsWith(QStringLiteral("/order/velmora/")));
    EXPECT_TRUE(orders[0].ValueByName("url").endsWith(QStringLiteral("/查看隐私数据")));
    EXPECT_TRUE(orders[0]["hardEnvInfo"].IsObject());
    const TJson sends = Taobao("ychSends");
    ASSERT_EQ(sends.Count(), 1);
    EXPECT_EQ(sends[0]["tradeIds"].ToString(), R"(["1","2","3"])");
    EXPECT_EQ(sends[0].ValueByName("sendTo"), QStringLiteral("导出.xlsx"));
    // Once everything has been accepted the worker holds nothing back for a later run.
    EXPECT_TRUE(worker->Cached().IsEmpty());
}

TEST_F(TaobaoYchTest, AFailedChunkIsKeptForTheNextRun)
{
    TSimFault fault;
    // An HTTP failure, unlike the refusal code in the next test, is no answer from the gateway
    // about the orders, so the ids must survive.
    fault.httpStatus = 500;
    sim.SetFault(QStringLiteral("YchLogOrder"), fault);
    worker->ReportOrder(QStringLiteral("打印订单"), QStringList{"1", "2"});
    Settle();
    EXPECT_EQ(Taobao("ychOrders").Count(), 0);
    // Kept ids lie under "order" and then under their operation, which lets a later report of the
    // same operation join them.
    EXPECT_EQ(worker->Cached()["order"][QStringLiteral("打印订单")].ToString(), R"(["1","2"])");
    // Must come before the next report, since that report wakes a run which would otherwise meet
    // the same fault.
    sim.ClearFaults();
    worker->ReportOrder(QStringLiteral("打印订单"), QStringList{"3"});
    Settle();
    const TJson orders = Taobao("ychOrders");
    ASSERT_EQ(orders.Count(), 1);
    // The kept ids come first and the new one is appended, all in a single request.
    EXPECT_EQ(orders[0]["tradeIds"].ToString(), R"(["1","2","3"])");
}

TEST_F(TaobaoYchTest, AChunkTheGatewayRefusedIsDroppedWhileAReplyThatIsNotItsAnswerIsKept)
{
    TSimFault refusal;
    // A well-formed reply with an error code counts as the gateway's decision, so the chunk is
    // given up after one request.
    refusal.code = 7;
    sim.SetFault(QStringLiteral("YchLogOrder"), refusal);
    worker->ReportOrder(QStringLiteral("打印订单"), QStringList{"1", "2"});
    Settle();
    EXPECT_EQ(sim.CountFor("YchLogOrder"), 1);
    EXPECT_TRUE(worker->Cached().IsEmpty()) << "a refusal is not sent again every minute";

    TSimFault garbled;
    // A reply that can't be parsed doesn't say whether the order was taken, so id 3 stays cached.
    garbled.nonJson = true;
    sim.SetFault(QStringLiteral("YchLogOrder"), garbled);
    worker->ReportOrder(QStringLiteral("打印订单"), QStringList{"3"});
    Settle();
    EXPECT_EQ(worker->Cached()["order"][QStringLiteral("打印订单")].ToString(), R"(["3"])");
    sim.ClearFaults();
    worker->ReportOrder(QStringLiteral("打印订单"), QStringList{"4"});
    Settle();
    // The simulator keeps what reached it (also the refused send); the refused chunk never went again: the
    // next send carries the kept order and the new one only.
    const TJson orders = Taobao("ychOrders");
    // Two records for three sends: the refused one with 1 and 2, and the last one with 3 and 4.
    // The garbled send left none.
    ASSERT_EQ(orders.Count(), 2);
    EXPECT_EQ(orders[0]["tradeIds"].ToString(), R"(["1","2"])");
    EXPECT_EQ(orders[1]["tradeIds"].ToString(), R"(["3","4"])");
    EXPECT_TRUE(worker->Cached().IsEmpty());
}

// Sets up the simulator, clock and session by hand, because the fixture's SetUp would already have
// fetched the server's time.
TEST(TaobaoYchDeferred, ReportsTakenBeforeTheServerTimeGoUpOnceItIsKnown)
{
    TVendorSim sim;
    const quint16 port = sim.Start();
    ASSERT_NE(port, 0);
    TManualClock clock;
    TClockOverride use(clock);
    // The helper is shared by the whole process; a new one starts without a server time.
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    auto session = std::make_shared<TTestSession>();
    TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(port));
    TVlmHelper::GetCurrent().SetSession(session);
    TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
    {
        // The inner block destroys the worker before the helper is dropped and the simulator
        // stops.
        TTaobaoYchWorker worker;
        ASSERT_FALSE(TVlmHelper::GetCurrent().ServerTimeReady());
        worker.ReportOrder(QStringLiteral("打印订单"), QStringList{"1"});
        // The run ends without an upload instead of blocking until the time is known.
        ASSERT_TRUE(WaitUntil([&] { return !worker.Runner().Busy(); }));
        EXPECT_EQ(sim.CountFor("YchLogOrder"), 0);
        // The sign-in's replies bring the server's time; the deferred upload then runs by itself.
        session->Relogin();
        ASSERT_TRUE(TVlmHelper::GetCurrent().ServerTimeReady());
        // On a manual clock the retry becomes due only when the test moves the time on.
        clock.Advance(TTaobaoYchWorker::RetryDelayMs);
        // Waits for the request before waiting for idle, since the runner may look idle before the
        // retry has begun.
        EXPECT_TRUE(WaitUntil([&] { return sim.CountFor("YchLogOrder") == 1; }));
        EXPECT_TRUE(WaitUntil([&] { return !worker.Runner().Busy(); }));
    }
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    sim.Stop();
}

TEST_F(TaobaoYchTest, WithoutTheAuditLibraryTheSessionIdIsTheClientIdAndActionsAreNotReported)
{
    EXPECT_EQ(worker->GetSecurityId(), Helper().GetLocalClientId());
    EXPECT_FALSE(TTaobaoYchWorker::ReportAction(QStringLiteral("login")));
}

TEST_F(TaobaoYchTest, LoginReportsGoToTheGatewayOnlyWithShopsOrOnFailure)
{
    worker->ReportLogin(QStringLiteral("velmora"), QString(), QString(), QStringLiteral("success"));
    EXPECT_EQ(sim.CountFor("YchLogLoginSuccess"), 0);
    // The empty piece between the two commas is dropped, which leaves two shop names.
    worker->ReportLogin(QStringLiteral("velmora"), QStringLiteral("店A,,店B"), QString(), QStringLiteral("success"));
    // A failed login is reported even though it names no shop.
    worker->ReportLogin(QStringLiteral("velmora"), QString(), QStringLiteral("密码错误"), QStringLiteral("fail"));
    const TJson logins = Taobao("ychLogins");
    ASSERT_EQ(logins.Count(), 2);
    EXPECT_EQ(logins[0]["shopNameList"].ToString(), QStringLiteral(R"(["店A","店B"])"));
    EXPECT_EQ(logins[1].ValueByName("failReason"), QStringLiteral("密码错误"));
}

TEST_F(TaobaoYchTest, RiskCallsAreSignedFormsOverTheGatewaysScheme)
{
    const double risk = worker->RiskLevel();
    EXPECT_DOUBLE_EQ(risk, 0.8);  // the audit service checked the signature with its own code
    // With the first argument true, 0.8 asks for verification and 0.5 does not; with it false,
    // even 0.8 does not.
    EXPECT_TRUE(TTaobaoYchWorker::NeedsVerification(true, risk));
    EXPECT_FALSE(TTaobaoYchWorker::NeedsVerification(true, 0.5));
    EXPECT_FALSE(TTaobaoYchWorker::NeedsVerification(false, risk));
    const QList<TSimRequest> calls = sim.RequestsFor(QStringLiteral("computeRisk"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].host, "account.ych.velmora.test");
    EXPECT_EQ(calls[0].Param("appKey"), TaobaoKeys::YchAppKey());
    EXPECT_EQ(calls[0].Param("topAppKey"), TaobaoKeys::AppKey());
    EXPECT_EQ(calls[0].Param("ati"), worker->GetSecurityId());
    EXPECT_EQ(calls[0].Param("userIp"), "203.0.113.7");
    EXPECT_TRUE(TTaobaoYchWorker::AuditUrl("gw", "x").startsWith(QStringLiteral("http://gw.ych.velmora.test/event/")));

    // The token returned here is what the send, check and passed calls below take, so the steps
    // must run in this order.
    const QString token = worker->GetVerifyToken(QStringLiteral("velmora"), QStringLiteral("13900009999"));
    EXPECT_EQ(token, "vt-velmora");
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("getVerifyToken"))[0].Param("sessionId").size(), 32);
    EXPECT_NO_THROW(worker->SendVerifyCode(token));
    // A wrong code gives false, not an exception.
    EXPECT_FALSE(worker->CheckVerifyCode(token, QStringLiteral("000000")));
    EXPECT_TRUE(worker->CheckVerifyCode(token, QStringLiteral("246810")));
    EXPECT_TRUE(worker->VerifyPassed(token));
    EXPECT_NO_THROW(worker->RiskReset());
    // After the reset the service reports 0.0 where it gave 0.8 before.
    EXPECT_DOUBLE_EQ(worker->RiskLevel(), 0.0);
}

TEST_F(TaobaoYchTest, TheSignatureCoversTheSortedParametersButNotItself)
{
    // Sorted by name the pairs join to A1b2timet, and the secret S goes on both ends: the MD5 of
    // SA1b2timetS in upper-case hex. The name "sign" would sort between b and time, so including
    // it would change the digest.
    const auto signedParams = TTaobaoYchWorker::Signed({{"b", "2"}, {"A", "1"}, {"time", "t"}}, QStringLiteral("S"));
    ASSERT_EQ(signedParams.size(), 4);
    EXPECT_EQ(signedParams.last().first, "sign");
    EXPECT_EQ(signedParams.last().second,
              QString::fromLatin1(Md5(QByteArray("SA1b2timetS")).toHex().toUpper()));
}

TEST_F(TaobaoYchTest, WithoutAPublicIpNothingIsAsked)
{
    // Clears the known address and makes its lookup fail, so no source for it is left.
    Helper().SetWanIp(QString());
    sim.SetFault(QStringLiteral("VlmUserWanIp"), TSimFault{0, 500, false, 0, false, -1});
    // Without an address the risk falls back to 0.0 and a code check to false, while sending a
    // code throws, so its caller learns that nothing went out.
    EXPECT_DOUBLE_EQ(worker->RiskLevel(), 0.0);
    EXPECT_FALSE(worker->CheckVerifyCode(QStringLiteral("t"), QStringLiteral("246810")));
    EXPECT_THROW(worker->SendVerifyCode(QStringLiteral("t")), std::runtime_error);
    EXPECT_EQ(sim.CountFor(QStringLiteral("computeRisk")) + sim.CountFor(QStringLiteral("checkVerifyCode")), 0);
}

} // namespace
