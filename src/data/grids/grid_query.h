// grid_query.h — the statement one grid shows, its rows in memory and the current row: what a table's
// refresh reloads and what "select shown" and the lock check of the current row read. The paged model a
// window binds to a grid sits on top of it.
#pragma once

#include "data/query/aq_api.h"
#include "data/query/data_set.h"

#include <QSet>
#include <QString>

#include <functional>

enum class TTableNameEnum;

class TGridQuery {
public:
    // keyColumn: the table's key ("top_trade_id"); pages are read in an order it makes total.
    explicit TGridQuery(QString defaultSql, QString keyColumn = QString())
        : FDefaultSql(std::move(defaultSql)), FKeyColumn(std::move(keyColumn))
    {
    }

    // The statement of the table's grid before a window sets its own ("SELECT * FROM top_trade ORDER BY
    // top_xuhao DESC"); empty for a table without a grid.
    static QString DefaultSqlOf(TTableNameEnum table);

    const QString &DefaultSql() const { return FDefaultSql; }
    const QString &Sql() const { return FSql; }
    const TDbParams &Params() const { return FParams; }
    // The statement a window sets, with its filters; it runs at the next Open or refresh.
    void SetSql(const QString &sql, const TDbParams &params = {});

    bool Active() const { return FData.Active(); }
    // Runs the statement on the connection; the cursor stands on the first row. With a page size only
    // the first page is read, and FetchMore reads the next one.
    void Open(TDbConnection &connection);
    void Close()
    {
        FData.Clear();
        FMore = false;
        FConnection = nullptr;
        FHeldKeys.clear();
        FKeyIndex = -1;
        FNextOffset = 0;
    }
    // Rows per page (0: the whole result at once). A statement that limits its rows itself is read whole.
    // Pages are read in the statement's order with the key as its last item, so that rows of equal sort
    // values come in one order on every page; each page starts a page's worth of rows before the end of
    // what is held, so rows that other PCs insert or remove ahead of it neither repeat (a key held already
    // is not appended again) nor drop out.
    void SetPageSize(int rows) { FPageSize = rows; }
    const QString &KeyColumn() const { return FKeyColumn; }
    void SetKeyColumn(const QString &column) { FKeyColumn = column; }
    // The statement as pages read it: its top-level ordering ended with the key (kept as it is when the
    // statement combines results or reads distinct rows).
    static QString KeyOrderedSql(const QString &sql, const QString &keyColumn);
    int PageSize() const { return FPageSize; }
    // Whether the result has rows not read yet, and reading the next page of them (one statement).
    bool CanFetchMore() const { return FMore && FConnection; }
    bool FetchMore();
    // Reads the pages still missing.
    void FetchAll();
    // Statements run so far (opens and page reads), for the views that must not run one per row.
    int StatementCount() const { return FStatementCount; }
    TDataSet &Data() { return FData; }
    const TDataSet &Data() const { return FData; }
    // The current record, 1-based (0 without rows); MoveTo reads pages as needed and stops at the last one.
    int RecNo() const { return FData.RecordCount() == 0 ? 0 : FData.RecNo() + 1; }
    void MoveTo(int recNo);

    // The table's refresh: with doAll the default statement from its start; otherwise an open grid runs
    // its statement again and returns to the same record number, a closed one opens (its own statement,
    // else the default) on the first.
    void Refresh(TDbConnection &connection, bool doAll);
    // Told before (true) and after (false) every refresh, whoever asks for it: the model over the grid
    // keeps its views and its current row through it.
    void SetRefreshListener(std::function<void(bool before)> listener) { FRefreshListener = std::move(listener); }
    // A new statement for the grid, run at once inside the same bracket as a refresh: the model over the
    // grid resets its views and comes back to the row it had when that row is among the new rows.
    // (The model looks for its row only among the rows the new statement's first page holds.)
    void Reopen(TDbConnection &connection, const QString &sql, const TDbParams &params = {});
    bool Reopening() const { return FReopening; }

private:
    // The statement of one page: the grid's own, ordered by the key too, with a row limit and offset.
    QString PageSql(int offset, int rows) const;
    // Keys of the rows held, where the result has the key column.
    void HoldKeys(int fromRow);
    void RefreshRows(TDbConnection &connection, bool doAll);
    bool Paged() const;

    QString FDefaultSql;
    QString FKeyColumn;
    QString FSql;
    TDbConnection *FConnection = nullptr;
    int FPageSize = 0;
    bool FMore = false;
    bool FReopening = false;
    int FStatementCount = 0;
    int FNextOffset = 0;   // where the next page's new rows begin in the statement's result
    int FKeyIndex = -1;    // the key's column in the result; -1 without one
    QSet<QString> FHeldKeys;
    std::function<void(bool before)> FRefreshListener;
    TDbParams FParams;
    TDataSet FData;
};
