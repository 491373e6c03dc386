// aq_api.h — the query object every statement of the user-interface side runs through: bound parameters,
// the whole result in memory, a statement chosen as a deadlock victim (or meeting a busy database) run
// again up to 3 times 1000 ms apart, and statements slower than 10 s reported on the debug channel.
#pragma once

#include "data/query/data_set.h"
#include "data/connection/db_connection.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QAnyStringView>
#include <QString>
#include <QVariant>

#include <memory>

class TSqliteStatement;

// Named parameters (":name", value) for the calls that take a statement and its values together.
using TDbParams = QList<QPair<QString, QVariant>>;

// "column IN (:g0,:g1,…)" for the numbers, bound into params under the names :<prefix>0, :<prefix>1, …
QString SqlNumberList(const QString &column, const QList<qint64> &numbers, TDbParams &params,
                      const QString &prefix = QStringLiteral("g"));

class TAqApi {
public:
    // On the data module's main connection.
    TAqApi();
    explicit TAqApi(TDbConnection &connection);
    ~TAqApi();
    TAqApi(const TAqApi &) = delete;
    TAqApi &operator=(const TAqApi &) = delete;

    void SetConnection(TDbConnection &connection);
    TDbConnection &Connection() const { return *FConnection; }
    const TSqlDialect &Dialect() const { return FConnection->Dialect(); }

    // One statement; values go in through Bind, never into the text.
    TAqApi &SetSql(const QString &sql);
    const QString &Sql() const { return FSql; }
    // Names are views: a literal name costs no text of its own on every run.
    TAqApi &Bind(QAnyStringView name, const QVariant &value);
    // A null text binds as the empty text, as SQLite does: PostgreSQL would take it for NULL.
    TAqApi &Bind(QAnyStringView name, const QString &value)
    {
        return Bind(name, QVariant(value.isNull() ? QStringLiteral("") : value));
    }
    TAqApi &Bind(QAnyStringView name, const char *value) { return Bind(name, QVariant(QString::fromUtf8(value))); }
    TAqApi &Bind(QAnyStringView name, int value) { return Bind(name, QVariant(value)); }
    TAqApi &Bind(QAnyStringView name, qint64 value) { return Bind(name, QVariant(value)); }
    TAqApi &Bind(QAnyStringView name, bool value) { return Bind(name, QVariant(value ? 1 : 0)); }
    TAqApi &Bind(QAnyStringView name, const Currency &value) { return Bind(name, TSqlDialect::CurrencyToDb(value)); }
    TAqApi &Bind(QAnyStringView name, const TDateTime &value) { return Bind(name, TSqlDialect::DateTimeToDb(value)); }
    TAqApi &Bind(const TDbParams &params);
    TAqApi &ClearParams();
    // The database workers keep their own retry and run each statement once here.
    void SetMaxRuns(int runs) { FMaxRuns = runs; }

    // Runs a statement without a result; returns the rows affected.
    int ExecSql();
    // Runs a statement with a result and holds all its rows.
    void Open();
    void Close();
    bool Active() const { return FData.Active(); }

    TDataSet &Data() { return FData; }
    bool Eof() const { return FData.Eof(); }
    void Next() { FData.Next(); }
    void First() { FData.First(); }
    int RecordCount() const { return FData.RecordCount(); }
    TField FieldByName(const QString &name) const { return FData.FieldByName(name); }

    static constexpr int MaxRuns = 3;
    static constexpr int RetryWaitMs = 1000;
    static constexpr qint64 SlowStatementMs = 10000;

private:
    // One run of the statement: prepares when needed, binds, executes; raises EDatabaseError.
    void RunOnce(bool withResult);
    void RunOnceSqlite(bool withResult);
    void RunWithRetry(bool withResult);
    // The compiled SQLite statement back to the connection's idle ones, for the next query of its text.
    void GiveBackSqlite();

    TDbConnection *FConnection = nullptr;
    QString FSql;
    struct TParam {
        QString Name;
        QVariant Value;
        int Index = -1;  // position in the prepared SQLite statement, -1 until looked up
    };
    QList<TParam> FParams;
    qsizetype FBindCursor = 0;  // where the next Bind looks first: statements bind in the same order each run
    std::unique_ptr<TSqliteStatement> FSqlite;
    QStringList FSqliteColumns;
    int FSqliteRecompiles = 0;  // when FSqliteColumns were read
    QSqlQuery FQuery;
    QString FPreparedSql;
    QString FCheckedSql;  // the PostgreSQL text last found to hold one statement
    int FPreparedGeneration = -1;
    int FRowsAffected = 0;
    int FMaxRuns = MaxRuns;
    TDataSet FData;
};
