// SQLite's log written a commit at a time: what other connections and a crash find of each commit.
#include "data/connection/sqlite_log_buffer.h"

#include "data/query/aq_api.h"
#include "data/connection/db_connection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

// A connection of SQLite's own beside the program's, on the same file.
class TRawConnection {
public:
    explicit TRawConnection(const QString &file)
    {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // A statement that meets a lock held by the program's connection waits up to 5000 ms
        // before it fails with SQLITE_BUSY, so short overlaps do not fail a test.
        sqlite3_busy_timeout(FDb, 5000);
    }
    ~TRawConnection() { sqlite3_close(FDb); }
    void Exec(const char *sql)
    {
        char *error = nullptr;
        // SQLite allocates the error text, so it has to be released with sqlite3_free. ADD_FAILURE
        // records the error and lets the test go on.
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "?");
            sqlite3_free(error);
        }
    }
    // Returns the first column of the first row, or -1 when the statement cannot be prepared or
    // gives no row. A query that fails therefore also fails a comparison with 0 or a row count.
    qint64 Number(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        // Finalizing ends the read transaction, so the next query sees the newest commit. It does
        // nothing on the null statement that a failed prepare leaves.
        sqlite3_finalize(statement);
        return value;
    }
    QString Text(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        QString value;
        if (sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3 *FDb = nullptr;
};

class SqliteLogBufferTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        settings.SqliteFile = dir.filePath(QStringLiteral("log.db"));
        connection.Open(settings);
        Exec(QStringLiteral("CREATE TABLE t_rows (id INTEGER PRIMARY KEY, batch INTEGER, payload TEXT)"));
        Exec(QStringLiteral("CREATE INDEX ix_rows_payload ON t_rows (payload)"));
    }
    void Exec(const QString &sql) { TAqApi(connection).SetSql(sql).ExecSql(); }
    // One transaction of rows whose payloads land all over the index.
    void Commit(int batch, int rows)
    {
        // 7919 is prime and shares no factor with the row counts used here, so (i * 7919) % rows
        // takes every value below rows once. With 300 rows the payloads start with 0, 119, 238, 57
        // and so on, which scatters the inserts over the index pages.
        TDbTransaction t(connection);
        TAqApi q(connection);
        q.SetSql(QStringLiteral("INSERT INTO t_rows (batch, payload) VALUES (:batch, :payload)"));
        for (int i = 0; i < rows; ++i)
            q.Bind(":batch", batch).Bind(":payload", QStringLiteral("%1-%2-").arg((i * 7919) % rows).arg(batch).repeated(20)).ExecSql();
        t.Commit();
    }
    QString File() const { return settings.File(); }

    // Declared before the connection, so it is destroyed after it: the database is closed before
    // its directory is removed.
    QTemporaryDir dir;
    TDbConnectionSettings settings;
    TDbConnection connection;
};

// The database and its log as a crash would leave them (the shared index is rebuilt from the log).
QString CopyAsACrashLeavesIt(const QString &file, const QString &into)
{
    const QString copy = into + QStringLiteral("/crash.db");
    // QFile::copy refuses to overwrite, so the copies of an earlier round must go first. The log
    // has to keep the database's name plus "-wal", or SQLite would not find it on opening.
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::copy(file, copy);
    QFile::copy(file + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    return copy;
}

} // namespace

TEST_F(SqliteLogBufferTest, ACommitReachesTheLogInOneWriteBeforeAnyReaderCanSeeIt)
{
    TRawConnection reader(File());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    // A reader on its own thread never sees a part of a commit.
    std::thread watcher([&] {
        TRawConnection own(File());
        while (!done) {
            // Every batch has 300 rows, so whole commits give 0: two batches are 600 - 300 * 2.
            // With half of the second visible it would be 450 - 600 = -150. The empty table gives
            // 0 as well.
            if (own.Number("SELECT COUNT(*) - 300 * COUNT(DISTINCT batch) FROM t_rows") != 0)
                ++torn;
            ++reads;
        }
    });
    // The checks in this loop are EXPECT and not ASSERT, because an early return would destroy the
    // watcher while it is still joinable and end the process.
    for (int batch = 1; batch <= 20; ++batch) {
        const TSqliteLogBuffer::TCounts before = TSqliteLogBuffer::Counts();
        Commit(batch, 300);
        const TSqliteLogBuffer::TCounts after = TSqliteLogBuffer::Counts();
        // With 60 frames, for example, the bound below is 1 + 247200 / 126976 + 1, that is 3
        // flushes.
        const std::uint64_t frames = (after.Writes - before.Writes) / 2;  // a header and a page each
        EXPECT_GE(frames, 20u) << "the commit wrote many frames";
        // The file takes pieces of up to 124 KiB, about 30 frames each.
        EXPECT_LE(after.Flushes - before.Flushes, 1 + frames * 4120 / (124 << 10) + 1) << "gathered in few writes";
        EXPECT_EQ(reader.Number("SELECT COUNT(*) FROM t_rows"), batch * 300);
    }
    // Must be set before the join, since the watcher's loop has no other end.
    done = true;
    watcher.join();
    // Without at least one read, a count of 0 torn reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(reader.Text("PRAGMA integrity_check"), QStringLiteral("ok"));
}

TEST_F(SqliteLogBufferTest, TheFilesRightAfterEachCommitHoldItAsACrashWouldLeaveThem)
{
    QTemporaryDir crashes;
    for (int batch = 1; batch <= 5; ++batch) {
        // The fixture's connection stays open while the files are copied, so no checkpoint on
        // closing has moved the log into the database.
        Commit(batch, 200 * batch);
        // Lives for one round only, so the copy is closed before the next round removes and
        // replaces it.
        TRawConnection recovered(CopyAsACrashLeavesIt(File(), crashes.path()));
        EXPECT_EQ(recovered.Number(("SELECT COUNT(*) FROM t_rows WHERE batch = " + QByteArray::number(batch)).constData()), 200 * batch);
        EXPECT_EQ(recovered.Text("PRAGMA integrity_check"), QStringLiteral("ok"));
    }
}

TEST_F(SqliteLogBufferTest, ATransactionLargerThanItsCacheRewritesItsFramesAndStaysWhole)
{
    // A cache of a few pages spills the transaction's pages into the log and writes some of them again
    // before the commit, which SQLite then re-checksums in place.
    TRawConnection writer(File());
    writer.Exec("PRAGMA cache_size=8");
    writer.Exec("BEGIN");
    // Each round replaces the same ids 1 to 400, so only the payloads of the last round, r2, may
    // remain after the commit.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 400; ++i)
            writer.Exec(QStringLiteral("INSERT OR REPLACE INTO t_rows (id, batch, payload) VALUES (%1, 1, '%2')")
                            .arg(i + 1)
                            .arg(QStringLiteral("r%1-%2").arg(round).arg((i * 31) % 400).repeated(30))
                            .toUtf8()
                            .constData());
    writer.Exec("COMMIT");
    TRawConnection reader(File());
    EXPECT_EQ(reader.Number("SELECT COUNT(*) FROM t_rows WHERE payload LIKE 'r2-%'"), 400);
    QTemporaryDir crashes;
    // Recovery stops at the first frame whose checksum does not fit. A frame rewritten without its
    // checksum, or those after it, would be lost here although the reader above still finds every
    // row.
    TRawConnection recovered(CopyAsACrashLeavesIt(File(), crashes.path()));
    EXPECT_EQ(recovered.Number("SELECT COUNT(*) FROM t_rows WHERE payload LIKE 'r2-%'"), 400);
    EXPECT_EQ(recovered.Text("PRAGMA integrity_check"), QStringLiteral("ok"));
}

TEST_F(SqliteLogBufferTest, ALogLargerThanTheGatheringLimitIsWrittenInPiecesAndStaysWhole)
{
    // About 12 MiB in one transaction.
    TDbTransaction t(connection);
    TAqApi q(connection);
    q.SetSql(QStringLiteral("INSERT INTO t_rows (batch, payload) VALUES (7, :payload)"));
    // 3000 payloads of about 2000 bytes make 6 MB, stored once in the table and once more in the
    // index.
    for (int i = 0; i < 3000; ++i)
        q.Bind(":payload", QString(2000, QChar(u'a' + i % 26)) + QString::number(i)).ExecSql();
    t.Commit();
    QTemporaryDir crashes;
    TRawConnection recovered(CopyAsACrashLeavesIt(File(), crashes.path()));
    EXPECT_EQ(recovered.Number("SELECT COUNT(*) FROM t_rows WHERE batch = 7"), 3000);
    EXPECT_EQ(recovered.Text("PRAGMA integrity_check"), QStringLiteral("ok"));
}
