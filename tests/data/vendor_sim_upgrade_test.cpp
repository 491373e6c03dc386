/*
 * Runs the schema upgrade against a simulated vendor server: the upgrade asks SimPageSource for
 * numbered pages, each request becomes a blocking HTTP post to the port FSim listens on, and the
 * answer's data goes back as the page. One test fills an empty database, compares it with the
 * shipped schema document and runs again to show that nothing is left to do. The other makes one
 * listing fail and expects a database without tables.
 */
#include "data/schema_upgrade.h"

#include "db_test.h"
#include "schema_test_support.h"
#include "vendor_sim/upgrade_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Fetches the definition pages from vendor-sim over HTTP on 127.0.0.1, in the gateway's wire form.
class SimPageSource : public ITableSchemaSource {
public:
    explicit SimPageSource(quint16 port) : FPort(port) {}
    TJson GetTableSchemas(int pageNo, int pageSize) override { return Call("UpgradeTablesGet", pageNo, pageSize); }
    TJson GetTableIndexes(int pageNo, int pageSize) override { return Call("UpgradeTableIndexesGet", pageNo, pageSize); }

private:
    TJson Call(const char *method, int pageNo, int pageSize)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/%2?reqid=1&vlmuid=0").arg(FPort).arg(QLatin1String(method))));
        request.setRawHeader("Host", "core-v4.gw.velmora.test");
        request.setRawHeader("Authorization", "Bearer pre-login");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json;charset=UTF-8"));
        TJson body = TJson::Object();
        body.Add(QStringLiteral("ver"), TJson("2026-01-01 00:00:00"));
        body.Add(QStringLiteral("page"), TJson(pageNo));
        body.Add(QStringLiteral("pageSize"), TJson(pageSize));
        QNetworkReply *reply = FNetwork.post(request, body.ToUtf8());
        // The reply arrives through the event loop, so a local loop runs until finished and turns
        // the asynchronous post into a plain call.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const TJson answer = TJson::Parse(reply->readAll());
        reply->deleteLater();
        // A refusal becomes ESchemaError with the server's msg, or "no reply" where there is none,
        // so a refused page is not handed on as data.
        if (!answer.BoolByName(QStringLiteral("flag")))
            throw ESchemaError(answer.ValueByName(QStringLiteral("msg"), QStringLiteral("no reply")));
        return answer[QStringLiteral("data")];
    }
    quint16 FPort;
    QNetworkAccessManager FNetwork;
};

class VendorSimUpgradeTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base only returns from the base's SetUp, so it is checked again before the
        // simulator starts.
        if (IsSkipped())
            return;
        AddUpgradeMethods(FSim);
        FPort = FSim.Start();
        ASSERT_NE(FPort, 0);
    }
    TVendorSim FSim;
    quint16 FPort = 0;
};
VELMORA_DB_TEST_SUITE(VendorSimUpgradeTest);

TEST_P(VendorSimUpgradeTest, AnEmptyDatabaseGetsEveryTableFromTheSimulatorsPages)
{
    SimPageSource source(FPort);
    TSchemaUpgrade upgrade(Db());
    upgrade.MyChuShiHua(source);
    const TTableDefs local = upgrade.ReadLocalDefinitions();
    TTableSchemaFile shipped(ShippedDocument());
    const TTableDefs server = TSchemaUpgrade::LoadServerDefinitions(shipped);
    for (const QString &name : server.Names()) {
        // ASSERT and not EXPECT, because the lines below dereference what Find returns.
        ASSERT_TRUE(local.Contains(name)) << name.toStdString();
        EXPECT_EQ(local.Find(name)->Fields().size(), server.Find(name)->Fields().size()) << name.toStdString();
        EXPECT_EQ(local.Find(name)->Indexes().size(), server.Find(name)->Indexes().size()) << name.toStdString();
    }
    // About 400 columns: several pages of 100 each, the last one short.
    const int fieldPages = FSim.CountFor(QStringLiteral("UpgradeTablesGet"));
    // A short page ends the listing: 412 columns would take four full pages and one of 12, and 412
    // / 100 + 1 = 5. The count is taken before the second run adds its own requests.
    EXPECT_EQ(fieldPages, server.FieldCount() / 100 + 1);
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("UpgradeTablesGet")))
        EXPECT_EQ(request.Param(QStringLiteral("pageSize")), QStringLiteral("100"));

    TSchemaUpgrade again(Db());
    again.MyChuShiHua(source);
    EXPECT_EQ(again.StatementCount(), 0);
}

TEST_P(VendorSimUpgradeTest, AFailedReplyStopsTheUpgradeBeforeAnyChange)
{
    TSimFault fault;
    fault.code = 6;
    // Only the index listing fails while the field listing still answers, so an upgrade that
    // created tables before it held the indexes would be caught here.
    FSim.SetFault(QStringLiteral("UpgradeTableIndexesGet"), fault);
    SimPageSource source(FPort);
    TSchemaUpgrade upgrade(Db());
    EXPECT_ANY_THROW(upgrade.MyChuShiHua(source));
    EXPECT_EQ(upgrade.StatementCount(), 0);
    EXPECT_TRUE(upgrade.ReadLocalDefinitions().Names().isEmpty());
}

} // namespace
