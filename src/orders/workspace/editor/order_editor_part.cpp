// order_editor_part.cpp — where the order editor and the line editor open from the main window: the order
// menu's "增加一个新订单(&C)" (one editor kept for it), a double click on an order row of the order pages (an
// editor for that one show), the line menu's "增加", "修改", "删除" and a double click on a line.
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/lines/order_api.h"
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "orders/workspace/editor/add_edit_order_form.h"
#include "orders/workspace/editor/add_edit_trade_order_form.h"
#include "orders/workspace/editor/json_api.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/tabs/order_grid_columns.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "orders/workspace/commands/waybill_windows.h"
#include "runtime/json.h"
#include "server/global_api.h"
#include "ui/db_grid.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTime>
#include <QTimer>

#include <memory>

namespace {

const QString EditorLinesMenu = OrderShowPm;
// Shown when a line is to be added or edited and one of its three keys is empty.
const QString EditorEmptyKeys = QStringLiteral("主订单号、子订单号、序号其中有空项,程序终止操作");

// An offline shop's row: it needs no authorisation, only its nick (the shop window, when one is
// registered, asks for the rest).
void EditorAddOfflineShop(TfrmClientDm &dm, const QString &nick)
{
    TShopApi shops;
    // The check keeps a nick that is already an offline shop from being inserted twice. AddShops
    // follows in either case, so the data module takes up the shop whether or not it was new.
    if (!shops.CheckExistBySellerNickShopKind(nick, QStringLiteral("NoShop")))
        shops.Insert(nick, QStringLiteral("NoShop"), TShopSellerRecord(), 0);
    dm.AddShops();
}

// QPointer turns null when Qt destroys a window, for instance together with its parent, so the
// next use creates a new one instead of touching a dead pointer.
struct TEditorWindows {
    QPointer<TfrmAddEditOrder> LineEditor;
    QPointer<TfrmAddEditTradeOrder> NewOrderEditor;
};

} // namespace

// Registers the menu commands at once and leaves the grid connections to a zero timer, as the
// grids may not exist yet. The handlers keep a reference to the controller, which must outlive
// them, and plain pointers to the two grid models; the menu handlers for lines check those for
// null.
VELMORA_MAIN_PART(OrderEditor)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    IMainPrompts &prompts = c.Prompts();
    // Shared ownership, because the handlers are stored and run long after this function has
    // returned, and they must all see the same editor windows.
    auto windows = std::make_shared<TEditorWindows>();
    TGridModel *orders = c.Dm().GridModel(TTableNameEnum::top_trade);
    TGridModel *lines = c.Dm().GridModel(TTableNameEnum::top_order);

    // The line editor is created at first use and then reused, each opening passing new
    // parameters. The menu, the double clicks and the order editors all come through here, so they
    // share one window.
    const auto lineEditor = [&c, window, windows, &prompts](const QString &params) {
        if (!windows->LineEditor)
            windows->LineEditor = new TfrmAddEditOrder(prompts, [&c] { c.RefreshActiveTab(0); }, window);
        windows->LineEditor->Open(params);
    };
    const auto clearAttrs = [&c] {
        // The order pages may not be there, in which case there is nothing to clear.
        if (TOrderTabs *tabs = TOrderTabs::Of(c))
            tabs->TradeAttrs().Clear();
    };
    // Assembles the callbacks through which an order editor reaches the main window, so the editor
    // needn't know the command list or the tabs. Each editor gets its own host, but all copies
    // lead to the same line editor.
    const auto editorHost = [&c, &prompts, lineEditor, orders, window] {
        TTradeEditorWindowHost host(prompts);
        host.Settings = &c.LocalSettings();
        host.Orders = orders;
        host.OpenLineEditor = lineEditor;
        // The flag picks which registered command runs: true the exception mark, false the print
        // and logistics mark. The dialog is thus reached by the same command name as elsewhere.
        host.OpenMarkDialog = [&c](bool audit) {
            c.Commands().Run(audit ? QStringLiteral("miMarkExceptionStatus") : QStringLiteral("miMarkPrintLogisticsStatus"));
        };
        // Of the two texts passed, the nick alone is used; the second is ignored.
        host.AddOfflineShop = [&c](const QString &nick, const QString &) { EditorAddOfflineShop(c.Dm(), nick); };
        host.RefreshActiveTab = [&c](const QString &tid) { c.RefreshActiveTab(0, tid); };
        // The waybill update window "回传面单新信息至菜鸟" the program registered.
        host.UpdateCainiaoWaybill = [window](const TJson &receiver) {
            // The registration is looked up when the editor asks, not when the host is built, so a
            // window registered later is still found. With none registered the answer is false.
            const auto &update = WorkspaceWaybillWindows().UpdateCainiaoWaybill;
            return update && update(receiver, window);
        };
        return host;
    };

    c.Commands().Add({.Name = QStringLiteral("miAddTradeOrder"),
                      .Caption = QStringLiteral("增加一个新订单(&C)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("单个增删订单(&Z)"), 9010)},
                      .Right = TRight::tradeAdd,
                      .Handler = [window, windows, editorHost] {
                          // One editor serves this command for as long as it exists. Open gets a
                          // new parameter text each time, so the kept window starts over with a
                          // new order.
                          if (!windows->NewOrderEditor)
                              windows->NewOrderEditor = new TfrmAddEditTradeOrder(editorHost(), window);
                          windows->NewOrderEditor->Open(TAddEditTradeOrderController::NewTradeAddEdtJson());
                      }});

    // The current order's new line, and the current line edited or deleted.
    c.Commands().Add({.Name = QStringLiteral("miOrderAdd"),
                      .Caption = QStringLiteral("增加"),
                      .Places = {TCommandPlace::Popup(EditorLinesMenu, QString(), 1000)},
                      .Right = TRight::tradeEdt,
                      .Handler = [&prompts, orders, lineEditor] {
                          // With no model or no current row the row is -1, both keys stay empty,
                          // and the check below refuses with a message.
                          const int row = orders ? orders->CurrentRow() : -1;
                          const QString tid = row >= 0 ? orders->Value(row, QStringLiteral("top_tid")).toString() : QString();
                          const QString group = row >= 0 ? orders->Value(row, QStringLiteral("top_xuhao")).toString() : QString();
                          // The new line's number is the time of day in six digits: 14:05:09 gives
                          // "140509".
                          const QString oid = QTime::currentTime().toString(QStringLiteral("HHmmss"));
                          if (tid.isEmpty() || group.isEmpty() || oid.isEmpty()) {
                              prompts.Inform(TMainCommands::RefusalTitle, EditorEmptyKeys);
                              return;
                          }
                          // A new line has no SKU or item yet, so those two members are passed
                          // empty.
                          lineEditor(TJsonApi::GetOrderAddEdtJson(TJsonApi::Add, tid, QString(), QString(), group, oid));
                      }});
    // Shared by the menu's edit command and the double clicks on line grids. It works on the
    // model's current row, so that row must be the wanted line before the call.
    const auto editLine = [&prompts, lines, lineEditor, clearAttrs] {
        const int row = lines ? lines->CurrentRow() : -1;
        // Reads one column of the current line as text; with row -1 it gives an empty text, so the
        // key check below also covers the case of no selection.
        const auto v = [lines, row](const char *column) {
            return row >= 0 ? lines->Value(row, QString::fromLatin1(column)).toString() : QString();
        };
        if (v("top_tid").isEmpty() || v("top_oid").isEmpty() || v("top_xuhao").isEmpty()) {
            prompts.Inform(TMainCommands::RefusalTitle, EditorEmptyKeys);
            return;
        }
        lineEditor(TJsonApi::GetOrderAddEdtJson(TJsonApi::Edit, v("top_tid"), v("top_sku_id"), v("top_num_iid"), v("top_xuhao"),
                                                v("top_oid")));
        clearAttrs();
    };
    c.Commands().Add({.Name = QStringLiteral("miOrderEdit"),
                      .Caption = QStringLiteral("修改"),
                      .Places = {TCommandPlace::Popup(EditorLinesMenu, QString(), 2000)},
                      .Handler = editLine});
    c.Commands().Add({.Name = QStringLiteral("miOrderDelete"),
                      .Caption = QStringLiteral("删除"),
                      .Places = {TCommandPlace::Popup(EditorLinesMenu, QString(), 3000)},
                      .Right = TRight::tradeEdt,
                      .Handler = [&c, &prompts, lines] {
                          // Without a current line nothing happens and no message appears, unlike
                          // adding and editing.
                          const int row = lines ? lines->CurrentRow() : -1;
                          if (row < 0)
                              return;
                          TOrderApi api;
                          // An order can hold several lines, so the order number and the line
                          // number together name the one to delete.
                          api.DeleteByTidOid(lines->Value(row, QStringLiteral("top_tid")).toString(),
                                             lines->Value(row, QStringLiteral("top_oid")).toString());
                          api.MyRefreshTable(false);
                          c.RefreshActiveTab(0);
                          prompts.Inform(TMainCommands::RefusalTitle, QStringLiteral("删除成功"));
                      }});

    // The grids are made by the order pages' part: the double clicks and the line menu join them once the
    // window is made.
    if (!window)
        return;
    // A zero timer runs once control is back in the event loop, after the other parts have made
    // their grids. The window is the timer's context, so the call is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, window, [&c, window, orders, editorHost, editLine, clearAttrs] {
        TfrmMain *main = TfrmMain::Current();
        if (!main)
            return;
        // The shipping pages' order grids open the editor as the main grids do.
        QStringList orderGrids{QStringLiteral("YiBatchTradeShowDbg"), QStringLiteral("YiScanTradeShowDbg")};
        for (int index : {TMainTabs::PrintIndex, TMainTabs::ExceptionIndex, TMainTabs::AllIndex, TMainTabs::JinXiaoCunIndex})
            orderGrids << OrderGridColumns::TradeGridName(index);
        // A grid that isn't found under its name is skipped, so a page that wasn't made does no
        // harm here.
        for (const QString &name : orderGrids)
            if (auto *grid = main->findChild<TDBGrid *>(name))
                QObject::connect(grid, &TDBGrid::CellDoubleClicked, grid, [&c, window, orders, editorHost, clearAttrs](int row) {
                    // The keys come from the row the signal names, not from the current row, which
                    // may still be another. If either is empty the double click is ignored without
                    // a message.
                    const QString tid = orders->Value(row, QStringLiteral("top_tid")).toString();
                    const QString group = orders->Value(row, QStringLiteral("top_xuhao")).toString();
                    if (tid.isEmpty() || group.isEmpty())
                        return;
                    // The editor's host holds this same model, so the clicked order is made
                    // current before the editor is built.
                    orders->SetCurrentRow(row);
                    // A new editor for this one show.
                    auto form = std::make_unique<TfrmAddEditTradeOrder>(editorHost(), window);
                    form->Open(TJsonApi::GetTradeAddEdtJson(TJsonApi::Edit, tid, group));
                    // The form is destroyed when this handler ends, so the change count is read
                    // here, right after Open. Closing the editor with no changes spares the page a
                    // refresh; otherwise the order number is passed along with it.
                    if (form->Controller().Changes() > 0)
                        c.RefreshActiveTab(0, tid);
                    clearAttrs();
                });
        // Line grids are joined for the four main pages; the two shipping grids above get the
        // order double click alone.
        for (int index : {TMainTabs::PrintIndex, TMainTabs::ExceptionIndex, TMainTabs::AllIndex, TMainTabs::JinXiaoCunIndex}) {
            if (auto *lineGrid = main->findChild<TDBGrid *>(OrderGridColumns::LineGridName(index))) {
                // The signal's row is ignored because editLine reads the model's current row,
                // which has to be the clicked line by then.
                QObject::connect(lineGrid, &TDBGrid::CellDoubleClicked, lineGrid, [editLine](int) { editLine(); });
                QTableView *view = lineGrid->View();
                // Qt emits customContextMenuRequested under this policy alone; with the default
                // one the handler below would not run.
                view->setContextMenuPolicy(Qt::CustomContextMenu);
                QObject::connect(view, &QWidget::customContextMenuRequested, view, [main, view](const QPoint &at) {
                    // The menu is built anew at each request. For a table view the position is
                    // given in viewport coordinates, hence the mapping through the viewport and
                    // not the view, which would be off by the headers.
                    QMenu *menu = main->BuildMenu(OrderShowPm, view);
                    if (!menu->isEmpty())
                        menu->exec(view->viewport()->mapToGlobal(at));
                    // The menu is a child of the view, so without this one more would pile up at
                    // each right click until the view is destroyed.
                    menu->deleteLater();
                });
            }
        }
    });
}
