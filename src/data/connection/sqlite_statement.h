// sqlite_statement.h — one prepared SQLite statement on the connection's own handle: binding, stepping and
// reading without the generic driver's per-value overhead, which the order download cannot afford.
#pragma once

#include "data/connection/db_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class TDbConnection;

class TSqliteStatement {
public:
    // Raises EDatabaseError when the text does not compile.
    TSqliteStatement(TDbConnection &connection, sqlite3 *db, const QString &sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement &) = delete;
    TSqliteStatement &operator=(const TSqliteStatement &) = delete;

    bool Valid() const { return FStmt != nullptr; }
    // 1-based index of a named parameter (":name"), 0 when the statement has none of that name.
    int ParameterIndex(const QString &name) const;
    int ParameterCount() const;
    void Bind(int index, const QVariant &value);
    // The typed forms of the bulk paths, stored as Bind stores a value of that type: a null text is the
    // empty text; the bytes are copied into the parameter's own buffer.
    void BindNull(int index);
    void BindInt(int index, qint64 value);
    void BindText(int index, QStringView text);
    void BindUtf8(int index, const char *data, int size);

    // A value as Bind stores it, its bytes (a text's UTF-8, a blob) appended to a buffer of the caller's:
    // rows gathered for a statement of several rows are bound once the statement is known.
    struct TValue {
        enum TKind : quint8 { vkNull, vkInt, vkReal, vkText, vkBlob };
        TKind Kind = vkNull;
        qint64 Int = 0;
        double Real = 0;
        qsizetype Offset = 0;  // of the bytes in the buffer
        int Size = 0;
    };
    static TValue ValueOf(const QVariant &value, QByteArray &bytes);
    static TValue TextOf(QStringView text, QByteArray &bytes);
    static TValue Utf8Of(const char *data, int size, QByteArray &bytes);
    // bytes: the buffer of the value's bytes, unchanged until the statement has run.
    void BindValue(int index, const TValue &value, const char *bytes);

    // Runs to the end; with rows, each row goes to onRow. Returns the rows changed.
    int Execute(const std::function<void(TSqliteStatement &)> &onRow = {});
    int ColumnCount() const;
    QStringList ColumnNames() const;
    // How often SQLite compiled the statement again by itself (the schema changed under it): its columns
    // may be others since.
    int Recompiles() const;
    // Every parameter back to NULL, as a newly compiled statement has them.
    void ClearBindings();
    QVariant Column(int index) const;
    // The value as UTF-8 text (a number as SQLite writes it), valid until the next step; nullptr for NULL.
    const char *ColumnUtf8(int index, int &size) const;
    // Called by the connection when it closes: the statement is dead from then on.
    void Finalize();

private:
    EDatabaseError Error() const;

    TDbConnection *FConnection;
    sqlite3 *FDb;
    sqlite3_stmt *FStmt = nullptr;
    std::vector<QByteArray> FText;  // UTF-8 of the bound texts, alive until the next run
};
