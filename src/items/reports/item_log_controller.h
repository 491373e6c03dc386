// item_log_controller.h — the stock statistics window "查询统计" without its widgets: the stock-in and
// stock-out records by date range and keyword (a wrong record deleted with its SKU's stock and average
// price put right), the grouped summaries over the columns the user ticks (the ticks kept in the local
// settings), and the stock-taking list with each SKU's stock value. TfrmItemLog shows it; tests drive it.
#pragma once

#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/stock/stock_reports.h"
#include "server/global_api.h"
#include "ui/db_grid.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class IItemPrompts;
class TfrmClientDm;

class TItemLogController {
public:
    static inline const QString Caption = QStringLiteral("查询统计");
    static inline const QString SettingPrefix = QStringLiteral("ItemStorage.Statics.");
    // The pages, by the captions of the tree's nodes.
    enum class TPage { InLogs, OutLogs, InSummary, OutSummary, StockTaking };
    static QString PageCaption(TPage page);

    struct THooks {
        std::function<bool(TRight)> HasRight;  // default: the signed-in account's rights
        std::function<QDate()> Today;
    };

    TItemLogController(TfrmClientDm &dm, IItemPrompts &prompts);
    THooks &Hooks() { return FHooks; }
    bool HasRightNamed(const QString &right) const;

    // The record grids (the data module's), the summary grids and the stock-taking grid.
    TGridModel &Logs(TStockLog log) const;
    TGridModel &Summary(TStockLog log) { return log == TStockLog::In ? FInSummary : FOutSummary; }
    TGridModel &StockTaking() { return FTaking; }
    static QList<TDBGridColumn> LogColumns(TStockLog log);
    static QList<TDBGridColumn> StockTakingColumns();
    // The summary grid's columns for the statement it ran: the ticked captions and the sums.
    QList<TDBGridColumn> SummaryColumns(TStockLog log) const;

    // Record pages: shown (the range the last 30 days, every record, newest first), "查询", the refresh
    // picture, a record deleted.
    QDate Start, End;
    QString Keyword;
    void ShowLogs(TStockLog log);
    void QueryLogs(TStockLog log);
    void RefreshLogs(TStockLog log);
    // The stock-out records show the receiver's name masked after a keyword query.
    bool ReceiverMasked() const { return FReceiverMasked; }
    void DeleteCurrent(TStockLog log);

    // Summary pages: shown (the range today, the ticks as saved), a tick (saved at once), "开始统计".
    void ShowSummary(TStockLog log);
    bool Option(const QString &box) const;
    void SetOption(const QString &box, bool on);
    QStringList CheckedOptions(TStockLog log) const;
    bool RunSummary(TStockLog log);

    // The stock-taking page ("开始盘点", also when shown).
    void RunStockTaking();

    // Closing the window: the item window's SKU grid reopened.
    void Close();

private:
    bool HasRight(TRight right) const;
    QDate Today() const;

    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    THooks FHooks;
    bool FReceiverMasked = false;
    TGridQuery FInSummaryQuery, FOutSummaryQuery, FTakingQuery;
    TGridModel FInSummary, FOutSummary, FTaking;
    QStringList FInSummaryRun, FOutSummaryRun;  // the options of the last run
};
