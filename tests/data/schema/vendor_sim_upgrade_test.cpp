/*
 * Runs the schema upgrade end to end against a simulated vendor server and a test database. The
 * fixture starts the simulator, then points the process-wide TVlmHelper at its port; definitions
 * travel from there through TVlmTableSchemaSource into TSchemaUpgrade, which changes the database.
 * One case compares the result with the shipped definitions and counts the page requests, the
 * other makes one call fail and expects an untouched database.
 */
#include "data/schema/schema_upgrade.h"
#include "data/schema/vlm_table_schema_source.h"

#include "db_test.h"
#include "platform/model/shop_exception.h"
#include "schema_test_support.h"
#include "runtime/http_pool.h"
#include "server/gateway_config.h"
#include "server/vlm_helper.h"
#include "vendor_sim/upgrade_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>


namespace {

class VendorSimUpgradeTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // simulator would still be started.
        if (IsSkipped())
            return;
        AddUpgradeMethods(FSim);
        FPort = FSim.Start();
        ASSERT_NE(FPort, 0);
        // The helper outlives a single test, so it is dropped before being configured afresh. The
        // configuration needs the port, which is known only once the simulator has started.
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
        THttpPool::Shared().SetDefaultTimeoutMs(5000);
        TVlmHelper::GetCurrent().SetSwitches(TVlmSwitches());
        TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(FPort));
        // Nobody has signed in: the client's own pre-login tokens, which the simulator checks.
    }
    void TearDown() override
    {
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
        FSim.Stop();
        DbTest::TearDown();
    }
    TVendorSim FSim;
    quint16 FPort = 0;
};
VELMORA_DB_TEST_SUITE(VendorSimUpgradeTest);

TEST_P(VendorSimUpgradeTest, AnEmptyDatabaseGetsEveryTableFromTheSimulatorsPages)
{
    TVlmTableSchemaSource source(&TVlmHelper::GetCurrent());
    TSchemaUpgrade upgrade(Db());
    upgrade.MyChuShiHua(source);
    const TTableDefs local = upgrade.ReadLocalDefinitions();
    TTableSchemaFile shipped(ShippedDocument());
    const TTableDefs server = TSchemaUpgrade::LoadServerDefinitions(shipped);
    for (const QString &name : server.Names()) {
        ASSERT_TRUE(local.Contains(name)) << name.toStdString();
        EXPECT_EQ(local.Find(name)->Fields().size(), server.Find(name)->Fields().size()) << name.toStdString();
        EXPECT_EQ(local.Find(name)->Indexes().size(), server.Find(name)->Indexes().size()) << name.toStdString();
    }
    // About 400 columns: several pages of 100 each, the last one short.
    const int fieldPages = FSim.CountFor(QStringLiteral("UpgradeTablesGet"));
    // With 398 columns this gives 398 / 100 + 1 = 4 pages; exactly 400 would give 5.
    EXPECT_EQ(fieldPages, server.FieldCount() / 100 + 1);
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("UpgradeTablesGet"))) {
        EXPECT_EQ(request.gateway, QStringLiteral("core-v4"));
        EXPECT_EQ(request.Param(QStringLiteral("pageSize")), QStringLiteral("100"));
        EXPECT_FALSE(request.Param(QStringLiteral("ver")).isEmpty());
    }

    // A second upgrade from the same source finds nothing to change, so it must run no statement.
    TSchemaUpgrade again(Db());
    again.MyChuShiHua(source);
    EXPECT_EQ(again.StatementCount(), 0);
}

TEST_P(VendorSimUpgradeTest, AFailedReplyStopsTheUpgradeBeforeAnyChange)
{
    TSimFault fault;
    fault.code = 6;
    // Only the index call fails while the field call still answers. No statement may have run, so
    // both lists have to be in hand before the first change.
    FSim.SetFault(QStringLiteral("UpgradeTableIndexesGet"), fault);
    TVlmTableSchemaSource source(&TVlmHelper::GetCurrent());
    TSchemaUpgrade upgrade(Db());
    EXPECT_THROW(upgrade.MyChuShiHua(source), EShopException);
    EXPECT_EQ(upgrade.StatementCount(), 0);
    EXPECT_TRUE(upgrade.ReadLocalDefinitions().Names().isEmpty());
}

} // namespace
