/*
 * Checks how the server, login and type texts become a database type, a dialect, a host and port
 * and a libpq connection string, then runs listing, backup and restore against a live database.
 * The first half needs no server: settings are filled by hand or read from an ini file in a
 * temporary directory. The SqlApiDbTest cases run on a database prepared by DbTest and share a
 * one-row table, t_keep, whose text tells old data from new. Restores happen with the fixture's
 * connection closed, and it is reopened before the row is read again.
 */
#include "db_test.h"

#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <libpq-fe.h>

namespace {

struct TypeCase {
    const char *name;
    const char *text;
    TDbTypeEnum type;
    TDbDialect dialect;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const TypeCase &c, std::ostream *os) { *os << c.name; }

// LocalDB texts and the single-PC edition give SQLite, the rest PostgreSQL. OtherCase shows that
// matching is case-sensitive: the lower-case 2012 text is not recognised and falls back to
// SqlServer2005, as the empty text does.
const TypeCase kTypeCases[] = {
    {"Sql2005", "Microsoft SQL Server 2005", TDbTypeEnum::SqlServer2005, TDbDialect::Postgres},
    {"OfficeEdition", "单机版、局域网同步版（中型企业）", TDbTypeEnum::SqlServer2005, TDbDialect::Postgres},
    {"Sql2012", "Microsoft SQL Server 2012", TDbTypeEnum::SqlServer2012, TDbDialect::Postgres},
    {"LocalDb2012", "Microsoft SQL Server 2012-LocalDB", TDbTypeEnum::SqlServer2012LocalDb, TDbDialect::Sqlite},
    {"SingleEdition", "单机版（仅Win7、Win8系统）", TDbTypeEnum::SqlServer2012LocalDb, TDbDialect::Sqlite},
    {"LocalDb2014", "Microsoft SQL Server 2014-LocalDB", TDbTypeEnum::SqlServer2014LocalDb, TDbDialect::Sqlite},
    {"Compatible", "Microsoft SQL Server 兼容", TDbTypeEnum::SqlServerBasis, TDbDialect::Postgres},
    {"OtherCase", "microsoft sql server 2012", TDbTypeEnum::SqlServer2005, TDbDialect::Postgres},
    {"Empty", "", TDbTypeEnum::SqlServer2005, TDbDialect::Postgres},
};

class DbTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(DbTypeTest, MapsTheDialogTextToTypeAndDatabase)
{
    EXPECT_EQ(TSqlApi::GetDbTypeEnumByStr(QString::fromUtf8(GetParam().text)), GetParam().type);
    TDbConnectionSettings s;
    s.ServerType = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(s.Dialect(), GetParam().dialect);
}

// The lambda turns each row's name into part of the test's name, so a new row needs a unique name
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, DbTypeTest, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase> &i) { return std::string(i.param.name); });

TEST(SqlApiTest, LoginTextAndServerPort)
{
    EXPECT_EQ(TSqlApi::GetSqlLoginEnumByStr(QStringLiteral("SQL Server 身份验证")), TSqlLoginEnum::SqlServerLogin);
    EXPECT_EQ(TSqlApi::GetSqlLoginEnumByStr(QStringLiteral("Windows 身份验证")), TSqlLoginEnum::WindowsLogin);
    // Without any text the Windows login is assumed.
    EXPECT_EQ(TSqlApi::GetSqlLoginEnumByStr(QString()), TSqlLoginEnum::WindowsLogin);
    TDbConnectionSettings s;
    // The port may follow a comma, as SQL Server writes it, or a colon; with neither, PostgreSQL's
    // usual 5432 applies.
    s.ServerName = QStringLiteral("192.168.1.5,6543");
    EXPECT_EQ(s.Host(), QStringLiteral("192.168.1.5"));
    EXPECT_EQ(s.Port(), 6543);
    s.ServerName = QStringLiteral("db.office:7000");
    EXPECT_EQ(s.Port(), 7000);
    s.ServerName = QStringLiteral("db.office");
    EXPECT_EQ(s.Port(), 5432);
}

TEST(SqlApiTest, ConnectionTextQuotesEveryPartAndHidesThePassword)
{
    TDbConnectionSettings s;
    s.ServerType = QStringLiteral("Microsoft SQL Server 2012");
    s.ServerName = QStringLiteral("10.0.0.2,5433");
    s.Authentication = QStringLiteral("SQL Server 身份验证");
    s.UserName = QStringLiteral("sa user");
    // Every character here can break a badly quoted connection string: the space ends a value, the
    // quote closes one and the backslash escapes. Unescaped, the rest would be read as separate
    // dbname and sslmode settings.
    s.Password = QStringLiteral("p;w' dbname='evil\\ sslmode=disable");
    s.DatabaseName = QStringLiteral("店铺;数据");
    const QByteArray text = TSqlApi::GetConString(s).toUtf8();
    char *err = nullptr;
    // libpq's own parser splits the text without connecting, so the test sees just what a real
    // connection would use. It returns null and fills err when the text is malformed.
    PQconninfoOption *options = PQconninfoParse(text.constData(), &err);
    ASSERT_NE(options, nullptr) << err;
    QMap<QString, QString> set;
    // The array ends at an entry with a null keyword. Options absent from the text keep a null val
    // and are left out of the map, which is what makes the sslmode check below meaningful.
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (o->val)
            set.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    EXPECT_EQ(set.value(QStringLiteral("password")), s.Password);
    EXPECT_EQ(set.value(QStringLiteral("dbname")), s.DatabaseName);
    EXPECT_EQ(set.value(QStringLiteral("user")), s.UserName);
    EXPECT_EQ(set.value(QStringLiteral("port")), QStringLiteral("5433"));
    EXPECT_FALSE(set.contains(QStringLiteral("sslmode")));

    const QString forLog = TSqlApi::GetConStringForLog(s);
    EXPECT_FALSE(forLog.contains(QStringLiteral("p;w")));
    EXPECT_TRUE(forLog.contains(QStringLiteral("password='***'")));
}

TEST(SqlApiTest, SqlServerSectionKeepsSecretsEnciphered)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("setup.ini"));
    // A file written before enciphering: plain values are read as they are.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The comma in ServerName and the semicolon in Password belong to the values; a reader taking
    // them for a list separator or the start of a comment would cut both short.
    f.write("[SqlServer]\r\nServerType=Microsoft SQL Server 2012\r\nServerName=10.1.1.1,5433\r\n"
            "Authentication=SQL Server 身份验证\r\nUsername=velmora\r\nPassword=plain;secret\r\nDataBaseName=shopdb\r\n");
    f.close();
    TDbConnectionSettings s = ReadSqlServerSettings(file);
    EXPECT_EQ(s.Type(), TDbTypeEnum::SqlServer2012);
    EXPECT_EQ(s.Host(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(s.Port(), 5433);
    EXPECT_EQ(s.UserName, QStringLiteral("velmora"));
    EXPECT_EQ(s.Password, QStringLiteral("plain;secret"));
    EXPECT_EQ(s.DatabaseName, QStringLiteral("shopdb"));

    // The new password mixes multi-byte text with a semicolon, so the round trip below covers
    // encoding as well as enciphering.
    s.Password = QStringLiteral("新密码;x");
    WriteSqlServerSettings(s, file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString stored = QString::fromUtf8(f.readAll());
    f.close();
    // The old plain password must be gone too: writing replaces the earlier entries rather than
    // adding enciphered ones beside them.
    EXPECT_FALSE(stored.contains(QStringLiteral("新密码")));
    EXPECT_FALSE(stored.contains(QStringLiteral("plain;secret")));
    EXPECT_FALSE(stored.contains(QStringLiteral("shopdb")));
    const TDbConnectionSettings back = ReadSqlServerSettings(file);
    EXPECT_EQ(back.Password, s.Password);
    EXPECT_EQ(back.ServerName, s.ServerName);
    EXPECT_EQ(back.ServerType, s.ServerType);
}

class SqlApiDbTest : public DbTest {
protected:
    // Called by the tests that need the row, not from SetUp, so the listing test runs without it.
    // The text 备份前 marks the state before the backup.
    void CreateData()
    {
        Exec(QStringLiteral("CREATE TABLE t_keep (id INTEGER, name TEXT)"));
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO t_keep (id, name) VALUES (1, :n)")).Bind(QStringLiteral(":n"), QStringLiteral("备份前")).ExecSql();
    }
    QString Name()
    {
        return Dm().QueryValue(QStringLiteral("SELECT name FROM t_keep WHERE id = 1")).toString();
    }
    QTemporaryDir FBackupDir;
};

TEST_P(SqlApiDbTest, ListsAndFindsTheDatabase)
{
    TSqlApi api;
    EXPECT_TRUE(api.CheckDbExist(Settings()));
    // A PostgreSQL server lists its databases by name and gives no file path. With SQLite the
    // database is a single file, so the name list is empty and both paths in the JSON point to
    // that file.
    if (IsPostgres()) {
        EXPECT_TRUE(api.GetDbNameList(Settings()).contains(Settings().DatabaseName));
        EXPECT_FALSE(api.CheckDbExist(Settings().WithDatabase(QStringLiteral("velmora_no_such_db"))));
        EXPECT_TRUE(api.GetDataBasePath(Settings()).isEmpty());
    } else {
        EXPECT_TRUE(api.GetDbNameListStr(Settings()).isEmpty());
        const QJsonObject paths = QJsonDocument::fromJson(api.GetDataBasePath(Settings()).toUtf8()).object();
        EXPECT_EQ(paths.value(QStringLiteral("mdf_path")).toString(), paths.value(QStringLiteral("ldf_path")).toString());
        EXPECT_TRUE(paths.value(QStringLiteral("mdf_path")).toString().endsWith(QStringLiteral("test.db")));
    }
}

TEST_P(SqlApiDbTest, BackupAndRestoreBringTheDataBack)
{
    CreateData();
    const QString backup = FBackupDir.filePath(QStringLiteral("backup.bak"));
    TSqlApi api;
    api.BackupDataBase(Settings(), backup);
    ASSERT_TRUE(QFile::exists(backup));
    // Changing the row after the backup is what gives the last check its force; otherwise it would
    // pass even if the restore did nothing.
    Dm().ExecuteSQL(QStringLiteral("UPDATE t_keep SET name = '备份后'"));
    EXPECT_EQ(Name(), QStringLiteral("备份后"));

    // The fixture's own session must not be open while the database is replaced, and reopening
    // makes the final read come from the restored data.
    Dm().MyCloseCon();
    api.RestoreDataBase(Settings(), backup);
    Dm().MyOpenCon(Settings());
    EXPECT_EQ(Name(), QStringLiteral("备份前"));
}

TEST_P(SqlApiDbTest, BadBackupLeavesTheDatabaseAsItWas)
{
    CreateData();
    const QString bad = FBackupDir.filePath(QStringLiteral("bad.bak"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 8192 bytes of x have no SQLite header and are no PostgreSQL dump, so the restore has to
    // refuse them on either backend.
    f.write(QByteArray(8192, 'x'));
    f.close();
    Dm().MyCloseCon();
    EXPECT_THROW(TSqlApi().RestoreDataBase(Settings(), bad), EDatabaseError);
    Dm().MyOpenCon(Settings());
    EXPECT_EQ(Name(), QStringLiteral("备份前"));
    // The search uses the first 40 characters of the database name plus _restore_. If the restore
    // named its temporary database differently, this loop would pass without checking anything.
    if (IsPostgres()) {
        // No half-restored database is left behind.
        for (const QString &name : TSqlApi().GetDbNameList(Settings()))
            EXPECT_FALSE(name.startsWith(Settings().DatabaseName.left(40) + QStringLiteral("_restore_"))) << name.toStdString();
    }
}

VELMORA_DB_TEST_SUITE(SqlApiDbTest);

}  // namespace
