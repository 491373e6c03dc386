// order_marks_part.cpp — the order menu's commands that mark, clean and move the user's selected orders:
// the courier, printed, status and audit marks, the refunded-line clean-up, the batch text tools, the
// virtual shipping of Taobao orders and the shop change. Each window is created on first use and kept.
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/workspace/marks/field_edit_forms.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/marks/mark_dialog_forms.h"
#include "orders/workspace/marks/shop_change_forms.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

// Shared by the two commands placed under this submenu, so their texts cannot drift apart.
const QString MarksOtherMenu = QStringLiteral("其它功能化操作项(&S)");

} // namespace

VELMORA_MAIN_PART(OrderMarks)
{
    // The handlers below keep references to the controller and the prompts after this function has
    // returned, so both must outlive the registered commands.
    TMainController &c = main.Controller;
    // A QPointer becomes null when the widget is destroyed, so the handlers that copy it do not
    // hold a dangling window.
    QPointer<QWidget> window = main.Window;
    IMainPrompts &prompts = c.Prompts();
    // The reloads after a window's change: the active tab as it is, or without the selection.
    const auto refresh = [&c] { c.RefreshActiveTab(0); };
    // The action is turned into a plain unsigned value because RefreshActiveTab is called with a
    // number, 0 meaning no extra action.
    const auto refreshClear = [&c] { c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection)); };
    // This host fills the RefreshClearSelection callback with the plain reload. It goes to the
    // courier and status windows, whose controllers release the selection themselves. The audit
    // and print controllers do not, so they get the host below, whose reload clears it.
    const TMarkDialogHost keep{prompts, refresh};
    const TMarkDialogHost clear{prompts, refreshClear};

    // Deleting lines is deleting order data: the deletion right, not only a selection.
    c.Commands().Add({.Name = QStringLiteral("miDeleteRefundOrders"),
                      .Caption = QStringLiteral("批量删除退款订单(&L)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 8000)},
                      .Right = TRight::tradeDel,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [&c, &prompts, refresh] {
                          // Logged before the deletion, so the attempt is on record even if the
                          // deletion throws.
                          TLog::Info(TMainController::LogTag, QStringLiteral("用户批量删除退款关闭订单"));
                          // The deletion works on the selected orders, so it has to run before the
                          // selection is released on the next line.
                          TTradeOrderApi().DeleteRefundedAndClosedOfXuanTrueDeXuhao();
                          TTradeApi().MyUnXuanZhongAll();
                          // Reload and signal come after the release, so the tab and whoever
                          // listens to the signal meet the new state and not the old selection.
                          refresh();
                          c.Pool().Signal(QStringLiteral("Order.Selection.Changed"));
                          prompts.Inform(TMainCommands::RefusalTitle, QStringLiteral("操作成功"));
                      }});
    // The host is captured by value: keep is a local of this function, while the handler runs long
    // after it has returned. The other mark windows do the same.
    c.Commands().Add({.Name = QStringLiteral("miMarkCompanyCodeName"),
                      .Caption = QStringLiteral("修改快递类型(&X)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 11000)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmMarkCompanyCodeNameByXuanTrueDeXuhao>(
                          window, [keep](QWidget *parent) { return new TfrmMarkCompanyCodeNameByXuanTrueDeXuhao(keep, parent); },
                          refresh)});
    // The right named here is the one the controller checks again in Confirm, so a change of right
    // has to be made in both places. The window gets the host that clears the selection, while the
    // plain reload goes to KeptModalWindow.
    c.Commands().Add({.Name = QStringLiteral("miMarkPrintLogisticsStatus"),
                      .Caption = QStringLiteral("修改打印状态(&C)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 12000)},
                      .Right = TRight::printLogistics,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmMarkPrintLogisticsStatus>(
                          window, [clear](QWidget *parent) { return new TfrmMarkPrintLogisticsStatus(clear, parent); }, refresh)});
    // tradeEdt is also what TMarkStatusController::Confirm asks for, and the two should stay the
    // same.
    c.Commands().Add({.Name = QStringLiteral("miMarkStatus"),
                      .Caption = QStringLiteral("修改订单状态(&R)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 14000)},
                      .Right = TRight::tradeEdt,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmMarkStatus>(
                          window, [keep](QWidget *parent) { return new TfrmMarkStatus(keep, parent); }, refresh)});
    // tradeConfirm matches the check in TMarkExceptionStatusController::Confirm. A choice written
    // there reloads the tab without the selection before the success message appears.
    c.Commands().Add({.Name = QStringLiteral("miMarkExceptionStatus"),
                      .Caption = QStringLiteral("修改审核状态(&D)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 15000)},
                      .Right = TRight::tradeConfirm,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmMarkExceptionStatus>(
                          window, [clear](QWidget *parent) { return new TfrmMarkExceptionStatus(clear, parent); }, refresh)});
    // The text tools take only the prompts and no mark host, so the reload reaches them solely as
    // the last argument of KeptModalWindow.
    c.Commands().Add({.Name = QStringLiteral("miClearDuoYuWord"),
                      .Caption = QStringLiteral("批量筛选删除指定字符(&T)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 18000)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmClearDuoYuWord>(
                          window, [&prompts](QWidget *parent) { return new TfrmClearDuoYuWord(prompts, parent); }, refresh)});
    c.Commands().Add({.Name = QStringLiteral("miAddEditReplaceFieldValue"),
                      .Caption = QStringLiteral("批量增加修改替换字符(&V)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 19000)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmAddEditReplaceFieldValue>(
                          window, [&prompts](QWidget *parent) { return new TfrmAddEditReplaceFieldValue(prompts, parent); },
                          refresh)});
    // Here the reload is handed to the window's constructor and KeptModalWindow gets none, so
    // refreshing the tab is left to the window. The shop change below is wired the same way.
    c.Commands().Add({.Name = QStringLiteral("miXuNiFaHuo"),
                      .Caption = QStringLiteral("批量无需物流虚拟发货(&F)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, MarksOtherMenu, 27040)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmXuNiFaHuo>(
                          window, [&prompts, refresh](QWidget *parent) { return new TfrmXuNiFaHuo(prompts, refresh, parent); })});
    // The only command in this function without a SelectionMessage, so it is registered without
    // the selection hint the others carry; its right is still stated.
    c.Commands().Add({.Name = QStringLiteral("miEdtSellerNickShopKind"),
                      .Caption = QStringLiteral("批量修改卖出店铺(&X)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, MarksOtherMenu, 27090)},
                      .Right = TRight::tradeEdt,
                      .Handler = KeptModalWindow<TfrmEdtSellerNickShopKind>(
                          window,
                          [&prompts, refresh](QWidget *parent) { return new TfrmEdtSellerNickShopKind(prompts, refresh, parent); })});
}
