// trade_search_index.h — a trigram index over the columns the keyword search reaches in top_trade and
// top_order: on SQLite a text index kept by triggers, a stored page's rows indexed together at the page's
// end (TSearchIndexPage); on PostgreSQL a pg_trgm GIN index over the columns joined into one text (an
// order's text in a table of its own kept by triggers, a line's over top_order). It narrows a search to
// candidate rows that the search's own LIKE conditions then check, so a search does not scan every column
// of every row. The schema upgrade builds it; a search only asks whether it is there.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TAqApi;
class TDbConnection;

namespace TradeSearchIndex {

// The columns of each table the keyword search compares with the keyword.
const QStringList &TradeColumns();
// The order columns the text index holds: all but the audit memo, which every audit mark writes (the
// search finds the memo through its own index over the few distinct texts).
const QStringList &IndexedTradeColumns();
// Of those, the ones a waybill run writes (number, day number, template, courier): on SQLite they have a
// text index of their own, so a printed order does not re-index all of its text.
const QStringList &WaybillColumns();
const QStringList &LineColumns();
const QStringList &ReceiverColumns();

// Builds the index when it is missing (on SQLite a table rebuilt by a schema upgrade loses its triggers:
// then the index is filled again). False where there is no index (an SQLite without the trigram
// tokenizer, a PostgreSQL without pg_trgm); raises EDatabaseError when building fails.
bool Prepare(TDbConnection &connection);
// Before a schema upgrade drops or rebuilds an indexed table (SQLite): the index's triggers on its own
// tables that read that table go, so that no trigger names a missing table (SQLite then refuses every
// table rename); Prepare makes them again, with the index, once the table is back.
void ForgetTable(TDbConnection &connection, const QString &table);
// A table of the index itself (its text table, on SQLite that table's own tables) or its memo index.
bool IsOwnTable(const QString &name);
// Whether the index is there and complete (no statement builds anything).
bool Ready(TDbConnection &connection);
// On PostgreSQL: the orders whose one indexed text matches any of the ILIKE patterns (each a bound
// parameter), as a condition on top_trade that the text table's GIN index answers; the line's one text
// that its GIN index holds, over a row alias ("" for none).
QString PgTradeCondition(const QStringList &patterns);
QString PgLineText(const QString &alias = QString());

// The statements that fill an index of ours again from its table (its triggers left as they are): what a
// repaired database copies instead of the index's own damaged tables. Empty for any other table name.
QStringList RefillStatements(const QString &index);

// Whether the index can find text: at least three characters.
bool Narrows(const QString &text);
// A MATCH expression finding rows whose text holds text somewhere in the columns ("doc", "recv").
QString MatchText(const QString &columns, const QString &text);
// On SQLite: the orders whose text matches the MATCH expression patterns, or whose waybill columns match
// waybillPattern (both bound parameters; the waybill index has the one column "doc").
QString SqliteTradeCondition(const QString &patterns, const QString &waybillPattern);

const char *const TradeIndex = "top_trade_words";
// The audit memo and its index on SQLite (not one of the definitions' "ix_top_" indexes).
const char *const MemoColumn = "top_exception_memo";
const char *const MemoIndex = "top_trade_words_memo";
const char *const LineIndex = "top_order_words";
const char *const WaybillIndex = "top_trade_words_waybill";

} // namespace TradeSearchIndex

// The index's part in a page of stored orders, on SQLite: while the page is open the index's triggers only
// list the rows its statements write, and Close indexes the listed rows in one statement per index, so
// FTS5 takes the page's texts at once and not row by row. Open after the page's transaction began, Close
// before it commits; a page rolled back takes its list with it. Nothing where the index is missing or of
// an older form, and nothing on PostgreSQL, whose text table takes each inserted page's texts in one
// statement by itself. Keep one for many pages: its statements stay prepared.
class TSearchIndexPage {
public:
    explicit TSearchIndexPage(TDbConnection &connection);
    ~TSearchIndexPage();
    TSearchIndexPage(const TSearchIndexPage &) = delete;
    TSearchIndexPage &operator=(const TSearchIndexPage &) = delete;

    void Open();
    void Close();

private:
    TDbConnection &FConnection;
    int FReady = -1;  // not asked yet, no, yes
    bool FOpened = false;
    std::unique_ptr<TAqApi> FOpen;
    std::vector<std::unique_ptr<TAqApi>> FEnd;
};
