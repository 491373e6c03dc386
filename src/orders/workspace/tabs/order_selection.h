// order_selection.h — the user's ticks in an order grid of the main window: one row by a click on the
// check column or by Space, the highlighted rows, all listed rows, none, the rows of one shop kind and N
// rows downward. Every tick goes through the order table's lock test, so a row another user holds stays
// theirs; a capped list (the all-orders tabs show their first 3000 rows) refuses "select all". The view
// hands it the grid model it shows; tests drive it without one.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;
class TGridModel;
class TTradeApi;

class TOrderSelection {
public:
    static inline const QString ChangedSignal = QStringLiteral("Order.Selection.Changed");
    static inline const QString DownTitle = QStringLiteral("向下勾选N条");
    static inline const QString DownPrompt = QStringLiteral("输入条数：");
    static inline const QString DownDone = QStringLiteral("勾选成功");
    // The menu's shop kinds in tag order: "淘宝", "阿里巴巴", "一号店", "京东", "拼多多".
    static const QStringList &ShopKindCaptions();
    static const QStringList &ShopKindCodes();

    // api: the order table's API of the signed-in user; prompts: where messages go.
    TOrderSelection(TTradeApi &api, IMainPrompts &prompts);

    // The grid model the ticks act on (the active tab's order grid); nothing happens without one.
    void SetModel(TGridModel *model) { FModel = model; }
    TGridModel *Model() const { return FModel; }
    // Whether a change raises "Order.Selection.Changed" where only the to-print grid does (a click, the
    // highlighted rows).
    void SetPrintGrid(bool printGrid) { FPrintGrid = printGrid; }
    // How the signal is raised (the main window's pool); unset: not raised.
    std::function<void(const QString &signal)> Raise;
    // Asks for the count of "向下选N条(&N)"; false when the user cancels.
    std::function<bool(const QString &title, const QString &prompt, QString &text)> AskText;

    // A click on the check column of a row (0-based row of the model): ticks or unticks it; a row another
    // user holds, or one gone meanwhile, gives its message and no change. True when the row changed.
    bool ToggleRow(int row);
    // Space in the grid: toggles the current row and moves to the next one unless it is the last.
    bool SpaceKey();
    // "选中阴影行(&F)" (true) and "取消阴影行(&Q)" (false) over the grid's highlighted rows: rows another
    // user holds are skipped. Returns the rows changed.
    int TickRows(bool tick, const QList<int> &rows);
    // "全选(&A)": every listed row nobody holds; false (with the refusal) on a capped list.
    bool SelectAll();
    // "全不选(&W)": releases the listed rows the user holds.
    void SelectNone();
    // "按店铺类型选择" › item with tag 0 to 4: the user's rows released, then the listed rows of that
    // kind nobody holds; false on a capped list or an unknown tag.
    bool SelectByShopKind(int tag);
    // "向下选N条(&N)": from the current row on, N rows (to the end at most); rows another user holds stay
    // theirs. False when cancelled or the count is not an integer.
    bool SelectDown();
    // Releases every row the user holds (a refresh, a filter, a search, the window's close).
    int ReleaseAll();

private:
    bool Refused();
    void Changed(bool always);
    QString ShownSql() const;

    TTradeApi &FApi;
    IMainPrompts &FPrompts;
    TGridModel *FModel = nullptr;
    bool FPrintGrid = false;
};
