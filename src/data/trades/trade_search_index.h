// trade_search_index.h — on SQLite, a trigram text index over the columns the keyword search reaches in
// top_trade and top_order, kept by triggers: it narrows a search to candidate rows that the search's own
// LIKE conditions then check, so a search does not scan every column of every row. PostgreSQL has none
// (the search scans there).
#pragma once

#include <QString>
#include <QStringList>

class TDbConnection;

namespace TradeSearchIndex {

// The columns of each table the keyword search compares with the keyword.
const QStringList &TradeColumns();
const QStringList &LineColumns();
const QStringList &ReceiverColumns();

// Builds the index tables and their triggers when they are missing (a table rebuilt by a schema upgrade
// loses its triggers: then the index is filled again). False where there is no index (PostgreSQL, or an
// SQLite without the trigram tokenizer); raises EDatabaseError when building fails.
bool Prepare(TDbConnection &connection);

// The statements that fill an index of ours again from its table (its triggers left as they are): what a
// repaired database copies instead of the index's own damaged tables. Empty for any other table name.
QStringList RefillStatements(const QString &index);

// Whether the index can find text: at least three characters.
bool Narrows(const QString &text);
// A MATCH expression finding rows whose text holds text somewhere in the columns ("doc", "recv").
QString MatchText(const QString &columns, const QString &text);

const char *const TradeIndex = "top_trade_words";
const char *const LineIndex = "top_order_words";

} // namespace TradeSearchIndex
