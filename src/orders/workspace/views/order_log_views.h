// order_log_views.h — the small order and log views without their widgets: the operation log read 1,000
// rows a page by its key, newest first; the automatic-download log by state; the read-only order list of
// the signal "Orders.View" (or the main-window tab its filter names); the notification history of the
// last seven days by kind; and the single-order look-up at one shop's marketplace. None of them writes
// orders. Every text the user types or a page sends reaches SQL as a bound value; a condition of
// "Orders.View" is accepted only in the small form CustomCondition understands.
#pragma once

#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_item.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TDbConnection;

// ---- the operation log (TfrmLogViewer "日志查看")

class TLogViewerController {
public:
    static constexpr int PageRows = 1000;
    static const QStringList &Categories();  // "全部分类" first

    explicit TLogViewerController(TDbConnection &connection);

    // The condition of the category box (its index and text) and the keyword box; false: no condition.
    void SetFilter(int categoryIndex, const QString &category, const QString &keyword);
    // "首页" (also the window's first page), "尾页", "下一页" (older), "上一页" (newer). A page past either
    // end is empty; the next press of the same button shows the last (or first) page.
    void FirstPage();
    void LastPage();
    void NextPage();
    void PriorPage();

    TGridModel &Model() { return FModel; }
    bool Open() const { return FModel.Active(); }
    int Rows() const { return FModel.rowCount(); }
    // The statement of the last page with its values (tests read it).
    const QString &Sql() const { return FSql; }
    const TDbParams &Params() const { return FParams; }

private:
    void Show(const QString &sql, TDbParams params);
    QString Where(const QString &extra) const;
    qint64 IdOfRow(int row) const;

    TDbConnection &FConnection;
    TGridQuery FQuery;
    TGridModel FModel;
    QString FCondition;
    TDbParams FConditionParams;
    QString FSql;
    TDbParams FParams;
};

// ---- the automatic-download log (TfrmPushLogView "订单自动下载日志")

class TPushLogController {
public:
    static inline const QString RootText = QStringLiteral("全部日志");
    static const QStringList &States();  // the root's children

    explicit TPushLogController(TDbConnection &connection);

    // The node chosen in the tree: the root (or none, an empty text) lists every row.
    void SelectState(const QString &state);
    // The rows again, back on the row with the same key ("Orders.Push.Done", a show).
    void Requery();
    TGridModel &Model() { return FModel; }
    bool Open() const { return FModel.Active(); }
    // "联系买家": the chat service of the current row's platform; nullptr without rows or service.
    std::shared_ptr<IPlatformChat> ChatOfCurrent() const;
    QString CurrentBuyer() const;
    const QString &State() const { return FState; }

private:
    TDbConnection &FConnection;
    TGridQuery FQuery;
    TGridModel FModel;
    QString FState;
};

// ---- the order list of "Orders.View" (TfrmTradeView "订单列表")

struct TTradeViewRequest {
    static inline const QString DefaultCaption = QStringLiteral("订单列表");
    static inline const QString NothingFound = QStringLiteral("没有符合条件的记录");
    static inline const QString Refused = QStringLiteral("订单筛选条件无法识别，请联系客服");

    // The main-window tab the filter names (a TMainTabs index), when the list window is not wanted.
    std::optional<int> Tab;
    QString Caption = DefaultCaption;
    QString Sql;  // "SELECT * FROM top_trade" with the filter's condition
    TDbParams Params;
    // A "custom" condition outside the accepted form: nothing is listed.
    bool RefusedCondition = false;

    // From the signal's payload (filter, viewOnly, caption, custom), with today's date for the filters
    // that need it.
    static TTradeViewRequest FromPayload(const TJson &payload, const QDate &today);
};

// A "custom" condition of "Orders.View" turned into SQL with bound values: comparisons "column op value"
// joined by AND or OR, each column a column of top_trade, op one of = <> != < > <= >= LIKE, value a
// quoted text or a number; nothing else (no parentheses, functions, sub-queries or comments). nullopt for
// anything outside that form; the values bind as ":c0", ":c1", ….
struct TCustomCondition {
    QString Sql;
    TDbParams Params;
    static std::optional<TCustomCondition> Parse(const QString &text);
    static const QStringList &TradeColumns();
};

// ---- the notification history (TfrmNotifyHistory "最近7天通知")

struct TNotifyKind {
    QString Ident;
    QString DisplayName;
};
struct TNotifyItem {
    QString Title;
    QString Content;
    TDateTime ReceiveTime;
    bool Ignored = false;
};
struct TNotifyRoot {
    int Kind = 0;
    std::vector<TNotifyItem> Items;
};

class TNotifyHistory {
public:
    static constexpr int KeptDays = 7;
    static const std::vector<TNotifyKind> &Kinds();
    // The kind's index, -1 when the table has no such kind.
    static int KindOf(const QString &ident);
    // Removes the notifications older than seven days and reads the rest, by kind (through the database
    // workers): one root per kind, in kind order, each with its items newest first.
    static std::vector<TNotifyRoot> Load();
    // "yyyy-mm-dd hh:nn:ss" of the time, a blank, the title.
    static QString TitleOf(const TDateTime &received, const QString &title);
    // The page shown for a kind's node (the main window's panel style and a prompt).
    static QString KindPage();
};

// ---- the single-order look-up (TfrmSingleOrderQuery "单笔订单查询")

class TSingleOrderQueryController {
public:
    struct TShopEntry {
        QString Text;
        IShopItemPtr Shop;
    };
    // Every shop of every platform, platform after platform, each under its name.
    static std::vector<TShopEntry> Shops();
    // The order's JSON text, or "订单 <id> 不存在。"; the platform's errors propagate.
    static QString Query(const IShopItemPtr &shop, const QString &orderId);
};
