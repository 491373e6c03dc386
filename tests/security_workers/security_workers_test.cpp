// The audit uploads of Pinduoduo, Kuaishou and Douyin against vendor-sim: each payload field by field against
// its fixture, the splits into events and batches, and the shop lists the reports name.
#include "platform/shops/shop_platform_services.h"
#include "runtime/clock.h"
#include "sim_test.h"
#include "support/fixture_platform.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "runtime/workers.h"
#include "tasks/marketplace_security_workers.h"

#include <QFile>


namespace {

// A fixed moment in UTC, so times in the payloads depend neither on the day of the run nor on the
// machine's time zone.
const QDateTime Start(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);

// Gives an empty value when the file can't be opened. The caller asserts that it got an object, so
// a missing fixture fails the test instead of comparing nothing.
TJson AuditFixture(const QString &name)
{
    QFile file(FixturePath(QStringLiteral("audit/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return TJson();
    return TJson::Parse(file.readAll());
}

// Tells audit uploads from the other traffic of a signed-in session by the start of the method
// name. An audit method with a new prefix has to be added here, or the tests won't count it.
bool IsAuditMethod(const QString &method)
{
    return method.startsWith(QLatin1String("PddCloudSecurity")) || method.startsWith(QLatin1String("Kuaishou")) ||
           method.startsWith(QLatin1String("DouyinAntispam"));
}

class SecurityWorkersTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        // User name and address are set to known values because the payloads are compared with
        // fixed texts.
        Helper().SetUserName(QStringLiteral("velmora"));
        Helper().SetWanIp(QStringLiteral("203.0.113.7"));
        clock.SetNow(Start);
        // The same object goes into the registry, where the workers find it, and into the map,
        // where the tests do. A shop added through the map is therefore seen by a worker at its
        // next upload.
        for (const char *code : {"Pdd", "Ks", "Dou"}) {
            auto platform = std::make_shared<TFixturePlatform>(QString::fromLatin1(code));
            ShopPlatformServices().Register(platform);
            platforms[QString::fromLatin1(code)] = platform;
        }
    }
    void TearDown() override
    {
        // The registry is reached through a global accessor and outlives the fixture, so platforms
        // left in it would show up in the next test.
        ShopPlatformServices().Clear();
        SimTest::TearDown();
    }

    void AddShops(const QString &code, const TJson &shops)
    {
        for (int i = 0; i < shops.Count(); ++i) {
            const IShopItemPtr shop = platforms[code]->AddShop(shops[i].ValueByName("account"), shops[i]["id"].AsInt64());
            // The shop's own id and its account id at the marketplace are separate numbers. The
            // audit payloads name shops by the second.
            shop->SetPlatformAccountId(shops[i]["accountId"].AsInt64());
        }
    }

    // The audit calls the simulator took, in order.
    QList<TSimRequest> AuditCalls() const
    {
        QList<TSimRequest> calls;
        for (const TSimRequest &request : sim.Requests())
            if (IsAuditMethod(request.method))
                calls << request;
        return calls;
    }

    // Swaps markers in a fixture for values known only at run time, such as the device id. The
    // hardware marker may turn into a whole object, which is then compared member by member. Other
    // values come back unchanged.
    TJson Placeholders(const TJson &expected)
    {
        if (expected.IsString()) {
            const QString text = expected.AsString();
            if (text == QLatin1String("$hardEnvInfo"))
                return Helper().GetHardwareInfos();
            if (text == QLatin1String("$mac"))
                return TJson(Helper().GetWanMac());
            if (text == QLatin1String("$deviceId"))
                return TJson(Helper().GetDeviceId());
        }
        return expected;
    }

    // Every member of expected, in its order, against actual; a container expected where a text arrived is
    // compared with the parsed text.
    void Compare(const TJson &rawExpected, const TJson &actual, const QString &path)
    {
        // Markers are resolved before the type is looked at, since a marker is a string but may
        // stand for a container.
        const TJson expected = Placeholders(rawExpected);
        // Some payloads carry JSON packed into a text. The fixture holds it unpacked, and "(text)"
        // in the path shows in a failure that the difference lies inside such a text.
        if (expected.IsContainer() && actual.IsString()) {
            Compare(expected, TJson::Parse(actual.AsString()), path + QStringLiteral("(text)"));
            return;
        }
        if (expected.IsObject()) {
            ASSERT_TRUE(actual.IsObject()) << qPrintable(path);
            // The equal count is asserted first because the loop below indexes both sides. A
            // failed assertion leaves just this call, so the caller goes on with the neighbouring
            // members.
            ASSERT_EQ(actual.Count(), expected.Count()) << qPrintable(path + u' ' + QString::fromUtf8(actual.ToUtf8()));
            for (int i = 0; i < expected.Count(); ++i) {
                // Members are paired by position, so a payload with the right members in another
                // order fails too.
                EXPECT_EQ(actual.NameAt(i).toStdString(), expected.NameAt(i).toStdString()) << qPrintable(path);
                Compare(expected[i], actual[i], path + u'.' + expected.NameAt(i));
            }
        } else if (expected.IsArray()) {
            ASSERT_TRUE(actual.IsArray()) << qPrintable(path);
            ASSERT_EQ(actual.Count(), expected.Count()) << qPrintable(path);
            for (int i = 0; i < expected.Count(); ++i)
                Compare(expected[i], actual[i], path + QStringLiteral("[%1]").arg(i));
        } else {
            EXPECT_EQ(actual.ToString().toStdString(), expected.ToString().toStdString()) << qPrintable(path);
        }
    }

    void CheckFixture(const QString &code, const QString &name, TBaseSecurityWorker &worker, const TJson &fixture)
    {
        (void)code;
        // Drops what sign-in and earlier cases sent, so the calls counted below come from this
        // upload alone.
        sim.ClearRequests();
        worker.Upload(fixture["document"]);
        const QList<TSimRequest> calls = AuditCalls();
        const TJson &expected = fixture["calls"];
        // Stops here when the number of calls differs, since the loop would otherwise index past
        // the expected ones.
        ASSERT_EQ(calls.size(), expected.Count()) << qPrintable(name);
        for (int i = 0; i < calls.size(); ++i) {
            const QString where = name + QStringLiteral("[%1]").arg(i);
            EXPECT_EQ(calls[i].method, expected[i].ValueByName("method")) << qPrintable(where);
            // The value in the fixture isn't compared. Its presence means that the call must carry
            // a token, and one other than the session's.
            if (expected[i].Contains("authorization")) {
                // A pre-login token of the gateway (the simulator checks it) in place of the session's.
                EXPECT_FALSE(calls[i].bearer.isEmpty()) << qPrintable(where);
                EXPECT_NE(calls[i].bearer, Helper().GetAccessToken()) << qPrintable(where);
            }
            Compare(expected[i]["params"], calls[i].params, where);
        }
    }

    // Declared before the override that refers to it: members are destroyed in reverse order, so
    // the override ends while the clock still exists.
    TManualClock clock{Start};
    TClockOverride use{clock};
    std::map<QString, std::shared_ptr<TFixturePlatform>> platforms;
};

TEST_F(SecurityWorkersTest, EachMarketplacesPayloadsMatchTheirFixtures)
{
    struct TCase {
        const char *code;
        const char *file;
        // A factory rather than a finished worker, so that a worker is created after its shops
        // exist and is gone before the next case starts.
        std::function<std::unique_ptr<TBaseSecurityWorker>()> make;
    };
    const TCase cases[] = {
        {"Pdd", "pdd.json", [] { return std::make_unique<TPddSecurityWorker>(); }},
        {"Ks", "kuaishou.json", [] { return std::make_unique<TKsSecurityWorker>(); }},
        {"Dou", "douyin.json", [] { return std::make_unique<TDouyinSecurityWorker>(); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.file);
        const TJson fixture = AuditFixture(QString::fromLatin1(c.file));
        ASSERT_TRUE(fixture.IsObject());
        AddShops(QString::fromLatin1(c.code), fixture["shops"]);
        const std::unique_ptr<TBaseSecurityWorker> worker = c.make();
        EXPECT_EQ(worker->Platform(), platforms[QString::fromLatin1(c.code)]);
        CheckFixture(QString::fromLatin1(c.code), QString::fromLatin1(c.file), *worker, fixture);
    }
}

// Builds the nested form the workers read, with the ids joined into one text. Member "order", name
// "N", shop "S" and three ids give {"order":{"N":{"S":["1,2,3"]}}}. The ids count up from first,
// so a test can tell from an id where a split fell.
TJson Document(const QString &member, const QString &name, const QString &shop, int ids, int first = 1)
{
    QStringList list;
    for (int i = 0; i < ids; ++i)
        list << QString::number(first + i);
    TJson entry = TJson::Object();
    TJson stored = TJson::Array();
    stored.Add(TJson(list.join(u',')));
    entry.Add(shop, stored);
    TJson groups = TJson::Object();
    groups.Add(name, entry);
    TJson document = TJson::Object();
    document.Add(member, groups);
    return document;
}

TEST_F(SecurityWorkersTest, PddEventsHoldAtMostAHundredIdsInOneBatchCall)
{
    platforms["Pdd"]->AddShop(QStringLiteral("店"), 1)->SetPlatformAccountId(123456);
    TPddSecurityWorker worker;
    // 250 ids make events of 100, 100 and 50, so the second one starts at id 101. They travel
    // together in one call, as a JSON array packed into the orderEvents text.
    worker.Upload(Document(QStringLiteral("order"), QStringLiteral("导出订单"), QStringLiteral("店"), 250));
    const QList<TSimRequest> calls = AuditCalls();
    ASSERT_EQ(calls.size(), 1);
    const TJson events = TJson::Parse(calls[0].params.ValueByName("orderEvents"));
    ASSERT_EQ(events.Count(), 3);
    EXPECT_EQ(events[0]["orderList"].Count(), 100);
    EXPECT_EQ(events[1]["orderList"].Count(), 100);
    EXPECT_EQ(events[2]["orderList"].Count(), 50);
    EXPECT_EQ(events[1]["orderList"][0].AsString(), "101");
    EXPECT_EQ(events[2].ValueByName("operation"), QStringLiteral("导出订单"));
    EXPECT_EQ(events[2]["mallIdList"].ToString(), "[123456]");
}

TEST_F(SecurityWorkersTest, PddReportsASuccessfulLoginOfAShopWithATwoDigitAccountId)
{
    // A short account id must still be reported: the list is expected to be "[42]", not empty.
    platforms["Pdd"]->AddShop(QStringLiteral("店"), 1)->SetPlatformAccountId(42);
    TPddSecurityWorker worker;
    TJson logins = TJson::Array();
    // One entry that succeeded and one that failed. The result decides the method called, so each
    // of the two methods is expected once.
    for (const bool result : {true, false}) {
        TJson entry = TJson::Object();
        entry.Add("userId", "velmora");
        entry.Add("result", result);
        entry.Add("message", result ? "success" : "密码错误");
        logins.Add(entry);
    }
    TJson document = TJson::Object();
    document.Add("login", logins);
    worker.Upload(document);
    ASSERT_EQ(sim.CountFor(QStringLiteral("PddCloudSecurityEventTrackingLoginSuccess")), 1);
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("PddCloudSecurityEventTrackingLoginSuccess"))[0].params["mallIdList"].ToString(),
              "[42]");
    EXPECT_EQ(sim.CountFor(QStringLiteral("PddCloudSecurityEventTrackingLoginFail")), 1);
}

TEST_F(SecurityWorkersTest, PddNamesTheShopsOfEachUpload)
{
    platforms["Pdd"]->AddShop(QStringLiteral("店一"), 1)->SetPlatformAccountId(123456);
    TPddSecurityWorker worker;
    const TJson document = Document(QStringLiteral("order"), QStringLiteral("打印订单"), QStringLiteral("店一"), 1);
    worker.Upload(document);
    // The list is filled by the upload and holds the account ids as plain text, here with a single
    // shop and so without a comma.
    EXPECT_EQ(worker.GetMallIdList(), "123456");
    // A shop authorised later, and one not flagged as the client's, which stays out.
    platforms["Pdd"]->AddShop(QStringLiteral("店二"), 2)->SetPlatformAccountId(654321);
    const IShopItemPtr other = platforms["Pdd"]->AddShop(QStringLiteral("店三"), 3);
    other->SetPlatformAccountId(777777);
    other->SetIsClient(false);
    sim.ClearRequests();
    // The same document again, naming just the first shop, now reports both client shops. The list
    // thus comes from the registered shops at the time of the upload, not from the document or the
    // previous call.
    worker.Upload(document);
    const QList<TSimRequest> calls = AuditCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(TJson::Parse(calls[0].params.ValueByName("orderEvents"))[0]["mallIdList"].ToString(), "[123456,654321]");
    EXPECT_EQ(TPddSecurityWorker::Instance(), &worker);
}

TEST_F(SecurityWorkersTest, KuaishouSplitsRunsOfAHundredAndSendsEachActionApart)
{
    // 4294967397 is 2^32 + 101, so cutting it to 32 bits would leave 101 and the check further
    // down would notice.
    platforms["Ks"]->AddShop(QStringLiteral("快手店"), 1)->SetPlatformAccountId(4294967397LL);
    TKsSecurityWorker worker;
    TJson document = Document(QStringLiteral("order"), QStringLiteral("打印订单"), QStringLiteral("快手店"), 230);
    TJson second = TJson::Object();
    TJson ids = TJson::Array();
    ids.Add(TJson("9001"));
    second.Add(QStringLiteral("快手店"), ids);
    // Find gives access to the member inside the document, so the second action lands beside the
    // first under "order". Two actions there make two calls, where 230 ids of one action make
    // three events in one call.
    document.Find("order")->Add(QStringLiteral("删除订单"), second);
    worker.Upload(document);
    const QList<TSimRequest> calls = AuditCalls();
    ASSERT_EQ(calls.size(), 2);
    const TJson first = TJson::Parse(calls[0].params.ValueByName("data"));
    EXPECT_EQ(calls[0].params.ValueByName("method"), "order");
    ASSERT_EQ(first.Count(), 3);
    EXPECT_EQ(first[0].ValueByName("orderIds").split(u',').size(), 100);
    EXPECT_EQ(first[1].ValueByName("orderIds").split(u',').first(), "101");
    EXPECT_EQ(first[2].ValueByName("orderIds").split(u',').size(), 30);
    EXPECT_EQ(first[2].ValueByName("orderIds").split(u',').last(), "230");
    // The seller id beyond 32 bits goes up whole.
    EXPECT_EQ(first[0]["SellerId"].AsInt64(), 4294967397LL);
    const TJson deleted = TJson::Parse(calls[1].params.ValueByName("data"));
    ASSERT_EQ(deleted.Count(), 1);
    // The deleting action goes up as a number, 5, and not as its name.
    EXPECT_EQ(deleted[0]["operation"].AsInt(), 5);
    EXPECT_EQ(deleted[0].ValueByName("orderIds"), "9001");
}

TEST_F(SecurityWorkersTest, KuaishouSendsAFullBatchOfAHundredEventsAndTheRestAfterTheLastTarget)
{
    platforms["Ks"]->AddShop(QStringLiteral("快手店"), 1)->SetPlatformAccountId(3);
    TKsSecurityWorker worker;
    // 101 targets of one id each: a batch of 100 events, then one of the last.
    TJson groups = TJson::Object();
    // Each target gives one event, so the 100th fills a batch and sends it. The 101st is left over
    // after the loop and needs a call of its own; without that last step it would be lost.
    for (int i = 0; i < 101; ++i) {
        TJson entry = TJson::Object();
        TJson ids = TJson::Array();
        ids.Add(TJson(QString::number(i)));
        entry.Add(QStringLiteral("快手店"), ids);
        groups.Add(QStringLiteral("target%1").arg(i), entry);
    }
    TJson document = TJson::Object();
    document.Add("sendOrder", groups);
    worker.Upload(document);
    const QList<TSimRequest> calls = AuditCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(TJson::Parse(calls[0].params.ValueByName("data")).Count(), 100);
    EXPECT_EQ(TJson::Parse(calls[1].params.ValueByName("data")).Count(), 1);
    // The document calls the group "sendOrder", but the upload names it "open".
    EXPECT_EQ(calls[1].params.ValueByName("method"), "open");
}

TEST_F(SecurityWorkersTest, AKuaishouLoginBatchThatFailsForOneShopGoesOnWithTheNext)
{
    platforms["Ks"]->AddShop(QStringLiteral("店一"), 1)->SetPlatformAccountId(5);
    platforms["Ks"]->AddShop(QStringLiteral("店二"), 2)->SetPlatformAccountId(6);
    TKsSecurityWorker worker;
    TSimFault fault;
    fault.code = 1;
    // The fault is used up by the first call, so the first shop's login batch fails and the second
    // shop's goes through.
    fault.times = 1;
    sim.SetFault(QStringLiteral("KuaishouSecurityLogBatch"), fault);
    TJson logins = TJson::Array();
    logins.Add(TJson::Object());
    TJson document = TJson::Object();
    document.Add("login", logins);
    EXPECT_NO_THROW(worker.Upload(document));
    // The failed call is recorded as well, so index 1 below is the second shop's batch, with
    // account id 6.
    EXPECT_EQ(sim.CountFor(QStringLiteral("KuaishouSecurityLogBatch")), 2);
    const TJson events = TJson::Parse(sim.RequestsFor(QStringLiteral("KuaishouSecurityLogBatch"))[1].params.ValueByName("data"));
    EXPECT_EQ(events[0]["sellerId"].AsInt64(), 6);
    // Anything but a login that fails ends the upload.
    sim.SetFault(QStringLiteral("KuaishouSecurityLogBatch"), fault);
    // The same fault on an order upload reaches the caller: going on with the next shop is limited
    // to logins.
    EXPECT_ANY_THROW(worker.Upload(Document(QStringLiteral("order"), QStringLiteral("打印订单"), QStringLiteral("店一"), 1)));
}

TEST_F(SecurityWorkersTest, OperationTablesIgnoreLetterCaseAndDefaultOtherActions)
{
    EXPECT_EQ(TKsSecurityWorker::OperationCode(QStringLiteral("导出订单")), 9);
    EXPECT_EQ(TKsSecurityWorker::OperationCode(QStringLiteral("查询订单")), 7);
    EXPECT_EQ(TKsSecurityWorker::OperationCode(QStringLiteral("下载")), 11);
    EXPECT_EQ(TDouyinSecurityWorker::OperationName(QStringLiteral("修订订单")), "view_order");
    EXPECT_EQ(TDouyinSecurityWorker::OperationName(QStringLiteral("删除订单")), "delete_order");
    // The capitals are deliberate: the lookup has to find the action whatever its letter case.
    EXPECT_EQ(TDouyinSecurityWorker::OperationName(QStringLiteral("PRINT")), "download_order");
}

TEST_F(SecurityWorkersTest, AFailedDouyinEventEndsTheUpload)
{
    platforms["Dou"]->AddShop(QStringLiteral("抖店"), 9)->SetPlatformAccountId(1);
    TDouyinSecurityWorker worker;
    TSimFault fault;
    fault.code = 1;
    sim.SetFault(QStringLiteral("DouyinAntispamOrderQuery"), fault);
    TJson document = Document(QStringLiteral("order"), QStringLiteral("打印订单"), QStringLiteral("抖店"), 1);
    // Index 0 is the value of the first action, so the same shop and id are filed under a second
    // one. That makes two events, and the single call counted below shows that the second isn't
    // sent after the first has failed.
    document.Find("order")->Add(QStringLiteral("导出订单"), document["order"][0]);
    EXPECT_ANY_THROW(worker.Upload(document));
    EXPECT_EQ(sim.CountFor(QStringLiteral("DouyinAntispamOrderQuery")), 1);
}

TEST_F(SecurityWorkersTest, TheGatewaysRefusalIsToldApartFromACallThatGotNoAnswer)
{
    platforms["Dou"]->AddShop(QStringLiteral("抖店"), 9)->SetPlatformAccountId(1);
    TDouyinSecurityWorker worker;
    const TJson document = Document(QStringLiteral("order"), QStringLiteral("打印订单"), QStringLiteral("抖店"), 1);
    TSimFault refusal;
    refusal.code = 1;
    sim.SetFault(QStringLiteral("DouyinAntispamOrderQuery"), refusal);
    // An answer from the gateway with an error code raises the special type, which lets a caller
    // tell a refusal from a failure that may pass.
    EXPECT_THROW(worker.Upload(document), ESecurityReportRefused);
    // No answer of the gateway's: worth another try.
    for (const bool garbled : {false, true}) {
        TSimFault passing;
        passing.httpStatus = garbled ? 0 : 500;
        passing.nonJson = garbled;
        sim.SetFault(QStringLiteral("DouyinAntispamOrderQuery"), passing);
        bool refused = false, failed = false;
        try {
            worker.Upload(document);
        } catch (const ESecurityReportRefused &) {
            refused = true;
        } catch (const EShopException &) {
            failed = true;
        }
        EXPECT_FALSE(refused) << garbled;
        EXPECT_TRUE(failed) << garbled;
    }
}

TEST_F(SecurityWorkersTest, WithoutTheirMarketplacesTheWorkersRecordAndSendNothing)
{
    // Today's program: no Pinduoduo, Kuaishou or Douyin adapter registers a platform.
    ShopPlatformServices().Clear();
    TPddSecurityWorker pdd;
    TKsSecurityWorker ks;
    TDouyinSecurityWorker douyin;
    const std::vector<TBaseSecurityWorker *> workers{&pdd, &ks, &douyin};
    for (TBaseSecurityWorker *worker : workers)
        EXPECT_EQ(worker->Platform(), nullptr);
    TJson sql = TJson::Object();
    sql.Add("sql", "DELETE FROM top_trade");
    // Login and SQL events are raised in both ways, as signals and through the direct report
    // calls, so neither route may leave anything in a worker.
    Workers().Signal(QStringLiteral("System.Login.Ok"));
    Workers().Signal(QStringLiteral("Logger.SQL"), sql);
    TSecurityLog::ReportLogin(QStringLiteral("velmora"), false, QStringLiteral("密码错误"));
    TSecurityLog::ReportSQL(QStringLiteral("DELETE FROM top_order"));
    // Signal handlers may still be queued or running at this point. Checking earlier could find
    // the workers empty just because nothing had been delivered yet.
    ASSERT_TRUE(WaitUntil([] { return Workers().PendingCount() == 0 && Workers().RunningCount() == 0; }));
    for (TBaseSecurityWorker *worker : workers) {
        // Nothing stored and no upload under way: without a platform the events are dropped, not
        // kept for later.
        EXPECT_TRUE(worker->Cached().IsEmpty());
        EXPECT_FALSE(worker->Runner().Busy());
    }
    EXPECT_TRUE(AuditCalls().isEmpty());
}

} // namespace
