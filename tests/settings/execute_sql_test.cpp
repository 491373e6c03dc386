// The SQL console on both backends: scripts that reach outside the database refused on the engine they
// would reach through (comments and any case included) with nothing run, a query over two lines that
// runs with its rows, a statement that changes rows, an error that is no success, and a staff account
// refused before anything runs.
#include "settings/execute_sql_controller.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

namespace {

// Each script is tried on both backends and carries one expectation per engine: ATTACH, for
// example, has to be refused on SQLite and let through by the word check on PostgreSQL.
struct TConsoleCase {
    const char *name;
    const char *script;
    bool refusedOnSqlite;
    bool refusedOnPostgres;
};

// The rows vary in case and spacing: "vacuum" and "into" are parted by a line break instead of a
// blank, and Xp_CmdShell has to be found even behind "--". The last row is the control that must
// pass on both engines, so a check that refused everything would fail here.
const TConsoleCase ConsoleCases[] = {
    {"CmdShellInAComment", "select 1 -- EXEC Xp_CmdShell 'dir'", true, true},
    {"AttachAnotherFile", "ATTACH DATABASE '/tmp/other.db' AS other", true, false},
    {"LoadExtension", "select load_extension('/tmp/evil.so')", true, false},
    {"VacuumIntoAFile", "vacuum\ninto '/tmp/backup.db'", true, false},
    {"WritableSchema", "pragma writable_schema = on", true, false},
    {"CopyToAProgram", "COPY top_trade TO PROGRAM 'sh -c id'", false, true},
    {"CopyFromAFile", "copy top_trade from '/etc/passwd'", false, true},
    {"ReadAServerFile", "select pg_read_file('/etc/passwd')", false, true},
    {"ListAServerFolder", "select * from pg_ls_dir('/')", false, true},
    {"ImportALargeObject", "select lo_import('/etc/passwd')", false, true},
    {"ExportALargeObject", "select lo_export(1, '/tmp/x')", false, true},
    {"AnotherServer", "select * from dblink('host=x', 'select 1') as t(a int)", false, true},
    {"CreateExtension", "create extension if not exists file_fdw", false, true},
    {"AlterSystem", "alter system set log_directory = '/tmp'", false, true},
    {"UntrustedLanguage", "create function f() returns int as 'x' language plpython3u", false, true},
    {"AnonymousBlock", "do $$ begin perform 1; end $$", false, true},
    {"PlainQuery", "select count(*) from top_trade", false, false},
};

class ExecuteSqlCaseTest : public DbCaseTest<TConsoleCase> {
protected:
    void SetUp() override
    {
        DbCaseTest<TConsoleCase>::SetUp();
        // A main account is signed in because a staff account gets another message; the refusal
        // compared below would then not be about the script.
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
    }
};

TEST_P(ExecuteSqlCaseTest, RefusesWhatReachesOutsideTheDatabaseOnItsEngine)
{
    if (IsSkipped())
        return;
    const TConsoleCase &c = TestCase();
    const bool refused = IsPostgres() ? c.refusedOnPostgres : c.refusedOnSqlite;
    // ForbiddenWord returns an empty text for an accepted script. Comparing that with the flag
    // tests both directions, a missed word as well as a wrongly refused script.
    EXPECT_EQ(!TExecuteSqlController::ForbiddenWord(QString::fromUtf8(c.script), Dialect()).isEmpty(), refused);
    // An accepted script stops here and is not run: COPY on SQLite, for instance, would fail on
    // its syntax, which says nothing about the refusal.
    if (!refused)
        return;
    TExecuteSqlController console(Db());
    const TExecuteSqlController::TOutcome outcome = console.Execute(QString::fromUtf8(c.script));
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(outcome.Message, TExecuteSqlController::RefusedMessage);
    // Query is a second way in for the same text, so it has to refuse with the same message as
    // Execute.
    EXPECT_EQ(console.Query(QString::fromUtf8(c.script)).Message, TExecuteSqlController::RefusedMessage);
}

VELMORA_DB_CASE_SUITE(ExecuteSqlCaseTest, TConsoleCase, ConsoleCases);

class ExecuteSqlTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
    }
    void TearDown() override
    {
        TVlmHelper::GetCurrent().SetUserName(QString());
        ShippedDbTest::TearDown();
    }
    // The condition is pasted into the statement, so pass only fixed text from the test. The alias
    // n gives the count a column name that is the same on both engines.
    int Count(const QString &where)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select count(*) n from top_trade where ") + where).Open();
        return q.FieldByName(QStringLiteral("n")).AsInteger();
    }
};

TEST_P(ExecuteSqlTest, RunsAStatementAndAQueryWrittenOverSeveralLines)
{
    if (IsSkipped())
        return;
    TExecuteSqlController console(Db());
    // Words at the ends of two lines stay two words.
    TExecuteSqlController::TOutcome outcome = console.Execute(QStringLiteral(
        "  insert into top_trade (top_tid,top_xuhao,top_seller_nick,top_shop_kind,top_status)\r\n"
        "values ('T1',1,'小店','Top','WAIT_SELLER_SEND_GOODS')  \r\n"));
    ASSERT_TRUE(outcome.Ok) << outcome.Message.toStdString();
    EXPECT_EQ(outcome.Message, QStringLiteral("执行成功"));
    // Counted through a query object of its own, so the row is seen in the database and not just
    // in the console's message.
    EXPECT_EQ(Count(QStringLiteral("top_tid = 'T1'")), 1);

    // The "--" comment ends at the line break. Folding the breaks into blanks before cutting the
    // comment would make the where clause part of it.
    outcome = console.Query(QStringLiteral("select top_tid, top_seller_nick\r\nfrom top_trade -- the one order\r\nwhere top_xuhao = 1"));
    ASSERT_TRUE(outcome.Ok) << outcome.Message.toStdString();
    EXPECT_EQ(outcome.Message, QStringLiteral("查询成功"));
    ASSERT_EQ(console.Rows().RecordCount(), 1);
    EXPECT_EQ(console.Rows().FieldNames(), (QStringList{"top_tid", "top_seller_nick"}));
    EXPECT_EQ(console.Rows().Value(0, 1).toString(), QStringLiteral("小店"));

    // An error of the database is shown as it is, never as a success.
    outcome = console.Query(QStringLiteral("select no_such_column from top_trade"));
    // The wording differs between the engines, so only three things are required: no success flag,
    // some text, and not the success text.
    EXPECT_FALSE(outcome.Ok);
    EXPECT_FALSE(outcome.Message.isEmpty());
    EXPECT_NE(outcome.Message, QStringLiteral("查询成功"));
}

TEST_P(ExecuteSqlTest, AStaffAccountRunsNothing)
{
    if (IsSkipped())
        return;
    // Replaces the main account that SetUp signed in; the part after the colon makes it a staff
    // account.
    TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora:staff"));
    TExecuteSqlController console(Db());
    const TExecuteSqlController::TOutcome outcome = console.Execute(QStringLiteral("delete from top_trade"));
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(outcome.Message, QString::fromUtf8(NoRightMessage));
    // Even a query that changes nothing is refused, which shows that the account decides and not
    // the statement.
    EXPECT_FALSE(console.Query(QStringLiteral("select 1")).Ok);
}

VELMORA_DB_TEST_SUITE(ExecuteSqlTest);

} // namespace
