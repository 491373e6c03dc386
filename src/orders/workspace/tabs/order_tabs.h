// order_tabs.h — what the order pages of Main_pc do without a screen: each page's show routine (the
// common refresh: drop the filter and the selection when asked, reload or open the page's list, put the
// order that was current back, the status text with its counts and the page's extras), the quick search
// of each page's search box, the side lists (reason and status trees, the print times of the last 15
// days, the stock tree) and the attribute caches the grids paint from. The pages' widgets (order_tabs_part)
// show what this holds and call it; it runs every statement through the order table's API.
#pragma once

#include "data/query/aq_api.h"
#include "data/trades/trade_views.h"
#include "orders/workspace/tabs/order_row_rules.h"
#include "orders/workspace/tabs/trade_refresh.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDBGrid;
class TMainController;
class TReceiverMaskProxy;

// A condition a window adds to a page's list: its text (no leading "and") and its bound values.
struct TTabCondition {
    QString Sql;
    TDbParams Params;
    bool IsEmpty() const { return Sql.trimmed().isEmpty(); }
};

// The text of a status line and the items of the side lists as a page shows them.
struct TOrderTabState {
    QString Tip;                // the header's status label
    QStringList Reasons;        // the pending-review page's reason tree
    QStringList PrintTimes;     // the all-orders page's print times ("全部" first, then the times, then the two extra items)
    QString PrintTimesCaption;  // "最近15天打印时间" or "全部打印时间"
    QString RefreshText;        // the refresh button's text: empty (icon only), "正在获取" or "点击刷新"
    bool Loading = false;
};

class TOrderTabs {
public:
    static inline const QString EmptySearch = QStringLiteral("请输入要查询的内容");
    static inline const QString RecentPrintTimes = QStringLiteral("最近15天打印时间");
    static inline const QString AllPrintTimes = QStringLiteral("全部打印时间");
    static inline const QString ShowAllPrintTimesItem = QStringLiteral("显示所有打印时间");
    static inline const QString PlaceholderPrintTime = QStringLiteral("1900-01-01 00:00:00");
    static inline const QString AllPrintTimesItem = QStringLiteral("全部");
    static inline const QString TimeModeMissing = QStringLiteral("请选择时间模式或选择快递类型进行筛选");
    // The status list of both status trees: code and text, in tree order.
    static const QList<QPair<QString, QString>> &StatusList();
    // The code of a status text; empty for a text that is not in the list.
    static QString StatusOfText(const QString &text);
    // The stock tree's nodes.
    static const QStringList &StockNodes();

    explicit TOrderTabs(TMainController &main);
    ~TOrderTabs();
    TOrderTabs(const TOrderTabs &) = delete;
    TOrderTabs &operator=(const TOrderTabs &) = delete;

    // Registers the show routines of the to-print, pending-review, all-orders and stock pages; this object
    // is then the controller's order pages (Of).
    void Install();
    // The order pages installed on a main window's controller (the parts that add to the to-print page
    // reach them here); null before.
    static TOrderTabs *Of(const TMainController &main);
    // Runs the handler on the controller's pages: at once when installed, else when they are (parts run
    // in no fixed order).
    static void WhenInstalled(TMainController &main, std::function<void(TOrderTabs &)> handler);

    const TOrderTabState &State(int index) const { return FState[index]; }
    // A page's state changed (its label, lists, caption or refresh button): the view repaints it.
    std::function<void(int index)> Changed;
    // The common refresh of an order page (its show routine).
    void Show(int index, TTradeRefreshActions actions);
    // The tip label's click: the status text again, without reloading.
    void RecomputeTip(int index);
    // A "manual" change waits for the user: the page's refresh button reads "点击刷新" until it runs.
    void ShowManualHint(int index);

    // Enter in a page's search box or a click on its icon. Empty when the search ran, else the message.
    QString QuickSearch(int index, const QString &text);
    // The search dialog's "查询" on the active page (the shipping page by its mode): column → text of
    // every field (empty ones left out), partial for "模糊搜索". Empty when the search ran, else the message.
    QString FieldSearch(int index, const QList<QPair<QString, QString>> &fields, bool partial);
    // The side lists: each replaces the list and releases the user's selection.
    void ReasonClicked(const QString &reason);
    void StatusClicked(int index, const QString &text);
    void PrintTimeClicked(const QString &item);
    void ShowAllPrintTimes();
    void StockNodeClicked(const QString &node);
    // The all-orders page's time and courier filter: mode 0 none, 1 "成交" (created), 2 "打印" (printed);
    // start and end as "yyyy-mm-dd hh:mm:ss". Empty when it ran, else the message.
    QString TimeCourierFilter(int mode, const QString &start, const QString &end, const QString &courier);
    // A click on an order row of the all-orders page: the page the order belongs to.
    void AllRowClicked(const QString &tid);

    // The to-print page's own filter (the basic filter): a condition added to its list whenever the page
    // opens it anew; none (empty) lists the whole page.
    void SetPrintCondition(std::function<TTabCondition()> provider) { FPrintCondition = std::move(provider); }
    // Runs after each to-print refresh, once the status text is set (the basic filter's courier counts).
    void AddPrintRefreshed(std::function<void()> handler) { FPrintRefreshed.push_back(std::move(handler)); }
    // Releases the user's selection (the row-ticking part may put its own in; the table API's by default).
    void SetSelectionRelease(std::function<void()> release) { FRelease = std::move(release); }
    // The list a page shows now, as the grid model holds it.
    QString CurrentSql() const;
    TDbParams CurrentParams() const;

    // The attribute caches (FTradeAttrs, FOrderAttrs): cleared by every refresh and edit, read in one
    // statement per page of rows when rows arrive, so painting never reads the database.
    TOrderAttrCache &TradeAttrs() { return FTradeAttrs; }
    TOrderAttrCache &OrderAttrs() { return FOrderAttrs; }
    void ResetAttrs();
    // The rows of the order grid from first on: their attributes read into the cache.
    void LoadAttrs(int first, int last);

    int Refreshes(int index) const { return FRefreshes.value(index); }

private:
    TMainTabEnum TabOf(int index) const;
    void Release();
    void SetTip(int index);
    void Extras(int index);
    void OpenList(int index);
    void AfterList(int index);
    void Emit(int index);

    TMainController &FMain;
    TOrderTabState FState[6];
    QHash<int, int> FRefreshes;
    std::function<TTabCondition()> FPrintCondition;
    std::vector<std::function<void()>> FPrintRefreshed;
    std::function<void()> FRelease;
    TOrderAttrCache FTradeAttrs{QStringLiteral("top_trade")};
    TOrderAttrCache FOrderAttrs{QStringLiteral("top_order")};
};

// The order grid of a page as the main window shows it: its columns, the shared order model behind the
// receiver masking (mask: a masking of the page's own, else the main grids'), the row rules and
// (to-print page) the tags; everything it paints comes from memory.
void ConfigureOrderGrid(TDBGrid &grid, int pageIndex, TMainController &main, const TOrderRowRules &rules,
                        TReceiverMaskProxy *mask = nullptr);
