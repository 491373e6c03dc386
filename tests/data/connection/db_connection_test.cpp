// The SQLite connection's log checkpoints: run on a thread of their own while the writer goes on. Nested
// transactions: an inner level that fails undoes its own work only.
#include "db_test.h"

#include "data/query/aq_api.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

class DbConnectionTest : public DbTest {
protected:
    QStringList Names()
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT name FROM t_nested ORDER BY name")).Open();
        QStringList names;
        for (; !q.Eof(); q.Next())
            names << q.Data().Field(0).AsString();
        return names;
    }
    void Add(const QString &name)
    {
        TAqApi(Db()).SetSql(QStringLiteral("INSERT INTO t_nested (name) VALUES (:n)")).Bind(":n", name).ExecSql();
    }
};

} // namespace

TEST_P(DbConnectionTest, AnInnerLevelThatFailsOrEndsUncommittedUndoesOnlyItsOwnWork)
{
    Exec(QStringLiteral("CREATE TABLE t_nested (name VARCHAR(20) NOT NULL UNIQUE)"));
    {
        TDbTransaction outer(Db());
        Add(QStringLiteral("a"));
        {
            TDbTransaction inner(Db());
            Add(QStringLiteral("b"));
        }  // left without commit
        EXPECT_THROW(TDbTransaction::Run(Db(), [&] {
                         Add(QStringLiteral("c"));
                         Add(QStringLiteral("a"));  // the unique key refuses it
                     }),
                     EDatabaseError);
        {
            TDbTransaction inner(Db());
            Add(QStringLiteral("d"));
            inner.Commit();
        }
        EXPECT_EQ(Db().TransactionDepth(), 1);
        Add(QStringLiteral("e"));
        outer.Commit();
    }
    EXPECT_FALSE(Db().InTransaction());
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("e")}));

    // The outer level left without commit takes its inner levels with it.
    {
        TDbTransaction outer(Db());
        TDbTransaction inner(Db());
        Add(QStringLiteral("f"));
        inner.Commit();
    }
    EXPECT_EQ(Names().size(), 3);
}

TEST_P(DbConnectionTest, TheLogIsCopiedIntoTheDatabaseFileWhileTheWriterGoesOn)
{
    if (IsPostgres())
        GTEST_SKIP() << "PostgreSQL keeps no log of this kind";
    Exec(QStringLiteral("CREATE TABLE t_log (id INTEGER PRIMARY KEY, payload BLOB)"));
    const QString file = Settings().File();
    const QByteArray payload(4000, 'x');  // about a page each
    // 24 MiB of log, past the 16 MiB at which a checkpoint starts, in commits of about 1 MiB.
    int id = 0;
    for (int commit = 0; commit < 24; ++commit) {
        TDbTransaction t(Db());
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO t_log (id, payload) VALUES (:id, :payload)"));
        for (int i = 0; i < 256; ++i)
            q.Bind(":id", ++id).Bind(":payload", QVariant(payload)).ExecSql();
        t.Commit();
    }
    // Without a checkpoint the rows would be in the log only, the file as small as the empty table.
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(file).size() < 12 * 1024 * 1024 && waited.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_GE(QFileInfo(file).size(), 12 * 1024 * 1024) << "the log reached the database file";
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM t_log")).toInt(), id);

    // The connection closes as the last one of the file: the log goes into the file and away.
    Db().Close();
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal")));
    EXPECT_GE(QFileInfo(file).size(), qint64(id) * 4000);
}

TEST_P(DbConnectionTest, TheLogStaysBoundedWhileOneWriterCommitsWithoutPause)
{
    if (IsPostgres())
        GTEST_SKIP() << "PostgreSQL keeps no log of this kind";
    Exec(QStringLiteral("CREATE TABLE t_log (id INTEGER PRIMARY KEY, payload BLOB)"));
    const QString wal = Settings().File() + QStringLiteral("-wal");
    const QByteArray payload(4000, 'y');
    // 96 MiB in commits of 1 MiB, faster than a checkpoint can follow: the log starts over once it is
    // 64 MiB long at the latest (the writer then copies the rest itself), plus the commit in flight.
    int id = 0;
    qint64 longest = 0;
    TAqApi q(Db());
    q.SetSql(QStringLiteral("INSERT INTO t_log (id, payload) VALUES (:id, :payload)"));
    for (int commit = 0; commit < 96; ++commit) {
        TDbTransaction t(Db());
        for (int i = 0; i < 256; ++i)
            q.Bind(":id", ++id).Bind(":payload", QVariant(payload)).ExecSql();
        t.Commit();
        longest = std::max(longest, QFileInfo(wal).size());
    }
    EXPECT_LE(longest, qint64(66) * 1024 * 1024);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM t_log")).toInt(), id);
}

VELMORA_DB_TEST_SUITE(DbConnectionTest);
