/*
 * Checks the data module's database helpers on both backends: one-off queries, retries after a
 * deadlock, transaction levels, attribute upserts and what happens on connecting. The tests work
 * through the module's own connection and open further connections where a second client is
 * needed. Two of them depend on timing: one replaces the clock so that waits are counted and not
 * slept, the other uses promises to force two writers into a fixed order. Where PostgreSQL and
 * SQLite differ in locks, triggers or process ids, the test branches on IsPostgres().
 */
#include "db_test.h"
#include "schema_test_support.h"
#include "test_clocks.h"

#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/connection/db_signals.h"

#include <QCoreApplication>

#include <chrono>
#include <future>
#include <thread>

namespace {

class ClientDmTest : public DbTest {
protected:
    // top_attrs as the server's table definitions give it, with its unique index on the triple.
    void CreateAttrs()
    {
        // Goes through the schema upgrade and not a handwritten CREATE TABLE, so the upsert is
        // tested against the column types and the unique index that the upgrade makes.
        UpgradeTo(Db(), DefinitionsDocument({{"top_attrs", "top_attrs_id", "int", 4},
                                             {"top_attrs", "src_table", "varchar", 50},
                                             {"top_attrs", "src_key", "nvarchar", 510},
                                             {"top_attrs", "type_id", "int", 4},
                                             {"top_attrs", "val", "ntext", 16}},
                                            {{"top_attrs", "ix_top_attrs_key", "UNIQUE INDEX", "src_table,src_key,type_id"}}));
    }
    int CountAttrs()
    {
        // Counts the whole table, which tells a replaced value from an added row.
        return Dm().QueryValue(QStringLiteral("SELECT count(*) FROM top_attrs")).toInt();
    }
};

TEST_P(ClientDmTest, OneOffQueriesAnswerEmptyWithoutRows)
{
    Exec(QStringLiteral("CREATE TABLE t_kv (k TEXT, v INTEGER)"));
    // Used while the table is still empty. A single value then is a null variant, while lists of
    // values and of rows are empty; none of the calls throws.
    const QString none = QStringLiteral("SELECT k, v FROM t_kv WHERE v > :v");
    EXPECT_TRUE(Dm().QueryValue(none, {{QStringLiteral(":v"), 0}}).isNull());
    EXPECT_TRUE(Dm().QueryValues(none, {{QStringLiteral(":v"), 0}}).isEmpty());
    EXPECT_TRUE(Dm().QueryKeyValues(none, {{QStringLiteral(":v"), 0}}).isEmpty());

    for (int i = 1; i <= 3; ++i)
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO t_kv (k, v) VALUES (:k, :v)"), TIsolationLevel::ilUnspecified,
                        {{QStringLiteral(":k"), QStringLiteral("键%1").arg(i)}, {QStringLiteral(":v"), i}});
    const QString all = QStringLiteral("SELECT k, v FROM t_kv ORDER BY v");
    // Just the first row as texts, one entry per column: k, then v. The ORDER BY makes sure that
    // this is the row of 键1.
    EXPECT_EQ(Dm().QueryValueTexts(all), (QStringList{QStringLiteral("键1"), QStringLiteral("1")}));
    const auto rows = Dm().QueryKeyValues(all);
    ASSERT_EQ(rows.size(), 3);
    // A row is a list of name and value pairs in the order of the select, so index 0 is k and
    // index 1 is v.
    EXPECT_EQ(rows[2][0].first, QStringLiteral("k"));
    EXPECT_EQ(rows[2][1].second.toInt(), 3);
    QStringList list{QStringLiteral("old")};
    // With false the list is kept and the first column of the three rows is added: 1 + 3 = 4. With
    // true, below, the old entry goes first and three remain.
    Dm().QueryList(all, list, false);
    EXPECT_EQ(list.size(), 4);
    Dm().QueryList(all, list, true);
    EXPECT_EQ(list, (QStringList{QStringLiteral("键1"), QStringLiteral("键2"), QStringLiteral("键3")}));
}

// No real deadlock is needed: a trigger fails every insert with the deadlock text, and the counted
// waits show that the module took it for one and tried again.
TEST_P(ClientDmTest, DeadlockedQueryWaitsRandomlyAndRisesOnTheThirdRun)
{
    Exec(QStringLiteral("CREATE TABLE t_fail (id INTEGER)"));
    if (IsPostgres()) {
        Exec(QStringLiteral("CREATE FUNCTION t_fail_raise() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'was chosen as dead lock victim'; END $$ LANGUAGE plpgsql"));
        Exec(QStringLiteral("CREATE TRIGGER t_fail_tr BEFORE INSERT ON t_fail FOR EACH ROW EXECUTE FUNCTION t_fail_raise()"));
    } else {
        Exec(QStringLiteral("CREATE TRIGGER t_fail_tr BEFORE INSERT ON t_fail BEGIN SELECT RAISE(ABORT, 'was chosen as dead lock victim'); END"));
    }
    TManualClock clock;
    // Installed for this scope, so the module's waits land on the manual clock and the test loses
    // no time.
    TClockOverride use(clock);
    EXPECT_THROW(Dm().NewDataSet(QStringLiteral("INSERT INTO t_fail (id) VALUES (1) RETURNING id")), EDatabaseError);
    // Three runs have two pauses between them. After the third failure the error is passed on
    // without another wait.
    EXPECT_EQ(clock.SleepCount(), 2);
    // A pause is random but at most 999, so two add up to no more than 1998.
    EXPECT_LE(clock.Slept(), 2 * 999);
}

TEST_P(ClientDmTest, TransactionLevelHoldsForOneStatementOnly)
{
    Exec(QStringLiteral("CREATE TABLE t_kv (k TEXT NOT NULL, v INTEGER)"));
    // The result is the number of rows affected.
    EXPECT_EQ(Dm().ExecuteSQL(QStringLiteral("INSERT INTO t_kv (k, v) VALUES ('a', 1)"), TIsolationLevel::ilSerializable), 1);
    // The NULL breaks the NOT NULL rule inside the serializable transaction, which must be rolled
    // back before the error goes up. An open transaction would draw later statements into it.
    EXPECT_THROW(Dm().ExecuteSQL(QStringLiteral("INSERT INTO t_kv (k, v) VALUES (NULL, 2)"), TIsolationLevel::ilSerializable),
                 EDatabaseError);
    EXPECT_FALSE(Db().InTransaction());
    if (IsPostgres()) {
        // The level asked for above must not stick to the connection: the next statement runs at
        // the server's usual level again.
        EXPECT_EQ(Dm().QueryValue(QStringLiteral("SHOW transaction_isolation")).toString(), QStringLiteral("read committed"));
    }
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM t_kv")).toInt(), 1);
}

TEST_P(ClientDmTest, AttributesAreReadWithDefaultAndUpserted)
{
    CreateAttrs();
    // Without a row the caller's default comes back, whether it is empty as here or "def" as
    // below.
    EXPECT_EQ(Dm().QueryAttribute(QStringLiteral("sysconsts"), QStringLiteral("current_ver"), 0, QString()), QString());
    EXPECT_EQ(Dm().QueryAttribute(QStringLiteral("top_shop"), QStringLiteral("Pdd/店"), 3, QStringLiteral("def")),
              QStringLiteral("def"));

    // Three writes leave two rows: the first two share table, key and type and so replace each
    // other, while the third has type 15 and gets its own row. The 19-digit key is handed over as
    // text.
    Dm().UpdateAttribute(QStringLiteral("top_trade"), QStringLiteral("1234567890123456789"), 14000, QStringLiteral("first"));
    Dm().UpdateAttribute(QStringLiteral("top_trade"), QStringLiteral("1234567890123456789"), 14000, QStringLiteral("it's 第二"));
    Dm().UpdateAttribute(QStringLiteral("top_trade"), QStringLiteral("1234567890123456789"), 15, QStringLiteral("other type"));
    EXPECT_EQ(CountAttrs(), 2);
    EXPECT_EQ(Dm().QueryAttribute(QStringLiteral("top_trade"), QStringLiteral("1234567890123456789"), 14000),
              QStringLiteral("it's 第二"));
    EXPECT_EQ(Dm().QueryAttribute(QStringLiteral("top_trade"), QStringLiteral("1234567890123456789"), 15),
              QStringLiteral("other type"));
}

TEST_P(ClientDmTest, ANullAttributeReadsAsTheDefault)
{
    // The definitions make val NOT NULL; an older table may still hold NULLs.
    Exec(QStringLiteral("CREATE TABLE top_attrs (%1, src_table VARCHAR(50), src_key VARCHAR(200), type_id INTEGER, val TEXT)")
             .arg(Dialect().IdentityColumn(QStringLiteral("top_attrs_id"))));
    Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES ('g', 'k', 0, NULL)"));
    // A row with a NULL value counts like a missing row, so callers get their default in both
    // cases.
    EXPECT_EQ(Dm().QueryAttribute(QStringLiteral("g"), QStringLiteral("k"), 0, QStringLiteral("d")), QStringLiteral("d"));
}

// Two PCs write the same new value (the download leader row) at once: the second one waits for the first
// one's row and then replaces its value, instead of failing on the unique key.
TEST_P(ClientDmTest, TwoPcsWritingOneNewAttributeAtOnceBothSucceed)
{
    if (!IsPostgres())
        GTEST_SKIP() << "one SQLite file has one writer at a time";
    CreateAttrs();
    // The two promises fix the order: the other client inserts, this one runs into its lock, and
    // only then does the other commit.
    std::promise<void> inserted;
    std::promise<void> mainWaits;
    std::thread other([&] {
        auto c = OpenConnection();
        c->BeginTransaction();
        // Takes the connection as an argument and leaves the commit to the caller, so the row
        // stays locked and uncommitted for as long as the test needs.
        TfrmClientDm::WriteAttribute(*c, QStringLiteral("order_sync"), QStringLiteral("active_client"), 1700000000,
                                     QStringLiteral("pc-2"));
        inserted.set_value();
        // Committing earlier would let the main thread find a finished row, and the wait for the
        // lock would not be tested.
        mainWaits.get_future().wait();
        c->Commit();
    });
    inserted.get_future().wait();
    // Has to be read now, because the main connection cannot answer once it is blocked in its
    // update.
    const int mainPid = Dm().SpId();
    // A third connection watches, since the main one is stuck and the other thread is waiting for
    // this very signal.
    std::thread watcher([&] {
        auto c = OpenConnection();
        WaitUntilWaitingForLock(*c, mainPid);
        mainWaits.set_value();
    });
    // Blocks on the row of pc-2 until that commit, then replaces the value, so pc-1 wins as the
    // later writer.
    EXPECT_NO_THROW(Dm().UpdateAttribute(QStringLiteral("order_sync"), QStringLiteral("active_client"), 1700000000,
                                         QStringLiteral("pc-1")));
    // Both threads use promises on this stack, so they must end before the test does. Destroying a
    // std::thread that was not joined would also end the program.
    watcher.join();
    other.join();
    EXPECT_EQ(CountAttrs(), 1);
    EXPECT_EQ(Dm().QueryAttribute(QStringLiteral("order_sync"), QStringLiteral("active_client"), 1700000000),
              QStringLiteral("pc-1"));
}

// An order split off, such as 100_1, leads to its source 100. An order whose source is NULL, or
// that is not in the table, is its own root.
TEST_P(ClientDmTest, RootTidIsTheSourceOrTheOrderItself)
{
    Exec(QStringLiteral("CREATE TABLE top_trade (top_tid VARCHAR(64), top_source_tid VARCHAR(64))"));
    Exec(QStringLiteral("INSERT INTO top_trade VALUES ('100', '')"));
    Exec(QStringLiteral("INSERT INTO top_trade VALUES ('100_1', '100')"));
    Exec(QStringLiteral("INSERT INTO top_trade VALUES ('200', NULL)"));
    EXPECT_EQ(Dm().GetRootTid(QStringLiteral("100")), QStringLiteral("100"));
    EXPECT_EQ(Dm().GetRootTid(QStringLiteral("100_1")), QStringLiteral("100"));
    EXPECT_EQ(Dm().GetRootTid(QStringLiteral("200")), QStringLiteral("200"));
    EXPECT_EQ(Dm().GetRootTid(QStringLiteral("missing")), QStringLiteral("missing"));
}

TEST_P(ClientDmTest, ConnectingAnnouncesItselfAndRegistersHandlersOnce)
{
    int connected = 0, pushed = 0;
    TDbSignals::Wait(QStringLiteral("System.Database.Connected"), [&] { ++connected; }, this, true);
    Dm().SetPushHandlers([&] { ++pushed; }, nullptr);
    // Connects twice on purpose and drains after each, so both announcements are counted and a
    // handler registered twice would show.
    Dm().MyOpenCon(Settings());
    DrainWorkers();
    Dm().MyOpenCon(Settings());
    DrainWorkers();
    EXPECT_EQ(connected, 2);
    // Still 1 after two connections: the announcement repeats, the registration does not.
    EXPECT_EQ(TDbSignals::HandlerCount(QStringLiteral("Orders.Push.Settings.Changed")), 1);
    EXPECT_EQ(TDbSignals::HandlerCount(QStringLiteral("Shop.AccessToken.Changed")), 1);
    TDbSignals::Raise(QStringLiteral("Orders.Push.Settings.Changed"));
    DrainWorkers();
    EXPECT_EQ(pushed, 1);

    // While the hold answers true, the connection is made but not announced, so the count stays at
    // 2.
    Dm().SetConnectedHold([] { return true; });
    Dm().MyOpenCon(Settings());
    DrainWorkers();
    EXPECT_EQ(connected, 2);
    // The handler refers to a local counter and is registered under this fixture, so it is removed
    // before the test ends.
    TDbSignals::Clear(this);

    if (IsPostgres()) {
        // SpId is the server process behind the connection, the same number pg_backend_pid()
        // gives. SQLite has no server process, hence 0.
        EXPECT_GT(Dm().SpId(), 0);
        EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT pg_backend_pid()")).toInt(), Dm().SpId());
    } else {
        EXPECT_EQ(Dm().SpId(), 0);
    }
}

// An insert by another client is still open while the module connects. If connecting ended other
// sessions or their transactions, the commit below would fail or the row would be missing.
TEST_P(ClientDmTest, ConnectingLeavesOtherClientsTransactionsAlone)
{
    Exec(QStringLiteral("CREATE TABLE t_kv (k TEXT, v INTEGER)"));
    auto other = OpenConnection();
    other->BeginTransaction();
    TAqApi q(*other);
    q.SetSql(QStringLiteral("INSERT INTO t_kv (k, v) VALUES (:k, 1)")).Bind(QStringLiteral(":k"), QStringLiteral("other")).ExecSql();
    if (IsPostgres()) {
        // SQLite would wait for the other writer; a server connection must come up beside it.
        Dm().MyOpenCon(Settings());
    }
    other->Commit();
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM t_kv")).toInt(), 1);
}

VELMORA_DB_TEST_SUITE(ClientDmTest);

}  // namespace
