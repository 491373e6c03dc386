// The security-audit facade and its base worker: what each report records, the grouping by marketplace and
// shop, the field-name text, and the facts a failed upload keeps for the next run.
#include "data/query/data_set.h"
#include "platform/orders/order_exports.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/clock.h"
#include "support/fixture_platform.h"
#include "support/wait_until.h"
#include "tasks/security_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

// A worker that hands each upload to the test, failing while told to.
class TRecordingWorker : public TBaseSecurityWorker {
public:
    using TBaseSecurityWorker::TBaseSecurityWorker;
    // Counts the attempt before either throw, so refused and failed uploads count too. A refusal
    // is tested first and wins when both flags are set, which the refusal test relies on because
    // SetUp leaves fail on. Only an upload that passes both checks is recorded.
    void Upload(const TJson &document) override
    {
        std::lock_guard lock(FLock);
        ++attempts;
        if (refuse)
            throw ESecurityReportRefused(7, QStringLiteral("参数不合法"));
        if (fail)
            throw std::runtime_error("upload failed");
        uploads.push_back(document);
    }
    // Returns a copy made under the lock, so a test can walk the list while the worker goes on
    // uploading.
    std::vector<TJson> Uploads()
    {
        std::lock_guard lock(FLock);
        return uploads;
    }
    std::atomic<bool> fail{false};
    std::atomic<bool> refuse{false};
    std::atomic<int> attempts{0};

private:
    std::mutex FLock;
    std::vector<TJson> uploads;
};

// Puts the two marketplaces into the program-wide registry for the life of one test. The
// destructor clears the whole registry, so the next test starts without these platforms.
struct TPlatforms {
    std::shared_ptr<TFixturePlatform> pdd = std::make_shared<TFixturePlatform>("Pdd");
    std::shared_ptr<TFixturePlatform> ks = std::make_shared<TFixturePlatform>("Ks");
    TPlatforms()
    {
        ShopPlatformServices().Register(pdd);
        ShopPlatformServices().Register(ks);
    }
    ~TPlatforms() { ShopPlatformServices().Clear(); }
};

// Builds a data set in memory; each row lists its values in the order of the columns.
TDataSet Rows(const QStringList &columns, const QList<QList<QVariant>> &rows)
{
    TDataSet data;
    data.Begin(columns);
    for (const auto &row : rows)
        data.AppendRow(row);
    return data;
}

class SecurityLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        shopA = platforms.pdd->AddShop("店A", 1);
        shopB = platforms.pdd->AddShop("店B", 2);
        shopK = platforms.ks->AddShop("快手店", 3);
        pddWorker = std::make_unique<TRecordingWorker>(platforms.pdd);
        ksWorker = std::make_unique<TRecordingWorker>(platforms.ks);
        // The tests look at what was recorded before any upload takes it.
        pddWorker->fail = true;
        // Failing uploads leave the facts in Cached(), where the tests read them; a test that
        // wants an upload to succeed turns the flag off itself.
        ksWorker->fail = true;
    }
    // Waits until both workers are idle. A failed ASSERT here returns from Settle alone, so the
    // calling test still runs its remaining checks.
    void Settle()
    {
        ASSERT_TRUE(pddWorker->Runner().WaitIdle());
        ASSERT_TRUE(ksWorker->Runner().WaitIdle());
    }

    // Declared before the workers, so it is destroyed after them and the registry still holds the
    // platforms while the workers end.
    TPlatforms platforms;
    IShopItemPtr shopA, shopB, shopK;
    std::unique_ptr<TRecordingWorker> pddWorker, ksWorker;
};

TEST_F(SecurityLogTest, AnOrderReportKeepsOnlyWholeIdsAndTheLastFieldsGiven)
{
    // Of the three ids only "123" is recorded: the empty one and "456_1", which has a suffix, are
    // left out.
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 3, 0, QStringLiteral("tid,name"), {"123", "", "456_1"});
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 1, 0, QString(), {"789"});
    // The two numbers are a count and a first index: 2 ids from index 1 of "1" to "4" are "2" and
    // "3". They join the list of the earlier reports, while the field text is replaced, not added
    // to.
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 2, 1, QStringLiteral("tid"), {"1", "2", "3", "4"});
    Settle();
    const TJson printed = pddWorker->Cached()["order"][QStringLiteral("打印订单")];
    EXPECT_EQ(printed[QStringLiteral("店A")].ToString(), R"(["123","789","2","3"])");
    EXPECT_EQ(printed.ValueByName("@fields"), "tid");
    EXPECT_TRUE(ksWorker->Cached().IsEmpty());  // another marketplace's worker hears nothing of it
}

TEST_F(SecurityLogTest, ADataSetReportGroupsItsRowsByShopOfTheWorkersMarketplace)
{
    const TDataSet rows = Rows({"top_tid", "TOP_buyer_nick", "top_shop_kind", "top_seller_nick"},
                               {{"b1", "x", "Pdd", QStringLiteral("店B")},
                                {"a1", "y", "Pdd", QStringLiteral("店A")},
                                {"k1", "z", "Ks", QStringLiteral("快手店")},
                                {"a2", "y", "Pdd", QStringLiteral("店A")},
                                {"u1", "y", "Pdd", QStringLiteral("无此店")}});
    // The "top_" prefix is dropped in either letter case, as "TOP_buyer_nick" shows.
    EXPECT_EQ(TSecurityLog::DataSetFields(rows), "tid,buyer_nick,shop_kind,seller_nick");
    TSecurityLog::ReportOrder(QStringLiteral("查询订单"), rows);
    Settle();
    const TJson pdd = pddWorker->Cached()["order"][QStringLiteral("查询订单")];
    // Ids keep the order of their rows within a shop, though the rows of the two shops are mixed.
    EXPECT_EQ(pdd[QStringLiteral("店A")].ToString(), R"(["a1","a2"])");
    EXPECT_EQ(pdd[QStringLiteral("店B")].ToString(), R"(["b1"])");
    // The row "u1" names a shop that was not added to the marketplace, so it makes no third shop
    // entry.
    EXPECT_EQ(pdd.Count(), 3);  // two shops and "@fields"
    EXPECT_EQ(ksWorker->Cached()["order"][QStringLiteral("查询订单")][QStringLiteral("快手店")].ToString(), R"(["k1"])");

    // Without a shop-kind column there is nothing to group.
    TSecurityLog::ReportOrder(QStringLiteral("删除订单"), Rows({"top_tid"}, {{"a1"}}));
    Settle();
    EXPECT_FALSE(pddWorker->Cached()["order"].Contains(QStringLiteral("删除订单")));
}

TEST_F(SecurityLogTest, ASendOverADataSetReachesEachShopsMarketplaceOnce)
{
    const TDataSet rows = Rows({"top_tid", "top_shop_kind", "top_seller_nick"},
                               {{"a1", "Pdd", QStringLiteral("店A")}, {"b1", "Pdd", QStringLiteral("店B")},
                                {"a2", "Pdd", QStringLiteral("店A")}, {"k1", "Ks", QStringLiteral("快手店")}});
    TSecurityLog::ReportSend(rows, QStringLiteral("order.xlsx"), QStringLiteral("用户手动导出"));
    Settle();
    const TJson target = pddWorker->Cached()["sendOrder"]["order.xlsx"];
    // A send records the ids of one shop as a single joined string, "a1,a2", where an order report
    // keeps one array entry for each id.
    EXPECT_EQ(target[QStringLiteral("店A")].ToString(), R"(["a1,a2"])");
    EXPECT_EQ(target[QStringLiteral("店B")].ToString(), R"(["b1"])");
    EXPECT_EQ(target.ValueByName("@reason"), QStringLiteral("用户手动导出"));
    // A send over a data set keeps the full column names, with a comma after each one, the last
    // included.
    EXPECT_EQ(target.ValueByName("@fields"), "top_tid,top_shop_kind,top_seller_nick,");
    EXPECT_EQ(ksWorker->Cached()["sendOrder"]["order.xlsx"][QStringLiteral("快手店")].ToString(), R"(["k1"])");
}

TEST_F(SecurityLogTest, LoginsAndStatementsReachEveryWorker)
{
    TSecurityLog::ReportLogin("velmora", false, QStringLiteral("密码错误"));
    TSecurityLog::ReportSQL("DELETE FROM top_trade");
    Settle();
    for (TRecordingWorker *worker : {pddWorker.get(), ksWorker.get()}) {
        const TJson cached = worker->Cached();
        ASSERT_EQ(cached["login"].Count(), 1);
        EXPECT_EQ(cached["login"][0].ValueByName("userId"), "velmora");
        // The default is true, so a login entry without a result would fail this check instead of
        // passing as a failed login.
        EXPECT_FALSE(cached["login"][0].BoolByName("result", true));
        EXPECT_GT(cached["login"][0].IntByName("time"), 1700000000);
        EXPECT_EQ(cached["sql"].ToString(), R"(["DELETE FROM top_trade"])");
    }
}

TEST_F(SecurityLogTest, AFailedUploadKeepsItsFactsForTheNextRun)
{
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 1, 0, QString(), {"1"});
    Settle();
    EXPECT_TRUE(pddWorker->Uploads().empty());
    // Turned off only after Settle, so the first report has already met the failing upload and can
    // reach the list only by having been kept.
    pddWorker->fail = false;
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 1, 0, QString(), {"2"});
    Settle();
    std::vector<TJson> uploads = pddWorker->Uploads();
    ASSERT_FALSE(uploads.empty());
    // The two facts may go up together or in separate uploads, depending on when the worker runs.
    // Merging the uploads in order gives the same result either way, with the kept "1" before "2".
    TJson all = TJson::Object();
    for (const TJson &upload : uploads)
        MergeKeptFacts(all, upload, TBaseSecurityWorker::MaxKeptEntries);
    EXPECT_EQ(all["order"][QStringLiteral("打印订单")][QStringLiteral("店A")].ToString(), R"(["1","2"])");
    EXPECT_TRUE(pddWorker->Cached().IsEmpty());
}

TEST_F(SecurityLogTest, AnExportReachesEachMarketplacesWorkerAsASendToTheFile)
{
    TOrderExports exports;
    exports.SetFileName(QStringLiteral("/home/seller/订单.xlsx"));
    exports.SetFields(QStringLiteral("tid,receiver_name"));
    exports.SetCount(4);
    exports.SetItem(0, "Pdd", QStringLiteral("店A"), "a1");
    exports.SetItem(1, "Ks", QStringLiteral("快手店"), "k1");
    exports.SetItem(2, "Pdd", QStringLiteral("店B"), "b1");
    exports.SetItem(3, "Pdd", QStringLiteral("店A"), "a2");
    RaiseOrdersExported(exports);
    // Waits for the facts themselves, since Settle would return at once if the export had not yet
    // reached the idle workers.
    ASSERT_TRUE(WaitUntil([&] {
        return pddWorker->Cached().Contains(QStringLiteral("sendOrder")) && ksWorker->Cached().Contains(QStringLiteral("sendOrder"));
    }));
    Settle();
    const TJson pdd = pddWorker->Cached()["sendOrder"][QStringLiteral("/home/seller/订单.xlsx")];
    // Items 0 and 3 belong to the same shop and are joined although other shops stand between
    // them.
    EXPECT_EQ(pdd[QStringLiteral("店A")].ToString(), R"(["a1,a2"])");
    EXPECT_EQ(pdd[QStringLiteral("店B")].ToString(), R"(["b1"])");
    EXPECT_EQ(pdd.ValueByName("@reason"), QStringLiteral("用户手动导出"));
    EXPECT_EQ(pdd.ValueByName("@fields"), "tid,receiver_name");
    const TJson ks = ksWorker->Cached()["sendOrder"][QStringLiteral("/home/seller/订单.xlsx")];
    EXPECT_EQ(ks[QStringLiteral("快手店")].ToString(), R"(["k1"])");
    EXPECT_FALSE(ks.Contains(QStringLiteral("店A")));
}

TEST_F(SecurityLogTest, KeptFactsGoUpAgainAfterADelayWithoutANewFact)
{
    TManualClock clock;
    // The override is declared after the clock, so it is destroyed before the clock it refers to.
    // It is in place before the report, so the failed upload's delay is measured on this clock.
    TClockOverride use(clock);
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 1, 0, QString(), {"1"});
    Settle();
    EXPECT_TRUE(pddWorker->Uploads().empty());
    pddWorker->fail = false;
    // Advances by exactly the retry delay. No second report is made, so the upload that follows
    // can come only from the retry.
    clock.Advance(TBaseSecurityWorker::RetryDelayMs);
    ASSERT_TRUE(WaitUntil([&] { return !pddWorker->Uploads().empty(); }));
    Settle();
    EXPECT_EQ(pddWorker->Uploads().front()["order"][QStringLiteral("打印订单")][QStringLiteral("店A")].ToString(), R"(["1"])");
    EXPECT_TRUE(pddWorker->Cached().IsEmpty());
}

TEST_F(SecurityLogTest, AReportTheGatewayRefusedIsDroppedNotKept)
{
    pddWorker->refuse = true;
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 1, 0, QString(), {"1"});
    // A dropped report leaves the cache empty, just like one that was not yet taken. Waiting for
    // the attempt first tells the two apart.
    ASSERT_TRUE(WaitUntil([&] { return pddWorker->attempts.load() == 1; }));
    Settle();
    EXPECT_TRUE(pddWorker->Cached().IsEmpty());
    pddWorker->refuse = false;
    pddWorker->fail = false;
    TSecurityLog::ReportOrder(QStringLiteral("打印订单"), shopA, 1, 0, QString(), {"2"});
    ASSERT_TRUE(WaitUntil([&] { return !pddWorker->Uploads().empty(); }));
    Settle();
    // The list holds only "2"; a kept "1" would have been merged in front of it.
    EXPECT_EQ(pddWorker->Uploads().back()["order"][QStringLiteral("打印订单")][QStringLiteral("店A")].ToString(), R"(["2"])");
}

TEST(SecurityLogMerge, KeptFactsComeFirstAndAreBounded)
{
    TJson kept = TJson::Parse(QByteArray(R"({"sql":["a","b"],"order":{"x":{"s":["1"]}}})"));
    // With a limit of 2, "a", "b" and "c" are one too many and the oldest, "a", goes. The list
    // under "s" becomes "1","2" and just fits, and "t", which the kept facts lack, is taken over
    // whole.
    MergeKeptFacts(kept, TJson::Parse(QByteArray(R"({"sql":["c"],"order":{"x":{"s":["2"],"t":["3"]}}})")), 2);
    EXPECT_EQ(kept.ToString(), R"({"sql":["b","c"],"order":{"x":{"s":["1","2"],"t":["3"]}}})");
}

} // namespace
