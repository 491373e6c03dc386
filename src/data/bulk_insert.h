// bulk_insert.h — many rows into one table at once (the order download): COPY on PostgreSQL, one prepared
// statement run per row on SQLite. Values arrive in column order, never as SQL text.
#pragma once

#include "data/db_connection.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <memory>

class TSqliteStatement;

class TBulkInsert {
public:
    // The caller keeps the rows in a transaction of its own when it wants them all or none.
    TBulkInsert(TDbConnection &connection, const QString &table, const QStringList &columns);
    ~TBulkInsert();
    TBulkInsert(const TBulkInsert &) = delete;
    TBulkInsert &operator=(const TBulkInsert &) = delete;

    // One row, a value per column (Currency and TDateTime through TSqlDialect's ...ToDb).
    void AddRow(const QVariantList &values);
    // Sends what is left and ends the load; raises EDatabaseError. Returns the rows written.
    int Finish();

private:
    void Begin();
    void SendBuffer();
    void AbortCopy();

    TDbConnection &FConnection;
    QString FTable;
    QStringList FColumns;
    TSqliteStatement *FSqlite = nullptr;  // the connection's
    QByteArray FBuffer;
    bool FCopying = false;
    bool FFinished = false;
    int FRows = 0;
};
