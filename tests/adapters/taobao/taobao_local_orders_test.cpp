// What the Taobao shop and the audit read of the local orders, on SQLite and PostgreSQL: the merge report's
// privacy keys, the split parts of a waybill replacement and the grouping of order ids by shop. The ids
// and receiver values reach the statements as bound values, never as SQL text.
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "db_test.h"
#include "runtime/http_pool.h"
#include "schema_test_support.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "tasks/security_log.h"
#include "vendor_sim/taobao_methods.h"

namespace {

// Checks what is looked up in the local trade tables by what leaves the program: the seeded rows
// are read by the shop or the security worker, and the assertions look at the recorded requests or
// the worker's cache. SetUp has to bring the schema up to date before it inserts rows, and needs
// the simulator's port before it can sign in and add the shop. A waybill replacement also depends
// on a trade placed in the simulator, while the grouping by seller needs the seeded rows alone.
class TaobaoLocalOrdersTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip raised in the base SetUp returns from that method only, so it is asked for again
        // before the database is touched.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        // Each row has its part: t1 can be reported, t2 has no privacy key, t3 is a CopyAdd trade,
        // and t9_1 and t9_2 are parts of t9. The doubled quotes store the id x' OR '1'='1.
        Exec("INSERT INTO top_trade (top_tid, top_privacy_key, top_trade_from, top_shop_kind, top_seller_nick, top_source_tid) "
             "VALUES ('t1', 'oaid-1', 'TaoBao', 'Top', 'velmora旗舰店', 't1'), "
             "('t2', '', 'TaoBao', 'Top', 'velmora旗舰店', 't2'), "
             "('t3', 'oaid-3', 'CopyAdd', 'Top', 'velmora旗舰店', 't3'), "
             "('x'' OR ''1''=''1', 'oaid-x', 'TaoBao', 'Top', 'velmora旗舰店', 'x'), "
             "('t9_1', 'oaid-9', 'ChaiFen', 'Top', 'velmora旗舰店', 't9'), "
             "('t9_2', 'oaid-9', 'ChaiFen', 'Top', 'velmora旗舰店', 't9')");
        Exec("INSERT INTO top_order (top_tid, top_oid) VALUES ('t9_1', '901_1'), ('t9_2', '902_2')");

        port = sim.Start();
        ASSERT_NE(port, 0);
        session = SignInAtSim(port);
        shop = AddSimTaobaoShop();
        // Forgets what the sign-in and the shop's creation sent, so the counts below start at
        // zero.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        DisconnectFromSim(sim);
        DbTest::TearDown();
    }
    bool IsSkipped() const { return testing::Test::IsSkipped(); }
    TVlmHelper &Helper() { return TVlmHelper::GetCurrent(); }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
};

TEST_P(TaobaoLocalOrdersTest, TheMergeReportSendsThePrivacyKeysOfDownloadedOrdersOnly)
{
    QStringList merged;
    // Five ids go in and two come out: t2 lacks a key, t3 was not downloaded from TaoBao, and
    // "missing" has no row.
    shop->ReportOaidMerge({"t1", "t2", "t3", "x' OR '1'='1", "missing"}, merged);
    // The quote in an id stays part of the id: it matches its own row and no other.
    const QList<TSimRequest> calls = sim.RequestsFor("TaobaoTopOaidMerge");
    ASSERT_EQ(calls.size(), 1);
    QStringList sent;
    const TJson &list = calls[0].params["mergeList"];
    for (int i = 0; i < list.Count(); ++i)
        sent << list[i].ValueByName("tid") + u'=' + list[i].ValueByName("oaid");
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"t1=oaid-1", "x' OR '1'='1=oaid-x"}));
    merged.sort();
    EXPECT_EQ(merged, (QStringList{"t1", "x' OR '1'='1"}));

    // Nothing to report: no call.
    shop->ReportOaidMerge({"t2", "t3"}, merged);
    // The list still held two ids from the first call, so this also shows that the method empties
    // it.
    EXPECT_TRUE(merged.isEmpty());
    EXPECT_EQ(sim.CountFor("TaobaoTopOaidMerge"), 1);
}

TEST_P(TaobaoLocalOrdersTest, AWaybillReplacementNamesTheSplitPartsAndTheSendCodes)
{
    // The marketplace changes the numbers of a shipped order only.
    sim.WithState([](TSimState &state) {
        state.data.ForcePath("taobao").ForcePath("shops").ForcePath(QString::number(SimTaobao::ShopId)).ForcePath("trades")
            .Add(TJson::Parse(QByteArray(R"({"tid":"t9","status":"WAIT_BUYER_CONFIRM_GOODS"})")));
    });
    // One part is named, yet the request carries the source trade t9 and both parts, their order
    // ids cut from 901_1 and 902_2 to 901 and 902.
    shop->ReplaceWaybillNo("t9_2", {{"CN7000001009020", {"DPK1", "DPK2"}}, {"YTO", {"YT9000000001"}}});
    const QList<TSimRequest> calls = sim.RequestsFor("AlibabaAscpLogisticsConsignResend");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Param("tid"), "t9");
    QStringList parts = calls[0].Param("subTids").split(u',');
    parts.sort();
    EXPECT_EQ(parts, (QStringList{"901", "902"}));
    const TJson &packages = calls[0].params["consignPkgList"];
    // One package for each waybill: two from the first courier and one from the second.
    ASSERT_EQ(packages.Count(), 3);
    // CN7000001009020 is translated to DBL, while YTO goes out unchanged.
    EXPECT_EQ(packages[0].ValueByName("companyCode"), "DBL");
    EXPECT_EQ(packages[1].ValueByName("outSid"), "DPK2");
    EXPECT_EQ(packages[2].ValueByName("companyCode"), "YTO");

    try {
        shop->ReplaceWaybillNo("t1", {{"NOPE", {"1"}}});
        FAIL() << "an unknown courier was sent";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -2);
        EXPECT_EQ(e.Message(), QStringLiteral("指定的快递公司代码 NOPE 不受支持。"));
    }
    // Still the one call from above: the unknown courier was refused before anything was sent.
    EXPECT_EQ(sim.CountFor("AlibabaAscpLogisticsConsignResend"), 1);
}

class TTopWorker : public TBaseSecurityWorker {
public:
    using TBaseSecurityWorker::TBaseSecurityWorker;
    // A failing upload leaves the reported ids in the cache, where the test can read them.
    void Upload(const TJson &) override { throw std::runtime_error("kept"); }
};

TEST_P(TaobaoLocalOrdersTest, OrderIdsWithoutAShopAreGroupedByTheirSeller)
{
    TTopWorker worker(TTaobaoShopPlatformService::Instance());
    // With a null shop the seller comes from the trade rows. The CopyAdd trade t3 counts here, and
    // "other" is dropped because it has no row.
    worker.ReportOrder(QStringLiteral("导出订单"), nullptr, 10, 0, QString(), {"t1", "t3", "x' OR '1'='1", "other"});
    // The cache may be read only once the runner has finished the report.
    ASSERT_TRUE(worker.Runner().WaitIdle());
    EXPECT_EQ(worker.Cached()["order"][QStringLiteral("导出订单")][QString::fromUtf8(SimTaobao::Nick)].ToString(),
              R"(["t1","t3","x' OR '1'='1"])");
}

VELMORA_DB_TEST_SUITE(TaobaoLocalOrdersTest);

} // namespace
