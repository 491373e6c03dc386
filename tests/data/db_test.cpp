/*
 * Gives each data-layer test a database of its own and removes it afterwards. OpenBackend prepares
 * a SQLite file or creates a PostgreSQL database, then opens the data module on it; TearDown
 * closes the module before dropping what was created. The remaining helpers open further
 * connections, run set-up statements, and wait for database locks or background workers.
 */
#include "db_test.h"
#include "schema_test_support.h"

#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <thread>

bool DbTestBase::PostgresServer(TDbConnectionSettings &settings)
{
    const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
    if (env.isEmpty())
        return false;
    settings = TDbConnectionSettings::FromPgKeywords(env);
    return true;
}

// The assertion and the skip return from this function only, so a derived SetUp must check
// IsSkipped before it uses Db().
void DbTestBase::OpenBackend(TTestBackend backend)
{
    FBackend = backend;
    TDbConnection::SetSqliteBusyTimeout(5000);
    TDbConnection::SetLogSql(false);
    if (backend == TTestBackend::Sqlite) {
        ASSERT_TRUE(FDir.isValid());
        FSettings = TDbConnectionSettings();
        FSettings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        FSettings.SqliteFile = FDir.filePath(QStringLiteral("test.db"));
    } else {
        if (!PostgresServer(FSettings))
            GTEST_SKIP() << "VELMORA_TEST_PG is not set";
        static std::atomic<int> counter{0};
        // Process id, counter and random number keep names apart between parallel processes and
        // between tests of one process.
        FSettings.DatabaseName = QStringLiteral("velmora_t_%1_%2_%3")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(counter.fetch_add(1))
                                     .arg(QRandomGenerator::global()->generate() % 1000000);
        TSqlApi().CreateDataBase(FSettings);
        // Set only after creation succeeded, so TearDown never tries to drop a database that was
        // not made.
        FCreatedPg = true;
    }
    FDm = std::make_unique<TfrmClientDm>();
    FDm->MyOpenCon(FSettings);
}

void DbTestBase::TearDown()
{
    // Closes the main connection first, since PostgreSQL refuses to drop a database with open
    // sessions.
    FDm.reset();
    TDbConnection::SetLogSql(false);
    TDbConnection::SetSqliteBusyTimeout(5000);
    if (FCreatedPg) {
        try {
            TSqlApi().DeleteDataBaseCon(FSettings);
            TSqlApi().DeleteDataBaseAndFile(FSettings);
        } catch (const EDatabaseError &e) {
            ADD_FAILURE() << "dropping the test database: " << e.Message().toStdString();
        }
    }
}

std::unique_ptr<TDbConnection> DbTestBase::OpenConnection() const
{
    auto c = std::make_unique<TDbConnection>();
    c->Open(FSettings);
    return c;
}

void DbTestBase::Exec(const QString &sql)
{
    TAqApi q(Db());
    q.SetSql(sql).ExecSql();
}

void DbTestBase::WaitUntilWaitingForLock(TDbConnection &connection, int pid)
{
    TAqApi waiting(connection);
    waiting.SetSql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = :pid AND NOT granted"))
        .Bind(QStringLiteral(":pid"), pid);
    // At most 2000 rounds of 5 ms, about ten seconds plus query time, before the test is marked
    // failed.
    for (int i = 0; i < 2000; ++i) {
        waiting.Open();
        if (waiting.Data().Field(0).AsInteger() > 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "process " << pid << " never waited for a lock";
}

// Events are processed before the counts are read, because a handler may queue new work; the last
// pass delivers what the final worker posted.
void DbTestBase::DrainWorkers()
{
    do {
        QCoreApplication::processEvents();
    } while (Workers().PendingCount() + Workers().RunningCount() > 0);
    QCoreApplication::processEvents();
}

void ShippedDbTest::SetUp()
{
    DbTest::SetUp();
    if (IsSkipped())
        return;
    UpgradeTo(Db(), ShippedDocument());
}
