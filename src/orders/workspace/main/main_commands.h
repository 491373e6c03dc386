// main_commands.h — the main window's commands by name: each with its caption, its places (toolbar, a
// popup menu and the submenu path in it, the tool centre, the status panel), the staff right it needs,
// whether it needs the user's selection of orders, the signal that runs it as a click does, and its
// handler. The common rules (a missing right refused with the system's text, a missing selection with the
// command's own message, nothing while disabled) are applied here, once, for every caller: a button, a
// menu entry, a signal, a test.
#pragma once

#include "server/global_api.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class IMainPrompts;

enum class TCommandPlaceKind {
    Toolbar,      // the toolbar pnlMainBar
    Popup,        // a popup menu: TradeShowPm (order grids), OrderShowPm (line grids), JiaoYanPm, LogisticsPartnerShowPm
    ToolCentre,   // a button of the tab "工具中心"
    StatusPanel,  // a button of the status and help panels
};

struct TCommandPlace {
    TCommandPlaceKind Kind = TCommandPlaceKind::Toolbar;
    QString Menu;   // the popup menu's name
    QString Path;   // the submenu captions above the item, joined by "/" (empty: the menu itself); on the
                    // toolbar, the name of the button whose drop-down menu holds the entry
    // The entry's rank in its place. Toolbar and tool centre: the position in the window's list times 100
    // ("在线升级" 100, "进销存" 200, … "下载订单" 600, … "打印订单" 1300, "裹裹发货" 1400). Popup menus: the
    // top-level position times 1000 + the position in its submenu times 10 + the position in a submenu of
    // that: in TradeShowPm "全选(&A)" 1000, … "淘宝订单全链路操作项(&O)" › 25010 … 25080, "其它功能化操作项(&S)"
    // › "快递网点专用功能项(&S)" › 27011 … 27013, › "批量识别快递类型(&U)" 27020, … › "安全功能加密算法(&B)" 27080,
    // "界面表格布局设置(&K)" › 28010, 28020, … "批量录入筛选订单" 33000. A submenu takes the place of its first
    // entry.
    int Order = 0;

    static TCommandPlace Toolbar(int order) { return {TCommandPlaceKind::Toolbar, {}, {}, order}; }
    static TCommandPlace ToolbarMenu(const QString &button, int order) { return {TCommandPlaceKind::Toolbar, {}, button, order}; }
    static TCommandPlace Popup(const QString &menu, const QString &path, int order)
    {
        return {TCommandPlaceKind::Popup, menu, path, order};
    }
    static TCommandPlace ToolCentre(int order) { return {TCommandPlaceKind::ToolCentre, {}, {}, order}; }
    static TCommandPlace StatusPanel(int order) { return {TCommandPlaceKind::StatusPanel, {}, {}, order}; }
};

// The popup menus of the main window.
inline const QString TradeShowPm = QStringLiteral("TradeShowPm");
inline const QString OrderShowPm = QStringLiteral("OrderShowPm");

struct TMainCommand {
    QString Name{};      // unique, the control's name where the window has one ("sbDownOrders")
    QString Caption{};   // as shown
    QString Hint{};
    QList<TCommandPlace> Places{};
    std::optional<TRight> Right{};   // the staff right the command needs
    QString SelectionMessage{};      // not empty: the command needs the user's selection and says this without
    QString Signal{};                // raising this signal runs the command as a click does ("System.DownloadOrders")
    bool Checkable = false;          // a two-state button ("裹裹发货")
    std::function<bool()> Enabled{}; // null: always enabled
    std::function<bool()> Checked{}; // the state of a two-state button
    std::function<bool()> Marked{};  // true: the button's text is red ("在线升级" while an update waits)
    std::function<void()> Handler{};
    QString IconUrl{};  // a picture of the button fetched from the web (a server module's icon)
    // A server module's button of the tool page: its superscript and subscript pictures, and its product
    // code (one button per code).
    QString SuperIconUrl{};
    QString SubIconUrl{};
    QString ProductCode{};
};

enum class TCommandOutcome { Ran, Unknown, Disabled, NoRight, NoSelection };

class TMainCommands {
public:
    // What the rules ask of the session; the defaults ask the signed-in account and its selected orders.
    struct TChecks {
        std::function<bool(TRight)> HasRight;
        std::function<bool()> HasSelection;
    };
    static TChecks SessionChecks();
    static inline const QString RefusalTitle = QStringLiteral("提示");
    // The usual message of a command that needs a selection.
    static inline const QString SelectionNeeded = QStringLiteral("请先选中要操作的订单");

    TMainCommands(IMainPrompts &prompts, TChecks checks = SessionChecks());

    // A name given twice is refused (false, with a log line): two windows must not fight over a button.
    bool Add(TMainCommand command);
    const TMainCommand *Find(const QString &name) const;
    // The command's button runs handler from now on, without the checks of its old work (a server module
    // taking over the button of its caption). False when no command has the name.
    bool Redirect(const QString &name, std::function<void()> handler);
    const TMainCommand *FindBySignal(const QString &signal) const;
    int Count() const { return int(FCommands.size()); }
    QStringList Names() const;
    // The signals that run commands, in registration order.
    QStringList Signals() const;

    // The commands of a place, in their order (a popup menu's whole tree, submenus by path).
    QList<const TMainCommand *> At(TCommandPlaceKind kind, const QString &menu = QString()) const;
    // The command's place of that kind (the first), nullptr when it has none.
    static const TCommandPlace *PlaceOf(const TMainCommand &command, TCommandPlaceKind kind, const QString &menu = QString());

    bool IsEnabled(const QString &name) const;
    // Runs the command after the common checks; the handler's exceptions reach the caller.
    TCommandOutcome Run(const QString &name);
    // The command bound to the signal, as Run; Unknown when none is.
    TCommandOutcome RunSignal(const QString &signal);

    // Called after every Add and when a command's enabled state may have changed (the view refreshes).
    void SetChangedHandler(std::function<void()> handler) { FChanged = std::move(handler); }
    void NotifyChanged() const;

private:
    IMainPrompts &FPrompts;
    TChecks FChecks;
    std::vector<TMainCommand> FCommands;
    std::function<void()> FChanged;
};
