// stock_reports.h — the statements of the stock reports: the stock-in and stock-out records by date range
// and keyword, their grouped summaries over the columns the user ticks, the stock-taking list with each
// SKU's stock value, the stock check (stock at or below a number, or below the SKU's warning level) and
// the profit sums per SKU and per day. Every value is bound; a keyword matches as typed, without regard
// to case.
#pragma once

#include "data/items/item_search_api.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One tick box of a summary: its control name, the column it groups by and the column's caption.
struct TStockSummaryOption {
    QString Box;
    QString Column;
    QString Alias;
};

enum class TStockLog { In, Out };

class TStockReports {
public:
    explicit TStockReports(const TSqlDialect &dialect) : FDialect(dialect) {}

    // Every record, newest first; the same ordered by date (the refresh picture).
    static TItemStatement AllLogs(TStockLog log);
    static TItemStatement AllLogsByDate(TStockLog log);
    // The records of the days start to end (both "yyyy-mm-dd", both included), newest first; a keyword
    // (trimmed, not empty) must match one of the log's keyword columns.
    TItemStatement Logs(TStockLog log, const QString &start, const QString &end, const QString &keyword) const;

    static const QList<TStockSummaryOption> &SummaryOptions(TStockLog log);
    // The grouped summary of the ticked boxes (names of SummaryOptions) in the options' order, each
    // column under its caption, with the quantity and amount sums (and, for stock-out, the remaining stock
    // of each group); nothing when no box is ticked.
    std::optional<TItemStatement> Summary(TStockLog log, const QStringList &checkedBoxes, const QString &start,
                                          const QString &end, const QString &keyword) const;

    // Every SKU with its item and stock value (top_inprice_sum); a keyword matches one of the listed
    // columns.
    TItemStatement StockTaking(const QString &keyword) const;

    // SKUs whose stock is at most the threshold, and SKUs below their warning level.
    static TItemStatement StockAtMost(qint64 threshold);
    static TItemStatement BelowWarning();

    // The profits of the stock-outs of the days from start to the day before endExclusive (texts
    // "yyyy-mm-dd"): per outer id and SKU outer id (top_pure_profit_sum, largest first), and per day
    // (top_out_date, top_pure_profit_sum, in date order).
    static TItemStatement ProfitBySku(const QString &start, const QString &endExclusive);
    static TItemStatement ProfitByDay(const QString &start, const QString &endExclusive);

private:
    QString AnyLike(const QStringList &columns, const QString &keyword) const;

    const TSqlDialect &FDialect;
};
