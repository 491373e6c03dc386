/*
 * Makes the pollers, the one table and the row access that the order-poller tests share. The
 * fixture owns each poller it builds and ties it to its own Now and AlivePids, so a test moves
 * time by assigning Now and revives or ends a process by changing the set. Tear-down destroys the
 * pollers before the database goes, because that is when a leader gives up its row.
 */
#include "poller_test_support.h"

#include "data/schema_test_support.h"

TJson ShippedTable(const QString &table)
{
    const TJson shipped = ShippedDocument();
    TJson document = TJson::Object();
    for (const char *member : {"upgradeTableList", "upgradeList"}) {
        // Both lists are added even when no entry matches the table, so the result has the same
        // shape as the full document.
        TJson &list = document.Add(QString::fromLatin1(member), TJson::Array());
        const TJson &all = shipped[member];
        for (int i = 0; i < all.Count(); ++i)
            if (all[i][QStringLiteral("tableName")].AsString() == table)
                list.Add(all[i]);
    }
    return document;
}

TOrderPoller &PollerFixture::Poller(const QString &clientId, TDbDialect dialect, bool heartbeat)
{
    auto poller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
    poller->SetLocalClientId(clientId);
    poller->SetDialect(dialect);
    // The callbacks capture this fixture, so a poller must not outlive it.
    poller->SetServerClock([this] { return Now.load(); });
    poller->SetProcessAlive([this](qint64 pid) { return AlivePids.contains(pid); });
    if (!heartbeat)
        poller->SetHeartbeatIntervalMs(0);
    FPollers.push_back(std::move(poller));
    // The reference survives later growth of the vector, which moves only the owning pointers;
    // ReleasePollers ends it.
    return *FPollers.back();
}

void OrderPollerDbTest::SetUp()
{
    DbTest::SetUp();
    // A skip inside the base SetUp returns only from that function, so it is checked again here.
    if (IsSkipped())
        return;
    UpgradeTo(Db(), ShippedTable(QStringLiteral("top_attrs")));
}

void OrderPollerDbTest::TearDown()
{
    // Pollers still leading release their rows while the database is there.
    ReleasePollers();
    DrainWorkers();
    DbTest::TearDown();
}

std::vector<TCoordinationRow> OrderPollerDbTest::Rows(const QString &key)
{
    TDataSetPtr ds = Dm().NewDataSet(QStringLiteral("select top_attrs_id,type_id,val from top_attrs where "
                                                    "src_table='order_sync' and src_key=:k order by top_attrs_id"),
                                     {{QStringLiteral(":k"), key}});
    std::vector<TCoordinationRow> rows;
    for (; !ds->Eof(); ds->Next())
        rows.push_back({ds->Field(0).AsInteger(), ds->Field(1).AsInt64(), ds->Field(2).AsString()});
    return rows;
}

void OrderPollerDbTest::InsertRow(const QString &key, qint64 typeId, const QString &val)
{
    // A null val is bound as an empty, non-null string.
    Dm().ExecuteSQL(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values ('order_sync',:k,:t,:v)"),
                    TIsolationLevel::ilUnspecified,
                    {{QStringLiteral(":k"), key}, {QStringLiteral(":t"), typeId}, {QStringLiteral(":v"), val.isNull() ? QStringLiteral("") : val}});
}
