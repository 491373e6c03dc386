// main_tabs.h — the frame of the main window's page control Main_pc: five order tabs and the tool centre,
// each with its sheet name, caption and tab value, which one is active, the show routine of each order
// tab (registered by the part that fills it; it reloads the tab and applies the pending refresh actions)
// and the grids registered on its page (layouts, and the grid the layout commands act on).
#pragma once

#include "data/trades/trade_views.h"
#include "orders/workspace/tabs/trade_refresh.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class IGridLayoutTarget;
class TGridModel;

// What a page's order list lends the commands that tick rows: its grid model and the rows highlighted in
// its grid (the multi-selection), in the grid's order.
struct TMainOrderList {
    TGridModel *Model = nullptr;
    std::function<QList<int>()> HighlightedRows;
};

struct TMainTabPage {
    int Index = 0;
    QString SheetName;                // "MainPrint_ts"
    QString Caption;                  // "已付款未打印"
    std::optional<TMainTabEnum> Tab;  // none for the tool centre
    QString TipLabel;                 // the header's status label ("PrintTip_lbl"), empty for the tool centre
};

class TMainTabs {
public:
    static constexpr int PrintIndex = 0;
    static constexpr int FaHuoIndex = 1;
    static constexpr int ExceptionIndex = 2;
    static constexpr int AllIndex = 3;
    static constexpr int JinXiaoCunIndex = 4;
    static constexpr int ToolCentreIndex = 5;
    static inline const QString LoadingText = QStringLiteral("加载中...");

    // The six pages in page order.
    static const QList<TMainTabPage> &Pages();
    // The page of a tab value (the three shipping modes share page 1).
    static int IndexOf(TMainTabEnum tab);

    using TShowHandler = std::function<void(TTradeRefreshActions actions)>;

    int ActiveIndex() const { return FActive; }
    // The active page's tab value; on the shipping page the selected mode (batch until one is chosen).
    std::optional<TMainTabEnum> ActiveTab() const;
    // Changing pages: the refresh first sets both actions (the page that appears drops its filter and the
    // selection), then the new page's show routine runs.
    void SetActiveIndex(int index);
    void SetShippingMode(TMainTabEnum mode);
    TMainTabEnum ShippingMode() const { return FShippingMode; }

    // One show routine per order page; a later one replaces an earlier one.
    void SetShowHandler(int index, TShowHandler handler);
    bool HasShowHandler(int index) const;
    // The active page's show routine (nothing when it has none).
    bool Show(TTradeRefreshActions actions) const;

    // The captions as shown (the audit tab's carries its count).
    QString Caption(int index) const;
    void SetCaption(int index, const QString &caption);

    // The grids of a page; the first order grid is the one "保存当前表格布局" acts on.
    void AddGrid(int index, IGridLayoutTarget *grid, bool orderGrid);
    void RemoveGrid(IGridLayoutTarget *grid);
    QList<IGridLayoutTarget *> Grids(int index) const;
    IGridLayoutTarget *OrderGrid(int index) const;
    // The first line grid of a page (the line menu's "保存当前表格布局").
    IGridLayoutTarget *LineGrid(int index) const;

    // The order list of a page (set by the part that fills it; none until then).
    void SetOrderList(int index, TMainOrderList list);
    TMainOrderList OrderList(int index) const;

    // The refresh the page changes go through, and the view's hook after a change of page or caption.
    std::function<void()> Changing;
    std::function<void()> Changed;

private:
    IGridLayoutTarget *FirstGrid(int index, bool orderGrid) const;

    struct TGridEntry {
        int Index;
        IGridLayoutTarget *Grid;
        bool OrderGrid;
    };
    int FActive = PrintIndex;
    TMainTabEnum FShippingMode = TMainTabEnum::PiLiangFaHuoTab;
    QList<TShowHandler> FShow{QList<TShowHandler>(6)};
    QStringList FCaptions;
    QList<TGridEntry> FGrids;
    QList<TMainOrderList> FOrderLists{QList<TMainOrderList>(6)};
};
