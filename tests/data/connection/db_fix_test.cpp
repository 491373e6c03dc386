// Database repair: a sound file is left alone, damaged indexes and damaged rows of an SQLite file are
// mended (the damaged file kept), a PostgreSQL database is reindexed whatever its name, and every failure
// comes back as a result, with the steps shown on the progress view.
#include "db_test.h"

#include "data/query/aq_api.h"
#include "data/connection/db_fix.h"
#include "data/trades/trade_search_index.h"
#include "schema_test_support.h"
#include "platform/session/progress_view.h"
#include "support/sqlite_damage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Keeps the hints of both calls in one list, in the order they came, and passes each on to the
// base view, so IsVisible still answers as usual. The list is not cleared between repairs, so a
// test that reuses the object finds the older hints in front.
class TRecordingProgress : public TPlainProgressView {
public:
    QStringList hints;
    QString title;
    void ShowProgress(const QString &t, const QString &hint, int position) override
    {
        title = t;
        hints << hint;
        TPlainProgressView::ShowProgress(t, hint, position);
    }
    void SetHint(const QString &hint) override
    {
        hints << hint;
        TPlainProgressView::SetHint(hint);
    }
};

// The server type names a SQL Server LocalDB, but with a file set the connection works on SQLite,
// as the sqlite_master query below shows.
TDbConnectionSettings SqliteSettings(const QString &file)
{
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.SqliteFile = file;
    return settings;
}

// The damage goes up to 40 pages past a root page, so the table must stay large enough for that
// page to hold its rows. With far fewer rows the damage would miss them.
constexpr int ProbeRows = 3000;

TEST(DbFixSqliteTest, ASoundFileIsCheckedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Velmora.db"));
    ASSERT_TRUE(WriteProbeTable(file, 10));
    TRecordingProgress progress;
    const TDbFixResult result = TDbFix::RepairDatabase(SqliteSettings(file), progress);
    EXPECT_TRUE(result.Ok) << result.Detail.toStdString();
    EXPECT_FALSE(result.Repaired);
    EXPECT_TRUE(result.KeptFile.isEmpty());
    EXPECT_EQ(progress.title, QStringLiteral("正在尝试修复"));
    ASSERT_FALSE(progress.hints.isEmpty());
    EXPECT_EQ(progress.hints.first(), QStringLiteral("正在尝试连接到数据库 ") + file + QStringLiteral(" ..."));
    EXPECT_TRUE(progress.hints.contains(
        QStringLiteral("正在尝试修复 ，这可能需要一点时间……\r\n请耐心等待，不要强行结束程序！！！")));
    EXPECT_EQ(progress.hints.last(), QStringLiteral("修复完成，正在恢复到多用户模式……"));
    EXPECT_FALSE(progress.IsVisible());
    // A copy, a work file or a leftover log beside the database would show up here as a second
    // entry.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Velmora.db")});
}

struct TDamageCase {
    const char *name;
    const char *object;  // the table or index whose page is overwritten
    int pageOffset;      // pages after its root page
    bool rowsLost;       // a page of rows is gone (an index page loses nothing)
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of the type;
// without it a failure would print the raw bytes.
void PrintTo(const TDamageCase &c, std::ostream *os) { *os << c.name; }

const TDamageCase DamageCases[] = {
    {"IndexPage", "ix_fix_probe_name", 3, false},
    {"IndexRoot", "ix_fix_probe_name", 0, false},
    {"RowPage", "fix_probe", 40, true},
};

class DbFixDamageTest : public testing::TestWithParam<TDamageCase> {};

TEST_P(DbFixDamageTest, TheFileIsSoundAgainAndKeepsWhatCouldBeRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Velmora.db"));
    ASSERT_TRUE(WriteProbeTable(file, ProbeRows));
    ASSERT_TRUE(DamageObject(file, GetParam().object, GetParam().pageOffset));
    // Makes sure the damage is one the integrity check sees; otherwise the repair would have
    // nothing to do and the case would prove nothing.
    ASSERT_NE(TDbFix::SqliteIntegrity(file), QStringLiteral("ok"));

    TRecordingProgress progress;
    const TDbFixResult result = TDbFix::RepairDatabase(SqliteSettings(file), progress);
    ASSERT_TRUE(result.Ok) << result.Detail.toStdString();
    EXPECT_TRUE(result.Repaired);
    EXPECT_EQ(TDbFix::SqliteIntegrity(file), QStringLiteral("ok"));
    EXPECT_EQ(progress.hints.last(), QStringLiteral("修复完成，正在恢复到多用户模式……"));

    const int rows = CountRows(file, "fix_probe");
    if (GetParam().rowsLost) {
        // One page of rows is gone; those before and after it are kept, and so is the damaged file.
        EXPECT_LT(rows, ProbeRows);
        // Of 3000 rows 2901 to 2999 must remain, so the repair may not stop at the damaged page
        // and drop all that follows.
        EXPECT_GT(rows, ProbeRows - 100);
        EXPECT_TRUE(QFileInfo::exists(result.KeptFile)) << result.KeptFile.toStdString();
    } else {
        EXPECT_EQ(rows, ProbeRows);
    }
    // The program can work on the mended file: the index is there and answers.
    TDbConnection connection;
    connection.Open(SqliteSettings(file));
    TAqApi q(connection);
    // The name must match what WriteProbeTable stores for the last row: 3000 is padded to 003000
    // and the whole piece repeated three times.
    q.SetSql(QStringLiteral("SELECT id FROM fix_probe WHERE name = :name"))
        .Bind(QStringLiteral(":name"), QStringLiteral("店铺商品第%1号-").arg(ProbeRows, 6, 10, QLatin1Char('0')).repeated(3))
        .Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("id")).AsInteger(), ProbeRows);
    // The lookup above would also succeed by reading the whole table, so the index is looked for
    // by name.
    q.SetSql(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'ix_fix_probe_name'")).Open();
    EXPECT_EQ(q.RecordCount(), 1);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// which binds the name column of the table.
INSTANTIATE_TEST_SUITE_P(Table, DbFixDamageTest, testing::ValuesIn(DamageCases),
                         [](const testing::TestParamInfo<TDamageCase> &i) { return std::string(i.param.name); });

TEST(DbFixSqliteTest, AFileHoldingTheKeywordIndexIsSalvagedAndTheIndexBuiltAgain)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Velmora.db"));
    {
        // The block closes the connection before the file is damaged from outside.
        TDbConnection connection;
        connection.Open(SqliteSettings(file));
        UpgradeTo(connection, ShippedDocument());
        if (!TradeSearchIndex::Prepare(connection))
            GTEST_SKIP() << "this SQLite has no trigram index";
        for (int i = 0; i < 20; ++i)
            TAqApi(connection)
                .SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_buyer_nick) VALUES (:t,:x,:b)"))
                .Bind(":t", QStringLiteral("K%1").arg(i))
                .Bind(":x", i + 1)
                .Bind(":b", QStringLiteral("买家第%1号").arg(i))
                .ExecSql();
    }
    // Rows of another table are damaged, so the readable rows are copied into a new file.
    ASSERT_TRUE(WriteProbeTable(file, ProbeRows));
    // The same page as in the RowPage case: a rebuilt index alone could not mend it, which forces
    // the salvage.
    ASSERT_TRUE(DamageObject(file, "fix_probe", 40));

    TRecordingProgress progress;
    const TDbFixResult result = TDbFix::RepairDatabase(SqliteSettings(file), progress);
    ASSERT_TRUE(result.Ok) << result.Detail.toStdString();
    EXPECT_FALSE(result.KeptFile.isEmpty()) << "the rows were copied";
    EXPECT_EQ(TDbFix::SqliteIntegrity(file), QStringLiteral("ok"));
    EXPECT_EQ(CountRows(file, "top_trade"), 20);

    // The index finds the copied orders, and its triggers keep it up with new ones.
    TDbConnection connection;
    connection.Open(SqliteSettings(file));
    auto found = [&](const QString &text) {
        TAqApi q(connection);
        q.SetSql(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH :m").arg(QString::fromLatin1(TradeSearchIndex::TradeIndex)))
            .Bind(":m", TradeSearchIndex::MatchText(QStringLiteral("doc recv"), text))
            .Open();
        return q.RecordCount();
    };
    // Only order K7 fits: in 买家第17号 a 1 stands between 第 and 7, so the text is not part of it.
    EXPECT_EQ(found(QStringLiteral("买家第7号")), 1);
    TAqApi(connection).SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_buyer_nick) VALUES ('K99',99,'修复后的买家')")).ExecSql();
    EXPECT_EQ(found(QStringLiteral("修复后的买家")), 1);
}

// Three failures run one after the other: no file, a file that is no database, and settings left
// at their defaults. Each must return with Ok false; an exception would fail the test.
TEST(DbFixSqliteTest, FailuresComeBackAsAResultAndCreateNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("Velmora.db"));
    TRecordingProgress progress;
    TDbFixResult result = TDbFix::RepairDatabase(SqliteSettings(missing), progress);
    EXPECT_FALSE(result.Ok);
    // SQLite creates a missing file when it is opened in the usual way, so the repair has to
    // notice the absence without leaving an empty database behind.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(progress.IsVisible());

    // A file that is no database at all cannot be salvaged; it stays as it was.
    QFile junk(missing);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    result = TDbFix::RepairDatabase(SqliteSettings(missing), progress);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(QFileInfo(missing).size(), 8192);
    EXPECT_FALSE(QFileInfo::exists(missing + QStringLiteral(".fix")));

    result = TDbFix::RepairDatabase(TDbConnectionSettings(), progress);
    EXPECT_FALSE(result.Ok);
}

// Works on a database of its own, created and dropped for each test, since the repair ends other
// sessions of the database it is given.
class DbFixPostgresTest : public DbTestBase {
protected:
    void SetUp() override
    {
        if (!PostgresServer(FSettings))
            GTEST_SKIP() << "VELMORA_TEST_PG is not set";
        // A name that needs quoting: a quote, a closing bracket and a space.
        FSettings.DatabaseName = QStringLiteral("velmora_fix \"q\"]_%1_%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QRandomGenerator::global()->generate() % 1000000);
        // The process id and a random number in the name keep runs on the same server apart. The
        // flag is set only after the creation returned, so a failed one is not followed by a drop.
        TSqlApi().CreateDataBase(FSettings);
        FCreated = true;
    }
    void TearDown() override
    {
        if (FCreated) {
            TSqlApi().DeleteDataBaseCon(FSettings);
            TSqlApi().DeleteDataBaseAndFile(FSettings);
        }
        DbTestBase::TearDown();
    }
    TDbConnectionSettings FSettings;
    bool FCreated = false;
};

TEST_F(DbFixPostgresTest, TheNamedDatabaseIsReindexedAndOtherSessionsEnded)
{
    {
        TDbConnection setup;
        setup.Open(FSettings);
        setup.ExecDirect(QStringLiteral("CREATE TABLE fix_probe (id integer PRIMARY KEY, name text)"));
        setup.ExecDirect(QStringLiteral("CREATE INDEX ix_fix_probe_name ON fix_probe (name)"));
        setup.ExecDirect(QStringLiteral("INSERT INTO fix_probe SELECT g, 'n' || g FROM generate_series(1, 500) g"));
    }
    // Stays open and idle through the repair, to be the session that the repair must end.
    TDbConnection other;
    other.Open(FSettings);
    ASSERT_FALSE(other.IsBroken());

    TRecordingProgress progress;
    const TDbFixResult result = TDbFix::RepairDatabase(FSettings, progress);
    ASSERT_TRUE(result.Ok) << result.Detail.toStdString();
    EXPECT_TRUE(progress.hints.contains(QStringLiteral("正在关闭其它连接……")));
    EXPECT_EQ(progress.hints.last(), QStringLiteral("修复完成，正在恢复到多用户模式……"));
    // The session that was open before is gone.
    TAqApi stale(other);
    // One run only, so that the error of the ended session reaches the test instead of being met
    // by another attempt.
    stale.SetMaxRuns(1);
    EXPECT_THROW(stale.SetSql(QStringLiteral("SELECT 1")).Open(), EDatabaseError);

    TDbConnection check;
    check.Open(FSettings);
    TAqApi q(check);
    // One hit among the rows n1 to n500, looked up by the indexed column on a new connection: the
    // data outlasts the reindexing and the database takes logins again.
    q.SetSql(QStringLiteral("SELECT count(*) AS n FROM fix_probe WHERE name = 'n250'")).Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("n")).AsInteger(), 1);
}

TEST_F(DbFixPostgresTest, AWrongLoginFailsWithoutShowingThePassword)
{
    // The test server trusts every password, so the login is refused by its user name.
    TDbConnectionSettings wrong = FSettings;
    // Server and database stay those of the fixture, so the login is all that differs.
    wrong.Authentication = QStringLiteral("SQL Server 身份验证");
    wrong.UserName = QStringLiteral("velmora_nobody");
    wrong.Password = QStringLiteral("wrong-secret-4711");
    TRecordingProgress progress;
    const TDbFixResult result = TDbFix::RepairDatabase(wrong, progress);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Detail.contains(QStringLiteral("wrong-secret-4711"))) << result.Detail.toStdString();
}

} // namespace
