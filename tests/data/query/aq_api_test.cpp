/*
 * Runs the query class against a real database, once for each configured one, and checks what
 * comes back, what gets logged and when a statement is run again. Tests build their tables through
 * the fixture, then set a text, bind values by name and finish with Open for rows or ExecSql for
 * an affected count. IsPostgres() picks the expectations where the two databases differ. Time
 * comes from replaceable clocks, so retry waits and slow statements are measured without waiting
 * for them. Logging is global state, so a test that captures lines has to switch it off again
 * before its local list goes away.
 */
#include "db_test.h"
#include "test_clocks.h"

#include "data/query/aq_api.h"
#include "runtime/log.h"

#include <QMutex>

#include <future>
#include <thread>

namespace {

class AqApiTest : public DbTest {
protected:
    void CreateSample()
    {
        // Key, money and date column types come from the dialect, so the same table serves both
        // databases; flag is a plain INTEGER although a bool is bound to it and read back.
        Exec(QStringLiteral("CREATE TABLE t_sample (id %1 PRIMARY KEY, nick TEXT, amount %2, created %3, flag INTEGER)")
                 .arg(Dialect().BigIntType(), Dialect().MoneyType(), Dialect().DateTimeType()));
    }
    // Writes one full row through bound parameters, so quotes, Chinese text and unset dates reach
    // the column without being spliced into the SQL. The check inside also makes each caller
    // verify that ExecSql returns the affected row count.
    void Insert(qint64 id, const QString &nick, Currency amount, TDateTime created)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO t_sample (id, nick, amount, created, flag) VALUES (:id, :nick, :amount, :created, :flag)"))
            .Bind(QStringLiteral(":id"), id)
            .Bind(QStringLiteral(":nick"), nick)
            .Bind(QStringLiteral(":amount"), amount)
            .Bind(QStringLiteral(":created"), created)
            .Bind(QStringLiteral(":flag"), true);
        EXPECT_EQ(q.ExecSql(), 1);
    }
    // The log lines written while run() runs with "LogSQL" on, one per line.
    static QString LogSqlLines(const std::function<void()> &run)
    {
        // Guards the list in case lines are written from more than one thread.
        QMutex lock;
        QStringList lines;
        TLog::SetLevel(TLogLevel::Debug);
        TLog::SetLineSink([&](TLogLevel, const QString &line) {
            QMutexLocker l(&lock);
            lines << line;
        });
        TDbConnection::SetLogSql(true);
        run();
        TDbConnection::SetLogSql(false);
        // The sink holds references to the local mutex and list, so it has to be detached before
        // this function returns.
        TLog::SetLineSink(nullptr);
        return lines.join(u'\n');
    }
};

TEST_P(AqApiTest, KeepsChineseTextLongIdsMoneyAndDates)
{
    CreateSample();
    const TDateTime when = TDateTime::Parse(QStringLiteral("2026-03-04 05:06:07"));
    // This id needs more than the 53 bits a double keeps exactly, so a detour through floating
    // point would change its last digits. The nick mixes both quote kinds with a full-width
    // semicolon.
    Insert(1234567890123456789LL, QStringLiteral("旗舰店'小王\"；测试"), Currency::Parse(QStringLiteral("12345678.9876")), when);
    // The largest signed 64-bit value and the smallest negative amount: one step past either edge
    // would overflow or round to zero.
    Insert(9223372036854775807LL, QStringLiteral("O'Brien"), Currency::Parse(QStringLiteral("-0.0001")), when.AddDays(1));

    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT id, nick, amount, created, flag FROM t_sample ORDER BY id")).Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName(QStringLiteral("id")).AsInt64(), 1234567890123456789LL);
    // The upper-case name checks that field lookup ignores case, as the column was created as
    // nick.
    EXPECT_EQ(q.FieldByName(QStringLiteral("NICK")).AsString(), QStringLiteral("旗舰店'小王\"；测试"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("amount")).AsCurrency().ToString(4), QStringLiteral("12345678.9876"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("created")).AsDateTime().ToString(), QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_TRUE(q.FieldByName(QStringLiteral("flag")).AsBoolean());
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("id")).AsInt64(), 9223372036854775807LL);
    // Raw() counts ten-thousandths, so -0.0001 reads as -1 with no rounding.
    EXPECT_EQ(q.FieldByName(QStringLiteral("amount")).AsCurrency().Raw(), -1);
    q.Next();
    EXPECT_TRUE(q.Eof());

    // A bound value is data, whatever it looks like.
    TAqApi u(Db());
    u.SetSql(QStringLiteral("UPDATE t_sample SET nick = :nick WHERE id > :min"))
        .Bind(QStringLiteral(":nick"), QStringLiteral("x'; DELETE FROM t_sample; --"))
        .Bind(QStringLiteral(":min"), qint64(0));
    // Both ids are above 0, so two rows change. Had the quote in the value ended the literal, the
    // WHERE clause would have been cut off and the DELETE would have followed.
    EXPECT_EQ(u.ExecSql(), 2);
    TAqApi count(Db());
    count.SetSql(QStringLiteral("SELECT count(*) FROM t_sample WHERE nick = :nick"))
        .Bind(QStringLiteral(":nick"), QStringLiteral("x'; DELETE FROM t_sample; --"))
        .Open();
    EXPECT_EQ(count.Data().Field(0).AsInteger(), 2);
}

TEST_P(AqApiTest, ZeroDatesReadAsNotSet)
{
    CreateSample();
    Insert(1, QStringLiteral("a"), Currency(), TDateTime());
    // Two dates that stand for "no date" when stored as text; they must read the same as the unset
    // TDateTime in row 1.
    QStringList zeroTexts{QStringLiteral("1900-01-01 00:00:00"), QStringLiteral("1899-12-30 00:00:00")};
    if (!IsPostgres())
        zeroTexts << QString();  // a timestamp column cannot hold an empty text
    // Row 1 is already taken by the unset date above.
    qint64 id = 2;
    for (const QString &text : zeroTexts) {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO t_sample (id, created) VALUES (:id, :created)"))
            .Bind(QStringLiteral(":id"), id++)
            .Bind(QStringLiteral(":created"), text);
        q.ExecSql();
    }
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT created FROM t_sample ORDER BY id")).Open();
    // Three rows on PostgreSQL, four on SQLite with the empty text. The count also keeps the loop
    // below from passing on an empty result.
    EXPECT_EQ(q.RecordCount(), 1 + zeroTexts.size());
    for (; !q.Eof(); q.Next())
        EXPECT_TRUE(q.FieldByName(QStringLiteral("created")).AsDateTime().IsZero()) << q.Data().RecNo();
}

// One SQL text and what it must leave behind in t_multi, which starts empty.
struct StatementTextCase {
    const char *name;
    const char *sql;
    bool withValue;  // binds ":v" (a prepared statement) or runs the text as it is
    int rowsAfter;   // rows of t_multi afterwards, or -1 when the text is refused
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StatementTextCase &c, std::ostream *os) { *os << c.name; }

// The refused texts put the second statement after a plain separator, a line break and a line
// comment. The accepted ones show that a semicolon followed only by comments, or one inside a
// quoted text, does not start another statement.
const StatementTextCase kStatementTexts[] = {
    {"TwoStatements", "INSERT INTO t_multi (v) VALUES (1); INSERT INTO t_multi (v) VALUES (2)", false, -1},
    {"TwoStatementsWithAValue", "INSERT INTO t_multi (v) VALUES (:v);\r\nDELETE FROM t_multi", true, -1},
    {"SecondAfterALineComment", "INSERT INTO t_multi (v) VALUES (1); -- then\nINSERT INTO t_multi (v) VALUES (2)", false, -1},
    {"TrailingSemicolonAndComment", "INSERT INTO t_multi (v) VALUES (:v); -- done\n /* end */ ", true, 1},
    {"SemicolonInsideAText", "INSERT INTO t_multi (v, t) VALUES (:v, 'a; DELETE FROM t_multi')", true, 1},
};

class AqApiStatementTextTest : public DbCaseTest<StatementTextCase> {};
VELMORA_DB_CASE_SUITE(AqApiStatementTextTest, StatementTextCase, kStatementTexts);

// A text runs as one statement on both databases; a second statement is refused before anything runs,
// never dropped without a word.
TEST_P(AqApiStatementTextTest, RunsOneStatementAndRefusesASecond)
{
    Exec(QStringLiteral("CREATE TABLE t_multi (v INTEGER, t TEXT)"));
    TAqApi q(Db());
    q.SetSql(QString::fromUtf8(TestCase().sql));
    if (TestCase().withValue)
        q.Bind(QStringLiteral(":v"), 7);
    if (TestCase().rowsAfter < 0) {
        try {
            q.ExecSql();
            ADD_FAILURE() << "a second statement was not refused";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("多条语句"))) << e.Message().toStdString();
        }
    } else {
        EXPECT_NO_THROW(q.ExecSql());
    }
    // For a refused text, -1 becomes 0: the first INSERT must not have run either. In the DELETE
    // case a full run would also leave 0 rows, so there only the exception tells the two apart.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT count(*) FROM t_multi")).toInt(), qMax(0, TestCase().rowsAfter));
}

// An error text raised by the database and the number of runs it must lead to.
struct RetryCase {
    const char *name;
    const char *message;
    int runs;  // how often the statement runs before the error reaches the caller
};
void PrintTo(const RetryCase &c, std::ostream *os) { *os << c.name; }

// Three runs means the error counts as a deadlock and is retried until the attempts are used up.
// The one-word "deadlocked" is left out on purpose: that wording runs once, like any other error.
const RetryCase kRetryCases[] = {
    {"DeadLockTwoWords", "Transaction was chosen as the dead lock victim", 3},
    {"ChineseDeadlock", "事务与另一个进程被死锁在锁资源上", 3},
    {"DeadlockedOneWord", "Transaction (Process ID 53) was deadlocked", 1},
    {"OtherError", "duplicate key value", 1},
};

class AqApiRetryTest : public DbCaseTest<RetryCase> {
protected:
    // A table whose every insert fails with the case's message.
    void CreateFailingTable()
    {
        Exec(QStringLiteral("CREATE TABLE t_fail (id INTEGER, v TEXT)"));
        const QString message = QString::fromUtf8(TestCase().message);
        if (IsPostgres()) {
            Exec(QStringLiteral("CREATE FUNCTION t_fail_raise() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION '%1'; END $$ LANGUAGE plpgsql")
                     .arg(message));
            Exec(QStringLiteral("CREATE TRIGGER t_fail_tr BEFORE INSERT ON t_fail FOR EACH ROW EXECUTE FUNCTION t_fail_raise()"));
        } else {
            Exec(QStringLiteral("CREATE TRIGGER t_fail_tr BEFORE INSERT ON t_fail BEGIN SELECT RAISE(ABORT, '%1'); END").arg(message));
        }
    }
};

TEST_P(AqApiRetryTest, RetriesOnlyDeadlocksThreeRunsOneSecondApart)
{
    CreateFailingTable();
    // Both ways of running a statement must follow the same retry rule; RETURNING gives the insert
    // a result set, so one text suits Open and ExecSql.
    for (const bool open : {false, true}) {
        // A fresh clock for each pass starts the sleep counts at zero. It is declared before the
        // override, so it outlives it.
        TManualClock clock;
        TClockOverride use(clock);
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO t_fail (id, v) VALUES (:id, :v) RETURNING id"))
            .Bind(QStringLiteral(":id"), 1)
            .Bind(QStringLiteral(":v"), QStringLiteral("x"));
        try {
            if (open)
                q.Open();
            else
                q.ExecSql();
            ADD_FAILURE() << "the failure reached the caller as success";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(TestCase().message))) << e.Message().toStdString();
        }
        // Sleeps fall between runs, not after the last: 3 runs give 2 sleeps and 2000 ms, 1 run
        // gives none.
        EXPECT_EQ(clock.SleepCount(), TestCase().runs - 1) << (open ? "open" : "exec");
        EXPECT_EQ(clock.Slept(), 1000 * (TestCase().runs - 1));
        EXPECT_FALSE(q.Active());
    }
}

VELMORA_DB_CASE_SUITE(AqApiRetryTest, RetryCase, kRetryCases);

// A second connection on another thread holds the lock (SQLite: the write lock; PostgreSQL: a row that makes
// a real deadlock); the first run fails, the hold ends during the wait, the second run succeeds.
TEST_P(AqApiTest, BusyOrDeadlockedStatementRunsAgainAndSucceeds)
{
    Exec(QStringLiteral("CREATE TABLE t_lock (id INTEGER PRIMARY KEY, v INTEGER)"));
    Exec(QStringLiteral("INSERT INTO t_lock (id, v) VALUES (1, 0)"));
    Exec(QStringLiteral("INSERT INTO t_lock (id, v) VALUES (2, 0)"));
    if (!IsPostgres()) {
        // With no busy wait, SQLite reports the lock at once, so the statement's own retry is what
        // gets past it.
        TDbConnection::SetSqliteBusyTimeout(0);
        Dm().MyOpenCon(Settings());
    } else {
        // The session whose timeout expires first looks for the deadlock and is cancelled. With
        // 100 ms here against 10 s in the holder, this connection is the one that fails and has to
        // retry.
        Exec(QStringLiteral("SET deadlock_timeout = '100ms'"));
    }

    std::promise<void> locked, release;
    std::shared_future<void> releaseFuture = release.get_future().share();
    // Read before the thread starts, because this connection is blocked in its own statement by
    // the time the holder needs the id.
    const int mainPid = Dm().SpId();
    std::thread holder([&] {
        auto c = OpenConnection();
        if (IsPostgres())
            c->ExecDirect(QStringLiteral("SET deadlock_timeout = '10s'"));
        c->BeginTransaction();
        TAqApi q(*c);
        q.SetSql(QStringLiteral("UPDATE t_lock SET v = v + 1 WHERE id = :id")).Bind(QStringLiteral(":id"), 1).ExecSql();
        // Signalled only once row 1 is updated and its lock held, so the main statement cannot get
        // in first.
        locked.set_value();
        if (IsPostgres()) {
            // Wait until the main connection waits for row 1, then ask for its row 2: a deadlock.
            WaitUntilWaitingForLock(*c, mainPid);
            q.Bind(QStringLiteral(":id"), 2).ExecSql();
        } else {
            releaseFuture.wait();
        }
        c->Commit();
    });
    locked.get_future().wait();

    THookClock clock;
    // Runs in place of the retry wait: it lets the holder commit and waits for its thread to end,
    // so the second run meets no lock. A promise can be set only once, so this fits exactly one
    // sleep.
    clock.OnSleep = [&] {
        release.set_value();
        holder.join();
    };
    TClockOverride use(clock);
    TAqApi q(Db());
    // The block locks row 2 first and then asks for row 1, the reverse of the holder's order,
    // which closes the circle. Its first update is rolled back with the failure, so the retry does
    // not add 10 twice.
    if (IsPostgres())
        q.SetSql(QStringLiteral("DO $$ BEGIN UPDATE t_lock SET v = v + 10 WHERE id = 2; UPDATE t_lock SET v = v + 10 WHERE id = 1; END $$"));
    else
        q.SetSql(QStringLiteral("UPDATE t_lock SET v = v + 10 WHERE id = :id")).Bind(QStringLiteral(":id"), 2);
    EXPECT_NO_THROW(q.ExecSql());
    // Reached with a running thread only if no sleep took place; destroying a joinable std::thread
    // would end the whole test program.
    if (holder.joinable()) {
        release.set_value();
        holder.join();
    }
    EXPECT_EQ(clock.SleepCount(), 1);
    TAqApi check(Db());
    check.SetSql(QStringLiteral("SELECT v FROM t_lock ORDER BY id")).Open();
    ASSERT_EQ(check.RecordCount(), 2);
    // Row 1 gets 1 from the holder, plus 10 on PostgreSQL, where both sides update both rows: 0 +
    // 1 + 10 = 11. On SQLite the holder touches only row 1 and the retried statement only row 2,
    // giving 1 and 10.
    EXPECT_EQ(check.FieldByName(QStringLiteral("v")).AsInteger(), IsPostgres() ? 11 : 1);
    check.Next();
    EXPECT_EQ(check.FieldByName(QStringLiteral("v")).AsInteger(), IsPostgres() ? 11 : 10);
}

TEST_P(AqApiTest, ReportsOnlyStatementsSlowerThanTenSeconds)
{
    QMutex lock;
    QStringList lines;
    TLog::SetLineSink([&](TLogLevel, const QString &line) {
        QMutexLocker l(&lock);
        lines << line;
    });
    TLog::SetDebugChannelEnabled(true);
    // The two sides of the limit: 10000 ms must stay silent and 10001 ms must be reported, so
    // exactly one slow line is expected.
    for (const qint64 step : {qint64(10000), qint64(10001)}) {
        TStepClock clock(step);
        TClockOverride use(clock);
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT 1 AS one")).Open();
    }
    TLog::SetDebugChannelEnabled(false);
    TLog::SetLineSink(nullptr);
    QStringList slow;
    for (const QString &l : lines)
        if (l.contains(QStringLiteral("SQL 执行过慢")))
            slow << l;
    ASSERT_EQ(slow.size(), 1);
    EXPECT_TRUE(slow[0].contains(QStringLiteral("用时 10001ms,脚本:SELECT 1 AS one"))) << slow[0].toStdString();
}

TEST_P(AqApiTest, LogSqlWritesTimeAndRowsButNoValues)
{
    CreateSample();
    // The phone number is a bound value, so it may reach the table but not the log, which shows
    // the text with its placeholders.
    const QString all = LogSqlLines([&] { Insert(7, QStringLiteral("张三 13800138000"), Currency(), TDateTime()); });
    EXPECT_TRUE(all.contains(QStringLiteral("执行脚本完成:INSERT INTO t_sample"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("影响行数：1")));
    EXPECT_FALSE(all.contains(QStringLiteral("13800138000")));
}

TEST_P(AqApiTest, AFailedStatementIsLoggedWithItsCodeCallStackAndText)
{
    CreateSample();
    // Takes id 7, so the insert below breaks the primary key.
    Insert(7, QStringLiteral("a"), Currency(), TDateTime());
    const QString all = LogSqlLines([&] {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO t_sample (id, nick) VALUES (:id, :nick)"))
            .Bind(QStringLiteral(":id"), 7)
            .Bind(QStringLiteral(":nick"), QStringLiteral("13800138000"));
        // Caught inside the lambda, so LogSqlLines still goes on to switch logging off and detach
        // its sink.
        EXPECT_THROW(q.ExecSql(), EDatabaseError);
    });
    // SQLite's extended result code in hexadecimal (SQLITE_CONSTRAINT_PRIMARYKEY, 1555); PostgreSQL's SQLSTATE.
    const QString code = IsPostgres() ? QStringLiteral("23505") : QStringLiteral("613");
    EXPECT_TRUE(all.contains(QStringLiteral("执行脚本失败(%1):").arg(code))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral(" ms,调用栈：\r\n0x"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("\r\n脚本:INSERT INTO t_sample (id, nick) VALUES (:id, :nick)")));
    EXPECT_FALSE(all.contains(QStringLiteral("13800138000")));
}

VELMORA_DB_TEST_SUITE(AqApiTest);

}  // namespace
