#include "db_test.h"

#include "data/aq_api.h"
#include "data/sql_api.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <atomic>

bool DbTestBase::PostgresServer(TDbConnectionSettings &settings)
{
    const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
    if (env.isEmpty())
        return false;
    settings = TDbConnectionSettings();
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2012");
    settings.Authentication = QStringLiteral("SQL Server 身份验证");
    QString host = QStringLiteral("127.0.0.1"), port = QStringLiteral("5432");
    for (const QString &part : env.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = part.section(u'=', 0, 0), value = part.section(u'=', 1);
        if (key == u"host") host = value;
        else if (key == u"port") port = value;
        else if (key == u"user") settings.UserName = value;
        else if (key == u"password") settings.Password = value;
        else if (key == u"dbname") settings.DatabaseName = value;
    }
    settings.ServerName = host + u',' + port;
    return true;
}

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
        FSettings.DatabaseName = QStringLiteral("velmora_t_%1_%2_%3")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(counter.fetch_add(1))
                                     .arg(QRandomGenerator::global()->generate() % 1000000);
        TSqlApi().CreateDataBase(FSettings);
        FCreatedPg = true;
    }
    FDm = std::make_unique<TfrmClientDm>();
    FDm->MyOpenCon(FSettings);
}

void DbTestBase::TearDown()
{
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
