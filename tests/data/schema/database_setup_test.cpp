// Building the database on a first run: every table of the definitions, from the server's pages or, when
// the server cannot be had, from the shipped copy; the main connection opened on the built database.
#include "db_test.h"
#include "schema_test_support.h"

#include "data/schema/database_setup.h"
#include "data/connection/db_signals.h"
#include "data/schema/sql_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace {

// Definitions from a server that answers with a failure, as an unreachable gateway does.
class TUnreachableServer : public ITableSchemaSource {
public:
    // Both methods raise instead of returning, so Build gets no definitions at all. The message is
    // expected again as the fallback reason.
    TJson GetTableSchemas(int, int) override { RaiseShopError(-1502, QStringLiteral("无法连接服务器")); }
    TJson GetTableIndexes(int, int) override { RaiseShopError(-1502, QStringLiteral("无法连接服务器")); }
};

class DatabaseSetupTest : public DbTest {
protected:
    // Counts the tables in the shipped copy itself, so the expected number follows when the
    // definitions change.
    int ShippedTables() const
    {
        TTableSchemaFile shipped(ShippedDocument());
        return TSchemaUpgrade::LoadServerDefinitions(shipped).Count();
    }
};

TEST_P(DatabaseSetupTest, TheServersDefinitionsBuildEveryTableAndTheMainConnectionOpensOnThem)
{
    // This server hands out the shipped document, so both sources would build the same tables.
    // Only the Source in the result tells which one was used.
    TTableSchemaFile server(ShippedDocument());
    // Atomic because the handler may run on a thread other than the one that reads the count.
    std::atomic<int> connected{0};
    // Its value is not used: the address identifies the subscription, so that Clear removes this
    // handler and no other.
    int owner = 0;
    TDbSignals::Wait(QStringLiteral("System.Database.Connected"), [&] { ++connected; }, &owner);
    const TDatabaseSetup::TResult result = TDatabaseSetup::Build(Dm(), Settings(), &server);
    // Handlers still under way finish first. Clearing before that could lose the signal that is
    // counted, and not clearing would leave a handler with references to dead locals.
    DrainWorkers();
    TDbSignals::Clear(&owner);

    EXPECT_EQ(result.Source, QString::fromUtf8(TDatabaseSetup::ServerSource));
    EXPECT_TRUE(result.FallbackReason.isEmpty());
    EXPECT_EQ(result.Tables, ShippedTables());
    EXPECT_GT(result.Statements, 0);
    // Exactly once: opening the main connection again during the build would raise the signal a
    // second time.
    EXPECT_EQ(connected.load(), 1);
    // The main connection is open on the built database.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM top_attrs")).toInt(), 0);
    EXPECT_FALSE(Dm().Settings().IsEmpty());

    // Building again changes nothing.
    EXPECT_EQ(TDatabaseSetup::Build(Dm(), Settings(), &server).Statements, 0);
}

TEST_P(DatabaseSetupTest, AnUnreachableServerLeavesTheShippedDefinitionsToBuildIt)
{
    TUnreachableServer server;
    const TDatabaseSetup::TResult result = TDatabaseSetup::Build(Dm(), Settings(), &server);
    EXPECT_EQ(result.Source, QString::fromUtf8(TDatabaseSetup::ShippedSource));
    // The reason is the message of the error alone, without its number.
    EXPECT_EQ(result.FallbackReason, QStringLiteral("无法连接服务器"));
    EXPECT_EQ(result.Tables, ShippedTables());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM top_shop")).toInt(), 0);
}

VELMORA_DB_TEST_SUITE(DatabaseSetupTest);

// A server that answers successfully with too few definitions: the shipped copy builds the database and
// no stored row is lost.
struct TPartialCase {
    const char *name;
    // Partial leaves out top_order together with this table, so the case loses the trades and
    // their order lines.
    const char *dropTable;   // nullptr: keep every table
    const char *dropColumn;  // of top_trade; nullptr: keep every column
    bool empty;
};
// One case for each way an answer can be incomplete: nothing in it, whole tables missing, or a
// single column missing from a table that is otherwise there.
const TPartialCase PartialCases[] = {
    {"Empty", nullptr, nullptr, true},
    {"WithoutTheOrderTables", "top_trade", nullptr, false},
    {"WithoutAColumn", nullptr, "top_buyer_email", false},
};

class PartialDefinitionsTest : public DbCaseTest<TPartialCase> {
protected:
    // Filters the shipped document instead of writing one by hand, so everything a case does not
    // leave out stays identical to the full definitions.
    static TJson Partial(const TPartialCase &c)
    {
        const TJson shipped = ShippedDocument();
        TJson fields = TJson::Array(), indexes = TJson::Array();
        const TJson &allFields = shipped[QStringLiteral("upgradeTableList")];
        // For the empty case the loop does not start, and the document still carries both lists,
        // only without entries. It is a well-formed answer, not a failed one.
        for (int i = 0; !c.empty && i < allFields.Count(); ++i) {
            const QString table = allFields[i].ValueByName(QStringLiteral("tableName"));
            const QString field = allFields[i].ValueByName(QStringLiteral("fieldName"));
            // top_order is tested inside the dropTable condition, so it stays when only a column
            // is left out.
            const bool droppedTable = c.dropTable && (table == QLatin1String(c.dropTable) || table == QLatin1String("top_order"));
            if (droppedTable || (c.dropColumn && table == QLatin1String("top_trade") && field == QLatin1String(c.dropColumn)))
                continue;
            fields.Add(allFields[i]);
        }
        const TJson &allIndexes = shipped[QStringLiteral("upgradeList")];
        for (int i = 0; !c.empty && i < allIndexes.Count(); ++i) {
            const QString table = allIndexes[i].ValueByName(QStringLiteral("tableName"));
            // Indexes are filtered by table, so none is left that refers to a table the document
            // no longer defines. The column case keeps them all.
            if (c.dropTable && (table == QLatin1String(c.dropTable) || table == QLatin1String("top_order")))
                continue;
            indexes.Add(allIndexes[i]);
        }
        TJson document = TJson::Object();
        document.Add(QStringLiteral("upgradeTableList"), fields);
        document.Add(QStringLiteral("upgradeList"), indexes);
        return document;
    }
};

TEST_P(PartialDefinitionsTest, AreRefusedBeforeAnythingIsDroppedAndTheShippedCopyBuildsTheDatabase)
{
    TTableSchemaFile full(ShippedDocument());
    // The full build comes first, so the partial definitions meet an existing database with rows
    // in it.
    TDatabaseSetup::Build(Dm(), Settings(), &full);
    // The rows lie in just the places the cases leave out: top_trade, its column top_buyer_email,
    // and top_order. An upgrade that followed the partial answer would drop them.
    Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid, top_xuhao, top_buyer_email) VALUES ('KEPT', 1, 'a@b.c')"));
    Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_order (top_tid, top_oid) VALUES ('KEPT', 'L1')"));

    TTableSchemaFile partial(Partial(TestCase()));
    const TDatabaseSetup::TResult result = TDatabaseSetup::Build(Dm(), Settings(), &partial);
    EXPECT_EQ(result.Source, QString::fromUtf8(TDatabaseSetup::ShippedSource));
    // Only the presence of a reason is checked, since its text may differ between the three cases.
    EXPECT_FALSE(result.FallbackReason.isEmpty());
    // Reading the column proves both that it still exists and that its value was not lost by
    // dropping and creating it again.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT top_buyer_email FROM top_trade WHERE top_tid = 'KEPT'")).toString(), "a@b.c");
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_order")).toInt(), 1);
}

VELMORA_DB_CASE_SUITE(PartialDefinitionsTest, TPartialCase, PartialCases);

TEST(DatabaseSetupSettingsTest, AFirstRunHasNoDatabaseAndTheEmbeddedOneLivesInTheDataFolder)
{
    const QString ini = TIniApi::SetupFileName();
    // Without the settings file the program is in the state of a first run, whatever an earlier
    // test wrote.
    QFile::remove(ini);
    EXPECT_FALSE(TDatabaseSetup::IsConfigured());
    const TDbConnectionSettings embedded = TDatabaseSetup::EmbeddedSettings();
    EXPECT_EQ(embedded.Dialect(), TDbDialect::Sqlite);
    EXPECT_EQ(embedded.File(), QDir(TTestEnv::DataDir()).filePath(QStringLiteral("Data/Velmora.db")));
    // Writing the settings is what turns a first run into a configured program; asking for the
    // embedded settings above does not.
    WriteSqlServerSettings(embedded);
    EXPECT_TRUE(TDatabaseSetup::IsConfigured());
    EXPECT_EQ(ReadSqlServerSettings().ServerType, embedded.ServerType);
    // Removed again so that later tests do not find a configured database.
    QFile::remove(ini);
}

} // namespace
