// main_form.h — the main window "Velmora - 网 店 管 理 软 件": the toolbar, the page control Main_pc
// with the five order tabs and the tool centre, and the status line; a thin view over TMainController,
// which holds the state, the command registry, the signal handlers, the refresh of the active tab and
// the sign-in sequence. Tests drive the controller without a screen and the window under offscreen.
//
// How a later window joins the main window, from its own source file in src/orders/workspace/ (an object
// library, so its parts are never dropped; a part in one of the static libraries below it would be),
// without touching this one:
//
//   #include "orders/workspace/main/main_parts.h"
//   #include "orders/workspace/main/main_controller.h"
//   VELMORA_MAIN_PART(MergeOrders)          // runs once while every main window is created
//   {
//       TMainController &c = main.Controller;   // main.Window: the window (null without a screen)
//       // A command: its name, caption, places with their rank (see TCommandPlace::Order), the right,
//       // the selection message (not empty: the command needs selected orders), the signal that clicks
//       // it, and the handler.
//       c.Commands().Add({.Name = "miMergeOrders", .Caption = "合并选中的订单(&A)",
//                         .Places = {TCommandPlace::Popup(TradeShowPm, "合并拆分订单(&I)", 10010)},
//                         .SelectionMessage = "请先选中要合并的订单",
//                         .Handler = [&c] { ...; c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection)); }});
//       // A signal handler: one per signal name, run on the user-interface thread; its errors go to the
//       // application's error window. "System.Login.Ok" has the window's own: add to it with OnLoginOk.
//       c.Signals().Add("Order.Logistics.Blocks.Found", [&c](const TJson &params) { ... });
//       c.OnLoginOk([&c] { ... });
//       // A tab page: the widgets go into TfrmMain::Current()->Page(TMainTabs::PrintIndex) (the window
//       // exists while parts run); the show routine reloads the page and applies the pending actions
//       // (raClearSelection, raClearFilters); it runs on a tab change, on the page's refresh button
//       // (c.Refresh().UserRefresh()) and from "Orders.Changed".
//       c.Tabs().SetShowHandler(TMainTabs::PrintIndex, [&c](TTradeRefreshActions actions) { ... });
//       // Its grids: TfrmMain::Current()->BindGrid(TMainTabs::PrintIndex, grid, alias, "WeiTopTradeShow",
//       // true) gives them their stored layouts, "G" and (for the page's order grid) the layout commands;
//       // its popup menu is TfrmMain::Current()->BuildMenu(TradeShowPm, grid).
//   }
//
// The commands' rules (a missing right refused with "您没有权限操作此功能，请联系店主开通权限！", a missing
// selection with the command's own message, nothing while Enabled says no) are applied by
// TMainCommands::Run for a button, a menu entry, a signal and a test alike; a name or a signal is bound
// once. Parts run by name, not in file order: places carry ranks. A command registered by a stand-in
// part (pickup_part.cpp's "pbGuoGuo" until the GuoGuo side panel comes) is replaced by editing that part.
// Status texts go through TMainController::MarkStatus, reloads after a change through RefreshActiveTab.
#pragma once

#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLabel;
class QPixmap;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class TDBGrid;
class THtmlLabel;

// The message boxes of the main window; without a screen the texts go to the log.
class TMainFormPrompts : public IMainPrompts {
public:
    explicit TMainFormPrompts(QWidget *parent) : FParent(parent) {}
    void Inform(const QString &title, const QString &text) override;
    bool Ask(const QString &title, const QString &text) override;
    void Error(const QString &title, const QString &text) override;
    void CopyToClipboard(const QString &text) override;
    bool Input(const QString &title, const QString &prompt, QString &text) override;
    bool InputSecret(const QString &title, const QString &prompt, QString &text) override;

private:
    QWidget *FParent;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window and runs the controller's creation steps; the sign-in sequence runs once the
    // window has been shown.
    explicit TfrmMain(TMainServices services, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The program's main window while it exists (the parts' pages and dialogs use it as their parent).
    static TfrmMain *Current();

    TMainController &Controller() { return *FController; }
    // The widget of a page of Main_pc (TMainTabs::PrintIndex …); a part fills it.
    QWidget *Page(int index) const;
    QTabWidget *PageControl() const { return FPages; }
    QToolBar *Toolbar() const { return FToolbar; }
    // The panel at the right of the order pages (the parcel-pickup panel goes there); a vertical layout.
    QWidget *RightPanelHost() const { return FRightPanel; }
    // The banner panel at the end of the toolbar (its own bar, kept when the commands are rebuilt).
    QWidget *BannerPanel() const { return FBannerPanel; }
    // A grid of a page with its layout: stored under "gridLayout.frmMain." + alias (or its object name),
    // restored when its rows are open; "G" saves it; the first order grid of a page is the one the layout
    // commands act on.
    void BindGrid(int tabIndex, TDBGrid *grid, const QString &alias = QString(), const QString &legacySection = QString(),
                  bool orderGrid = false);
    // A popup menu of the registry (TradeShowPm, OrderShowPm, …), built now with its submenus.
    QMenu *BuildMenu(const QString &menuName, QWidget *parent);

    // Runs when the sign-in sequence has ended (the program decides whether it goes on).
    std::function<void(const TLoginOutcome &outcome)> OnSequenceFinished;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void BuildWidgets();
    void RebuildCommands();
    void UpdateCommandStates();
    void ShowStatus();
    void FocusChanged(QWidget *old, QWidget *now);
    void RunCommand(const QString &name);
    // A command's picture from the web through the download cache; a damaged one is fetched again while
    // tries stays below 3.
    void LookupIcon(QToolButton *button, const QString &url, int size, int tries);
    // A picture from the web through the download cache, handed to apply while target lives.
    void LookupPicture(QWidget *target, const QString &url, int tries, std::function<void(const QPixmap &)> apply);
    bool AddBrowserTab(const QString &caption, const QString &url);
    void ShowLoginAndChuShiHua();

    TMainFormPrompts FPrompts;
    std::unique_ptr<TMainController> FController;
    QToolBar *FToolbar = nullptr;
    QTabWidget *FPages = nullptr;
    QWidget *FRightPanel = nullptr;
    QWidget *FBannerPanel = nullptr;
    QWidget *FToolCentre = nullptr;
    THtmlLabel *lblStatusHint = nullptr;
    QProgressBar *cgProgress = nullptr;
    QToolButton *pbPollStatus = nullptr;
    QToolButton *pbWaybillLog = nullptr;
    QWidget *FStatusPanel = nullptr;
    QHash<QString, QToolButton *> FCommandButtons;
    QList<QPointer<QToolButton>> FToolbarButtons;
    QTimer tmCommonTimer;
    bool FShown = false;
    bool FRebuildQueued = false;
};
