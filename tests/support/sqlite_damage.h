// sqlite_damage.h — damages an SQLite file the way a crash or a bad disk does: one page of a table or an
// index overwritten with garbage. Suites that include it link SQLite (the data library does).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

// A table "fix_probe" (id, name) with rows 1..rows and an index on name, in a file left in rollback mode
// (so the pages are all in the main file).
inline bool WriteProbeTable(const QString &file, int rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db,
                           "PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE fix_probe (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                           "BEGIN;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO fix_probe (id, name) VALUES (?, ?)", -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 1; ok && i <= rows; ++i) {
        const QByteArray name = QStringLiteral("店铺商品第%1号-").arg(i, 6, 10, QLatin1Char('0')).toUtf8().repeated(3);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT; CREATE INDEX ix_fix_probe_name ON fix_probe (name);", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The root page and the page size of a table or index.
inline bool PageOf(const QString &file, const char *name, int *rootPage, int *pageSize)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *statement = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = ?",
                                  -1, &statement, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
        ok = sqlite3_step(statement) == SQLITE_ROW;
        if (ok) {
            *rootPage = sqlite3_column_int(statement, 0);
            *pageSize = sqlite3_column_int(statement, 1);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

// Overwrites page number page (1-based) of the file with garbage.
inline bool DamagePage(const QString &file, int page, int pageSize)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(qint64(page - 1) * pageSize))
        return false;
    return f.write(QByteArray(pageSize, '\x5A')) == pageSize;
}

// Damages the page offset pages after the root page of the named table or index.
inline bool DamageObject(const QString &file, const char *name, int offset)
{
    int root = 0;
    int pageSize = 0;
    return PageOf(file, name, &root, &pageSize) && DamagePage(file, root + offset, pageSize);
}

// The number of rows of a table, or -1 when it cannot be read.
inline int CountRows(const QString &file, const char *table)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *statement = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, (QByteArray("SELECT count(*) FROM ") + table).constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}
