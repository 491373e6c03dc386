// bulk_insert.h — many rows into one table at once (the order download): COPY on PostgreSQL, prepared
// statements of several rows each on SQLite. Values arrive in column order, never as SQL text.
#pragma once

#include "data/connection/db_connection.h"
#include "data/connection/sqlite_statement.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TBulkInsert {
public:
    // What undoes the rows of a statement that fails half-way (a constraint, on SQLite). tuStatement: the
    // statement itself, as any INSERT (SQLite keeps a copy of every page the statement changes for that).
    // tuCaller: the caller rolls back its transaction or savepoint whenever the bulk insert raises, so the
    // rows before the failing one may stay until then ("INSERT OR FAIL", no such copies).
    enum TUndo { tuStatement, tuCaller };

    // The caller keeps the rows in a transaction of its own when it wants them all or none; rows are
    // written by the time Finish returns (on SQLite some only then).
    TBulkInsert(TDbConnection &connection, const QString &table, const QStringList &columns, TUndo undo = tuStatement);
    ~TBulkInsert();
    TBulkInsert(const TBulkInsert &) = delete;
    TBulkInsert &operator=(const TBulkInsert &) = delete;

    // One row, a value per column (Currency and TDateTime through TSqlDialect's ...ToDb).
    void AddRow(const QVariantList &values);
    // The same row value by value in column order, then EndRow: what AddRow stores for the QVariant of
    // that kind (a null text is the empty text; money and date-times in the ...ToDb texts), without one.
    TBulkInsert &Null();
    TBulkInsert &Int(qint64 value);
    TBulkInsert &Text(QStringView value);
    TBulkInsert &Money(const Currency &value);
    TBulkInsert &Time(const TDateTime &value);
    TBulkInsert &Value(const QVariant &value);
    void EndRow();
    // Sends what is left and ends the load; raises EDatabaseError. Returns the rows written.
    int Finish();

    // SQLite: rows waiting for their statement, value by value, in buffers kept for the thread's next one.
    struct TGathered;

private:
    void Begin();
    void SendBuffer();
    void AbortCopy();
    void NextColumn();
    void CopyText(const char *data, qsizetype size);
    // SQLite: the gathered rows from the first on, in statements of MaxRowsPerStatement rows and fewer.
    void WriteGathered(int rows);
    TSqliteStatement &RowsStatement(int rows);

    TDbConnection &FConnection;
    QString FTable;
    QStringList FColumns;
    TUndo FUndo;
    int FRowsPerStatement = 1;
    QString FStatementKey;  // of the kept statements, with their number of rows
    std::unique_ptr<TGathered> FGathered;
    QByteArray FBuffer;
    bool FCopying = false;
    bool FFinished = false;
    int FRows = 0;
    int FColumn = 0;  // the values given of the row being written
};
