/*
 * Checks the SQL work done at program start through TStartupSql: a signed script file, a versioned
 * fix-up, missing columns and primary keys, and the purge of old rows. The script cases all build
 * their file from one body and differ in header, salt or a late edit, so a single test covers
 * them. The database tests first bring the schema to a known state, then run TStartupSql on the
 * same connection and look at the tables, the returned value and the log. The salt override, the
 * log sink and the settings file are shared by the whole process, so tests reset them around their
 * use.
 */
#include "data/connection/startup_sql.h"

#include "data/query/aq_api.h"
#include "db_test.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

namespace {

// Collects the log lines written while it lives.
class LogLines {
public:
    // The sink holds a pointer to this object and there is one sink for the process. Keep a single
    // LogLines alive at a time, as the end of either of two would clear the sink for both.
    LogLines()
    {
        TLog::SetLineSink([this](TLogLevel, const QString &line) {
            std::lock_guard guard(FLock);
            FLines << line;
        });
    }
    // Runs before the members are destroyed, so the sink is gone before the list and the lock it
    // uses.
    ~LogLines() { TLog::SetLineSink(nullptr); }
    bool Contains(const QString &text) const
    {
        std::lock_guard guard(FLock);
        return std::any_of(FLines.begin(), FLines.end(), [&](const QString &l) { return l.contains(text); });
    }
    int Count() const
    {
        std::lock_guard guard(FLock);
        return int(FLines.size());
    }

private:
    // Mutable so that the const readers can lock it too; lines may be logged on another thread
    // than the test's.
    mutable std::mutex FLock;
    QStringList FLines;
};

class StartupSqlTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before the database is touched.
        if (IsSkipped())
            return;
        // A null string takes the override away, and the salt comes from the settings file or the
        // built-in default again.
        TStartupSql::SetSaltOverride(QString());
        UpgradeTo(Db(), ShippedDocument());
        TStartupSql::SetSaltOverride(QString());
    }
    // Returns the first value of the result, or an invalid QVariant when there is no row, which
    // reads as an empty string or 0.
    QVariant Value(const QString &sql)
    {
        TAqApi q(Db());
        q.SetSql(sql).Open();
        return q.RecordCount() ? q.Data().Value(0, 0) : QVariant();
    }
};
VELMORA_DB_TEST_SUITE(StartupSqlTest);

// One way to write the script file. "runs" tells whether the body's rows must appear,
// "logsMismatch" whether the run must fail and log the signature error. Both are false for a file
// without the right header: it is passed over without counting as a failure.
struct ScriptCase {
    const char *name;
    std::function<QString(const QString &body)> file;
    bool runs;
    bool logsMismatch;
};
// GoogleTest finds this by argument type and prints the case's name in place of the bytes of the
// struct.
void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

// The body starts right after the second line break, so a signature ABC and the body "select 1"
// give "--VelmoraStartupSQL--\n--Sign:ABC\nselect 1".
QString Header(const QString &sign, const QString &body)
{
    return QStringLiteral("--VelmoraStartupSQL--\n--Sign:") + sign + u'\n' + body;
}
// Signatures made with it match only while the program's own salt is the built-in default.
const QString Salt = QString::fromLatin1(TStartupSql::DefaultSalt);

// One added space is enough to break the signature, and its letter case counts. The two
// wrong-header cases carry a correct signature, so it is the header line alone that stops them.
const ScriptCase kScriptCases[] = {
    {"GoodSignature", [](const QString &b) { return Header(TStartupSql::SignatureOf(b, Salt), b); }, true, false},
    {"BodyEditedAfterSigning",
     [](const QString &b) { return Header(TStartupSql::SignatureOf(b, Salt), b + QStringLiteral(" ")); }, false, true},
    {"LowerCaseSignature",
     [](const QString &b) { return Header(TStartupSql::SignatureOf(b, Salt).toLower(), b); }, false, true},
    {"OtherSalt",
     [](const QString &b) { return Header(TStartupSql::SignatureOf(b, QStringLiteral("another salt!!!!")), b); },
     false, true},
    {"WrongFirstLine",
     [](const QString &b) { return QStringLiteral("--Velmora--\n--Sign:") + TStartupSql::SignatureOf(b, Salt) + u'\n' + b; },
     false, false},
    {"WrongSecondLine",
     [](const QString &b) { return QStringLiteral("--VelmoraStartupSQL--\n--Signature:") + TStartupSql::SignatureOf(b, Salt) + u'\n' + b; },
     false, false},
    {"EmptyFile", [](const QString &) { return QString(); }, false, false},
};

class StartupScriptTest : public DbCaseTest<ScriptCase> {
protected:
    QTemporaryDir FDir;
};
VELMORA_DB_CASE_SUITE(StartupScriptTest, ScriptCase, kScriptCases);

TEST_P(StartupScriptTest, RunsOnlyAScriptWhoseSignatureMatches)
{
    UpgradeTo(Db(), DefinitionsDocument({{"top_t", "v", "nvarchar", 100}}));
    // Two statements, a quoted semicolon and a comment: the body runs as one batch.
    const QString body = QStringLiteral("insert into top_t (v) values ('a;b');\r\n-- 说明; 注释\r\n"
                                        "insert into top_t (v) values ('店''铺');\r\n");
    const QString path = FDir.filePath(QStringLiteral("startup.sql"));
    QFile file(path);
    // Opened without QIODevice::Text, so line ends reach the file exactly as they were signed; a
    // translated "\n" would change the body.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TestCase().file(body).toUtf8());
    file.close();
    LogLines log;
    TStartupSql startup(Db());
    EXPECT_EQ(startup.RunSignedStartupScript(path), !TestCase().logsMismatch);
    TAqApi q(Db());
    // The definition above names only v; the upgrade adds the key top_t_id, which keeps the rows
    // in the order of the inserts.
    q.SetSql(QStringLiteral("SELECT v FROM top_t ORDER BY top_t_id")).Open();
    QStringList values;
    for (; !q.Eof(); q.Next())
        values << q.FieldByName(QStringLiteral("v")).AsString();
    // The quoted semicolon must not cut the first value, and the doubled quote in the script is
    // stored as a single one.
    const QStringList expected = TestCase().runs ? QStringList{"a;b", "店'铺"} : QStringList{};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(log.Contains(QStringLiteral("执行客户定制化启动脚本失败：签名验证失败")), TestCase().logsMismatch);
}

TEST(StartupScript, ComesFromTheProgramsFolderOnly)
{
    EXPECT_EQ(TStartupSql::ScriptPath(), TAppPaths::ProgramDir() + QStringLiteral("/startup.sql"));
    EXPECT_TRUE(QDir::isAbsolutePath(TStartupSql::ScriptPath()));
    // Keeps a startup.sql in the directory the process was started from from being picked up. The
    // check holds only while the tests run from a directory other than the program's.
    EXPECT_NE(QFileInfo(TStartupSql::ScriptPath()).absolutePath(), QDir::currentPath());
}

TEST(StartupScript, TheSaltIsASettingWithTheBuiltInDefault)
{
    TStartupSql::SetSaltOverride(QString());
    const QString settings = TAppPaths::DataDir() + QStringLiteral("/config.settings");
    // A settings file left from before would hide the default. Salt() is asked again after each
    // change below and has to follow the file without a restart.
    QFile::remove(settings);
    EXPECT_EQ(TStartupSql::Salt(), QString::fromLatin1(TStartupSql::DefaultSalt));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"Database": {"StartupSql": {"Salt": "site-salt-0123456"}}})");
    file.close();
    EXPECT_EQ(TStartupSql::Salt(), QStringLiteral("site-salt-0123456"));
    // The file as the program writes it, with a byte-order mark.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The last hex escape ends at the brace, which is not a hex digit, so exactly three bytes come
    // before the JSON.
    file.write("\xEF\xBB\xBF{\n  \"Database\": {\n    \"StartupSql\": {\n      \"Salt\": \"site-salt-789\"\n    }\n  }\n}");
    file.close();
    EXPECT_EQ(TStartupSql::Salt(), QStringLiteral("site-salt-789"));
    // Removed again so that later tests that sign with the default salt find it in force.
    QFile::remove(settings);
}

TEST(StartupScript, SplitsStatementsOutsideQuotesAndComments)
{
    // The piece between the second and third semicolon is only a space and is dropped, and "b " is
    // trimmed to "b". The last piece needs no closing semicolon and keeps its comments, line break
    // included.
    EXPECT_EQ(TStartupSql::SplitStatements(QStringLiteral("a;b ; ;'x;y''z';\"c;d\" -- e;f\n g /* h; */ i")),
              (QStringList{"a", "b", "'x;y''z'", "\"c;d\" -- e;f\n g /* h; */ i"}));
}

TEST_P(StartupSqlTest, AnOldDatabaseGetsTheVersionedFixUpAndTheCurrentVersion)
{
    // The first print time is still 1900-01-01, so the fix-up has to replace it with the logistics
    // time of the same row.
    Exec(QStringLiteral("INSERT INTO top_trade (top_tid, top_print_logistics_time, top_first_waybill_print_time) "
                        "VALUES ('T1', '2020-05-06 07:08:09', '1900-01-01 00:00:00')"));
    TStartupSql startup(Db());
    EXPECT_EQ(startup.GetCurrentVersion(), QString());
    EXPECT_TRUE(startup.Run());
    EXPECT_EQ(startup.GetCurrentVersion(), QStringLiteral("202109161700"));
    EXPECT_TRUE(Value(QStringLiteral("SELECT top_first_waybill_print_time FROM top_trade")).toString().startsWith(
        QStringLiteral("2020-05-06")));

    // A database at the version or later does not get the fix-up again.
    Exec(QStringLiteral("UPDATE top_trade SET top_first_waybill_print_time = '1900-01-01 00:00:00'"));
    // The old date was put back by hand, so it can only survive this second run if the stored
    // version holds the fix-up back.
    EXPECT_TRUE(startup.Run());
    EXPECT_TRUE(Value(QStringLiteral("SELECT top_first_waybill_print_time FROM top_trade")).toString().startsWith(
        QStringLiteral("1900-01-01")));
}

TEST_P(StartupSqlTest, TheVersionIsStampedOnlyWhenItsFixUpSucceeded)
{
    // The fix-up fails when top_trade lacks the column it reads.
    Exec(QStringLiteral("DROP TABLE top_trade"));
    Exec(QStringLiteral("CREATE TABLE top_trade (top_trade_id integer, top_first_waybill_print_time varchar(30))"));
    LogLines log;
    TStartupSql startup(Db());
    EXPECT_FALSE(startup.Run());
    // With the version still empty, the next run tries the fix-up again instead of taking it as
    // done.
    EXPECT_EQ(startup.GetCurrentVersion(), QString());
    EXPECT_TRUE(log.Contains(QStringLiteral("执行初始化脚本失败")));
}

TEST_P(StartupSqlTest, MissingColumnsAreAddedOnceWithTheirDefaults)
{
    // An older database: top_shop without top_last_refund_stop, top_wlb_add without top_brand_code.
    UpgradeTo(Db(), DefinitionsDocument({{"top_shop", "top_seller_nick", "nvarchar", 100},
                                         {"top_wlb_add", "top_seller_nick", "nvarchar", 100},
                                         {"top_attrs", "src_table", "varchar", 50},
                                         {"top_attrs", "src_key", "nvarchar", 510},
                                         {"top_attrs", "type_id", "int", 4},
                                         {"top_attrs", "val", "ntext", 16}},
                                        {{"top_attrs", "ix_top_attrs_key", "UNIQUE INDEX", "src_table,src_key,type_id"}}));
    // Inserted before the run, so the new column has to fill in its default for a row that already
    // exists. The top_wlb_add row further down is inserted after the run and gets its default on
    // insert.
    Exec(QStringLiteral("INSERT INTO top_shop (top_seller_nick) VALUES ('店')"));
    TStartupSql startup(Db());
    EXPECT_TRUE(startup.Run());
    EXPECT_TRUE(Value(QStringLiteral("SELECT top_last_refund_stop FROM top_shop")).toString().startsWith(
        QStringLiteral("1900-01-01")));
    Exec(QStringLiteral("INSERT INTO top_wlb_add (top_seller_nick) VALUES ('店')"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_brand_code FROM top_wlb_add")).toString(), QString());
    // Created after the first run, so only lines of the second one count. Adding a column that is
    // already there would log a failure.
    LogLines log;
    EXPECT_TRUE(startup.Run());
    EXPECT_FALSE(log.Contains(QStringLiteral("失败")));
}

TEST_P(StartupSqlTest, OldPushAndLogRowsArePurged)
{
    // Seen from noon on 1 July, the push rows are 7 days and 1 hour old and 6 days and 23 hours
    // old, so the limit of a week lies between them. The log rows are 186 days and 1 hour and 184
    // days and 23 hours old. The older of each pair must go.
    TManualClock clock(QDateTime(QDate(2026, 7, 1), QTime(12, 0)));
    // Declared after the clock it uses, so the override ends before that clock is destroyed.
    TClockOverride useClock(clock);
    for (const char *time : {"2025-12-27 11:00:00", "2025-12-28 13:00:00"})
        Exec(QStringLiteral("INSERT INTO top_log (top_time) VALUES ('%1')").arg(QLatin1String(time)));
    for (const char *time : {"2026-06-24 11:00:00", "2026-06-24 13:00:00"})
        Exec(QStringLiteral("INSERT INTO top_push (top_last_time) VALUES ('%1')").arg(QLatin1String(time)));
    TStartupSql startup(Db());
    EXPECT_TRUE(startup.PurgeOldRows());
    EXPECT_TRUE(Value(QStringLiteral("SELECT MIN(top_time) FROM top_log")).toString().startsWith(QStringLiteral("2025-12-28")));
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_log")).toInt(), 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_push")).toInt(), 1);
}

TEST_P(StartupSqlTest, ATableWithoutPrimaryKeyGetsOne)
{
    if (!IsPostgres())
        GTEST_SKIP() << "a SQLite table gets its key from the upgrade";
    Exec(QStringLiteral("CREATE TABLE top_bare (top_bare_id integer NOT NULL, v text)"));
    TStartupSql startup(Db());
    EXPECT_TRUE(startup.AddMissingPrimaryKeys());
    // contype 'p' marks a primary key in PostgreSQL's catalogue, and the name is "pk_" and the
    // table's id column.
    EXPECT_EQ(Value(QStringLiteral("SELECT conname FROM pg_constraint WHERE contype = 'p' AND "
                                   "conrelid = 'top_bare'::regclass")).toString(),
              QStringLiteral("pk_top_bare_id"));
    // The second call must find the key and leave it, as PostgreSQL refuses a second primary key
    // on a table.
    EXPECT_TRUE(startup.AddMissingPrimaryKeys());
}

} // namespace
