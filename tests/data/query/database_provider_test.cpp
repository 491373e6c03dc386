/*
 * Drives a pool of database worker threads against a real database, SQLite or PostgreSQL, and
 * checks it from outside. Calls on the pool hand a statement to a worker with its own connection
 * and block until it is done, while Dm() is the main connection, used to see what the workers
 * committed. The fixture makes the table first and the pool after it, and takes them down in
 * reverse. The switch that holds requests is static and so shared by all pools. A pool still
 * connected at program end is tried in a child process, and the plain queue template is tested
 * without a database.
 */
#include "db_test.h"
#include "test_clocks.h"

#include "data/query/aq_api.h"
#include "data/query/database_provider.h"
#include "data/connection/db_signals.h"
#include "data/query/simple_queue.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>

#include <chrono>
#include <thread>

namespace {

class DatabaseProviderTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The base set-up can skip the test, and then there is no database to create a table in.
        // FPool stays null in that case, which the reset in TearDown accepts.
        if (IsSkipped())
            return;
        Exec(QStringLiteral("CREATE TABLE t_job (id INTEGER PRIMARY KEY, name TEXT)"));
        const TDbConnectionSettings settings = Settings();
        // The lambda owns a copy of the settings, so whoever calls it later does not reach back
        // into the fixture.
        FPool = std::make_unique<TDatabaseProviders>([settings] { return settings; });
    }
    void TearDown() override
    {
        // The hold is static and would outlast this pool: a test that ended early with it on would
        // leave the next test's requests waiting. It is lifted before the pool is destroyed, so
        // that no request is still held at that moment.
        TDatabaseProviders::SetRequestsHeld(false);
        // The pool goes before the base tear-down, so its workers are finished with the database
        // when the base class cleans up.
        FPool.reset();
        DbTest::TearDown();
    }
    // Waits until the pool's workers hold `total` queued requests.
    void WaitQueued(int total)
    {
        // The loop has no time limit, so call this only while requests are held. Otherwise a
        // worker could empty its queue between two looks and the total would not be reached.
        for (;;) {
            int n = 0;
            for (int q : FPool->QueuedCounts())
                n += q;
            if (n >= total)
                return;
            std::this_thread::yield();
        }
    }
    std::unique_ptr<TDatabaseProviders> FPool;
};

TEST_P(DatabaseProviderTest, RunsStatementsValuesAndDataSets)
{
    const TDbParams row{{QStringLiteral(":id"), 1}, {QStringLiteral(":name"), QStringLiteral("拼多多")}};
    // ExecuteSQL returns the number of rows affected, here 1. The first insert leaves the
    // isolation level open and the second names one, so both ways of calling are covered.
    EXPECT_EQ(FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (:id, :name)"),
                                TIsolationLevel::ilUnspecified, row), 1);
    EXPECT_EQ(FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (:id, :name)"),
                                TIsolationLevel::ilReadCommitted,
                                {{QStringLiteral(":id"), 2}, {QStringLiteral(":name"), QStringLiteral("b")}}), 1);
    EXPECT_EQ(FPool->QueryValue(QStringLiteral("SELECT name FROM t_job WHERE id = :id"), {{QStringLiteral(":id"), 1}}).toString(),
              QStringLiteral("拼多多"));
    // No row has id 9: a query without rows gives a null value and does not throw.
    EXPECT_TRUE(FPool->QueryValue(QStringLiteral("SELECT name FROM t_job WHERE id = :id"), {{QStringLiteral(":id"), 9}}).isNull());
    TDataSetPtr ds = FPool->NewDataSet(QStringLiteral("SELECT id, name FROM t_job ORDER BY id"));
    ASSERT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("拼多多"));
    // The release takes the pointer by reference and clears it, so the caller cannot go on using a
    // data set it has given back.
    FPool->ReleaseDataSet(ds);
    EXPECT_EQ(ds, nullptr);
    // The main connection sees what the worker committed.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM t_job")).toInt(), 2);
    // Written as try and catch because the text matters too: the database's own message, with the
    // table's name in it, has to reach the caller through the worker.
    try {
        FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_missing VALUES (1)"));
        ADD_FAILURE() << "a failed statement returned";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("t_missing"))) << e.Message().toStdString();
    }
}

TEST_P(DatabaseProviderTest, SecondWorkerTakesOverWhileTheFirstIsBusyAndTiesGoToTheFirst)
{
    // Held requests stay queued, as while the start-up backup runs.
    TDatabaseProviders::SetRequestsHeld(true);
    // ExecuteSQL blocks until its request is done, and held requests are not done, so the calls
    // need threads of their own.
    std::vector<std::thread> callers;
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i) {
        // The counter i is captured by value, because the loop moves on while the thread still
        // needs its own id.
        callers.emplace_back([&, i] {
            FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (:id, 'x')"), TIsolationLevel::ilUnspecified,
                              {{QStringLiteral(":id"), i + 1}});
            ++done;
        });
        // Waiting for one request to be queued before starting the next fixes the order in which
        // they are placed, and with it the counts expected below.
        WaitQueued(i + 1);
    }
    EXPECT_EQ(FPool->GetCount(), 2);
    // Traced: the first request gives {1}, the second goes to a new worker and gives {1, 1}, the
    // third finds a tie and goes to the first worker, which gives {2, 1}.
    EXPECT_EQ(FPool->QueuedCounts(), (std::vector<int>{2, 1}));
    EXPECT_EQ(done.load(), 0);
    // The release has to come before the joins, since the callers are still blocked in ExecuteSQL.
    TDatabaseProviders::SetRequestsHeld(false);
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM t_job")).toInt(), 3);
    // With both idle, the first takes the next request.
    FPool->ExecuteSQL(QStringLiteral("DELETE FROM t_job"));
    // Still two: an idle worker took the delete and no third one was made.
    EXPECT_EQ(FPool->GetCount(), 2);
}

TEST_P(DatabaseProviderTest, EmptyRequestIsSignalledWithoutTheDatabase)
{
    // The statement is an empty string. Wait must still return, with no error and no rows, or a
    // caller that passes an empty statement would hang.
    auto request = std::make_shared<TDBRequest>(nullptr, QString());
    FPool->Enqueue(request);
    request->Wait();
    EXPECT_TRUE(request->ErrorMsg().isEmpty());
    EXPECT_EQ(request->RowCount(), 0);
}

TEST_P(DatabaseProviderTest, DeadlockIsTriedThreeTimesAtOnce)
{
    Exec(QStringLiteral("CREATE TABLE t_fail (id INTEGER)"));
    // The trigger makes each insert fail with a message that says deadlock, so the retry can be
    // tested without two transactions that really block each other.
    if (IsPostgres()) {
        Exec(QStringLiteral("CREATE FUNCTION t_fail_raise() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION '死锁'; END $$ LANGUAGE plpgsql"));
        Exec(QStringLiteral("CREATE TRIGGER t_fail_tr BEFORE INSERT ON t_fail FOR EACH ROW EXECUTE FUNCTION t_fail_raise()"));
    } else {
        Exec(QStringLiteral("CREATE TRIGGER t_fail_tr BEFORE INSERT ON t_fail BEGIN SELECT RAISE(ABORT, '死锁'); END"));
    }
    // The log line may come from the worker's thread while the test's thread owns the counter,
    // hence the lock.
    QMutex lock;
    int failures = 0;
    TLog::SetLevel(TLogLevel::Debug);
    TLog::SetLineSink([&](TLogLevel, const QString &line) {
        QMutexLocker l(&lock);
        // A line counts only if it reports a failed script and names t_fail, so other log output
        // does not disturb the count. The bool adds 1 or 0.
        failures += line.contains(QStringLiteral("执行脚本失败")) && line.contains(QStringLiteral("t_fail"));
    });
    TDbConnection::SetLogSql(true);
    // With the manual clock in place a pause between tries would be counted instead of slept, so
    // the sleep count of 0 below shows that the tries follow one another directly.
    TManualClock clock;
    TClockOverride use(clock);
    EXPECT_THROW(FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_fail (id) VALUES (1)"), TIsolationLevel::ilSerializable),
                 EDatabaseError);
    TDbConnection::SetLogSql(false);
    // The sink refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    TLog::SetLineSink(nullptr);
    // One line for each try: the first and two repeats. After the third the error goes to the
    // caller.
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(clock.SleepCount(), 0);
    // The transaction of each try was rolled back: the worker goes on working.
    EXPECT_EQ(FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (1, 'ok')"), TIsolationLevel::ilSerializable), 1);
}

TEST_P(DatabaseProviderTest, BrokenConnectionIsRebuiltAndTheRequestSucceeds)
{
    if (!IsPostgres())
        GTEST_SKIP() << "an SQLite file has no server connection to break";
    // A worker connects for its first request, so this query makes sure there is a server process
    // to end.
    FPool->QueryValue(QStringLiteral("SELECT 1"));
    const int pid = FPool->Provider(0)->ProcessId();
    // Fatal on purpose: without a real process id there is nothing to terminate, and the rest
    // would prove nothing.
    ASSERT_GT(pid, 0);
    Dm().QueryValue(QStringLiteral("SELECT pg_terminate_backend(:pid)"), {{QStringLiteral(":pid"), pid}});
    // Make sure the server has ended it before the next request.
    while (Dm().QueryValue(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = :pid"),
                           {{QStringLiteral(":pid"), pid}}).toInt() > 0)
        std::this_thread::yield();
    // The caller notices nothing of the broken connection: the insert reports its one row as
    // usual.
    EXPECT_EQ(FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (5, 'after')")), 1);
    // A different server process shows that the worker really opened a new connection.
    EXPECT_NE(FPool->Provider(0)->ProcessId(), pid);
}

TEST_P(DatabaseProviderTest, ReconnectsAfterTheMainConnectionChanged)
{
    FPool->QueryValue(QStringLiteral("SELECT 1"));
    const int before = FPool->Provider(0)->ProcessId();
    // The number of handlers is taken once the worker is connected, as the base for the comparison
    // after the reconnects.
    const int handlers = TDbSignals::HandlerCount(QStringLiteral("System.Database.Connected"));
    Dm().MyOpenCon(Settings());  // raises System.Database.Connected
    Dm().MyOpenCon(Settings());
    // Lets work set off by the signal finish before the handlers are counted.
    DrainWorkers();
    // Following the main connection twice must neither add handlers nor lose one. A handler added
    // on each reconnect would show here as a higher number.
    EXPECT_EQ(TDbSignals::HandlerCount(QStringLiteral("System.Database.Connected")), handlers);
    FPool->QueryValue(QStringLiteral("SELECT 1"));
    // The comparison needs a server process behind the connection, which an SQLite file does not
    // have. There the query above only has to succeed.
    if (IsPostgres()) {
        EXPECT_NE(FPool->Provider(0)->ProcessId(), before);
    }
}

TEST_P(DatabaseProviderTest, AStoppedPoolHasClosedItsConnectionsAndFailsLaterRequests)
{
    FPool->QueryValue(QStringLiteral("SELECT 1"));
    FPool->Stop();
    EXPECT_EQ(FPool->GetCount(), 0);
    try {
        FPool->ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (1, 'late')"));
        ADD_FAILURE() << "a stopped pool ran a request";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("数据库工作线程已停止"));
    }
    // The same refusal seen through the queued form: Enqueue returns null instead of a worker, but
    // still signals the request with an error, so Wait comes back.
    auto request = std::make_shared<TDBRequest>(nullptr, QStringLiteral("SELECT 1"));
    EXPECT_EQ(FPool->Enqueue(request), nullptr);
    request->Wait();
    EXPECT_FALSE(request->ErrorMsg().isEmpty());
    // The refused insert must not have run after all.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM t_job")).toInt(), 0);
    if (IsPostgres()) {
        // Stop returned once the worker had closed its connection: only the main one is left. The server
        // ends a backend a moment after its client said goodbye, and under load that moment is long.
        const auto others = [this] {
            return Dm().QueryValue(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                                  "AND pid <> pg_backend_pid()")).toInt();
        };
        int left = others();
        // Looks again every 10 ms for up to 30 seconds and stops as soon as the count is 0, so a
        // quick server costs little time.
        for (QDeadlineTimer deadline(30000); left > 0 && !deadline.hasExpired(); left = others())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(left, 0);
    }
}

// Before a restore the main connection is closed: the workers that follow it must neither go on with
// their old connection nor open a new one until the main connection is opened again.
TEST_P(DatabaseProviderTest, AfterTheMainConnectionClosedWorkersDoNotConnectUntilItOpensAgain)
{
    TDatabaseProviders pool;  // follows the data module's main connection
    EXPECT_EQ(pool.ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (1, 'before')")), 1);
    Dm().MyCloseCon();
    EXPECT_TRUE(Dm().Settings().IsEmpty());
    // With the main connection closed there are no settings to connect with, so the request fails
    // and the row is not written later either.
    EXPECT_THROW(pool.ExecuteSQL(QStringLiteral("INSERT INTO t_job (id, name) VALUES (2, 'during')")), EDatabaseError);
    if (IsPostgres()) {
        // Nothing holds the database any more: a restore could replace it now.
        const std::unique_ptr<TDbConnection> other = OpenConnection();
        // The main connection is closed, so the count needs a connection of its own, which the
        // query leaves out by its process id.
        TAqApi sessions(*other);
        sessions.SetSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                       "AND pid <> pg_backend_pid()"));
        sessions.Open();
        EXPECT_EQ(sessions.Data().Field(0).AsInteger(), 0);
    } else {
        // The file may be moved away; nobody creates a new one in its place.
        ASSERT_TRUE(QFile::rename(Settings().File(), Settings().File() + QStringLiteral(".restoring")));
        // SQLite by default creates a missing file when it opens one, so a worker that tried to
        // connect would leave an empty database at the old path. The check on the next line would
        // find it.
        EXPECT_THROW(pool.QueryValue(QStringLiteral("SELECT count(*) FROM t_job")), EDatabaseError);
        EXPECT_FALSE(QFile::exists(Settings().File()));
        // The file has to be back before the main connection opens, or the row counted at the end
        // would be missing.
        ASSERT_TRUE(QFile::rename(Settings().File() + QStringLiteral(".restoring"), Settings().File()));
    }
    Dm().MyOpenCon(Settings());
    // Exactly one row: 'before' was kept and 'during' did not get in. The same pool works again
    // without being rebuilt.
    EXPECT_EQ(pool.QueryValue(QStringLiteral("SELECT count(*) FROM t_job")).toInt(), 1);
}

VELMORA_DB_TEST_SUITE(DatabaseProviderTest);

// The process-wide pool outlives every test: its workers are still connected when the program ends.
// This case does its work only inside the child process the next test starts.
const char *const PoolAtExitChild = "VELMORA_POOL_AT_EXIT_CHILD";

class ProcessPoolAtExitChild : public DbTest {
protected:
    void SetUp() override
    {
        // As in a program whose background code holds the pool before anyone connects: the pool is
        // made before Qt's SQL connection registry, so the static destructors would end the registry first.
        if (!qEnvironmentVariableIsEmpty(PoolAtExitChild))
            GetDBProviders();
        // Runs after the pool is made, because this is where the first connection is opened; the
        // other way round the order of destruction would not be the one under test.
        DbTest::SetUp();
    }
};

TEST_P(ProcessPoolAtExitChild, LeavesTheProcessPoolConnected)
{
    if (qEnvironmentVariableIsEmpty(PoolAtExitChild))
        GTEST_SKIP() << "run by ProcessPoolAtExit in a process of its own";
    const std::shared_ptr<TDatabaseProviders> pool = GetDBProviders();
    // A statement that affects no rows returns 0, unlike the insert after it, which returns 1.
    EXPECT_EQ(pool->ExecuteSQL(QStringLiteral("CREATE TABLE t_exit (id INTEGER)")), 0);
    EXPECT_EQ(pool->ExecuteSQL(QStringLiteral("INSERT INTO t_exit (id) VALUES (1)")), 1);
    EXPECT_EQ(pool->QueryValue(QStringLiteral("SELECT count(*) FROM t_exit")).toInt(), 1);
    // The calls came one after another, so one worker was enough. The pool is deliberately not
    // stopped: it has to be still connected when the process ends.
    EXPECT_EQ(pool->GetCount(), 1);
}

VELMORA_DB_TEST_SUITE(ProcessPoolAtExitChild);

TEST(ProcessPoolAtExit, AProgramWhosePoolIsStillConnectedEndsCleanly)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set only in the child's copy of the environment, so the child-only case
    // stays skipped in this process.
    env.insert(QString::fromLatin1(PoolAtExitChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program again. The filter relies on the "Db" prefix under which the
    // suite is instantiated; if that changes, the filter must change too.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Db/ProcessPoolAtExitChild.*")});
    ASSERT_TRUE(child.waitForStarted(-1));
    ASSERT_TRUE(child.waitForFinished(-1));
    const QString output = QString::fromUtf8(child.readAll());
    // A crash in the static destructors comes after the test results are printed, so the text
    // alone would not show it. The kind of exit and the exit code do.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  FAILED  ]"))) << output.toStdString();
}

TEST(SimpleQueueTest, PushPopLimitsAndDelete)
{
    TSimpleQueue<int> queue;
    int pushedEvents = 0, popEvents = 0;
    queue.SetAfterPushed([&] { ++pushedEvents; });
    queue.SetAfterPop([&] { ++popEvents; });
    queue.SetMaxSize(10);
    // The load limit follows from the maximum size and lies just below it: 9 for a maximum of 10.
    EXPECT_EQ(queue.LoadMax(), 9);
    for (int i = 1; i <= 8; ++i)
        queue.Push(i);
    EXPECT_EQ(pushedEvents, 8);
    // With true the list goes in whole or not at all: 8 + 5 is more than 10, so nothing is added.
    EXPECT_EQ(queue.Push(std::vector<int>{9, 10, 11, 12, 13}, true), 0);
    EXPECT_EQ(queue.Count(), 8);
    // With false as much goes in as there is room for: 10 - 8 leaves two places, taken by 9 and
    // 10.
    EXPECT_EQ(queue.Push(std::vector<int>{9, 10, 11, 12, 13}, false), 2);
    EXPECT_EQ(queue.Count(), 10);
    EXPECT_EQ(queue.Push(14), 10);  // full: nothing appended
    // Removes the item 1 at the front. The two calls after it lie outside the queue and are
    // ignored, which the next Pop shows by giving 2.
    queue.Delete(0);
    queue.Delete(-1);
    queue.Delete(99);
    EXPECT_EQ(queue.Pop(), 2);
    EXPECT_EQ(queue.Pop(3), (std::vector<int>{3, 4, 5}));
    // The event comes once for each call of Pop, not for each item: four items left the queue in
    // two calls.
    EXPECT_EQ(popEvents, 2);
    std::vector<int> seen;
    // Setting go to false ends the walk after the current item: 6 goes on, 7 is still seen, 8 is
    // not reached.
    queue.ForEach([&](const int &v, bool &go) { seen.push_back(v); go = v < 7; });
    EXPECT_EQ(seen, (std::vector<int>{6, 7}));
    // Between BeginPush and EndPush the pushed event is held back, and EndPush raises it once for
    // both items.
    queue.BeginPush();
    const int before = pushedEvents;
    queue.Clear();
    queue.Push(1);
    queue.Push(2);
    EXPECT_EQ(pushedEvents, before);
    queue.EndPush();
    EXPECT_EQ(pushedEvents, before + 1);
    EXPECT_EQ(queue.Pop(), 1);
}

}  // namespace
