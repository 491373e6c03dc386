// parcel_tools_part.cpp — the commands of the parcel tools: merge, split and the promotion bulk merge in
// the order menu's "合并拆分订单(&I)", the copy under "单个增删订单(&Z)", and the toolbar's "插旗备注".
// The merge window is made for each opening; the others are made on first use and kept.
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/parcels/parcel_tool_forms.h"
#include "server/global_api.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

// Shared by the merge, split and promotion commands so that all three name the same submenu; they
// are placed in it at 10010, 10020 and 10030.
const QString kParcelMenu = QStringLiteral("合并拆分订单(&I)");

} // namespace

VELMORA_MAIN_PART(ParcelTools)
{
    TMainController &c = main.Controller;
    // The handlers are stored and run much later, so they capture a QPointer, which turns null
    // when the main window is destroyed instead of dangling.
    QPointer<QWidget> window = main.Window;
    IMainPrompts &prompts = c.Prompts();
    // Both refresh callbacks capture the controller by reference, so it must outlive every window
    // that holds one. This one passes no action flag; the next asks for the selection to be
    // cleared as well.
    const auto refresh = [&c] { c.RefreshActiveTab(0); };
    const auto refreshClear = [&c] { c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection)); };

    // The form lives on the stack and is destroyed when exec returns, so nothing typed or loaded
    // carries over to the next opening.
    c.Commands().Add({.Name = QStringLiteral("miMergeOrders"),
                      .Caption = QStringLiteral("合并选中的订单(&A)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, kParcelMenu, 10010)},
                      .SelectionMessage = QStringLiteral("请先选中要合并的订单"),
                      .Handler = [window, &prompts, refreshClear] {
                          TfrmMergerTid form(prompts, refreshClear, window);
                          form.exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("miChaiFenTid"),
                      .Caption = QStringLiteral("拆分选中的订单(&D)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, kParcelMenu, 10020)},
                      .SelectionMessage = QStringLiteral("请选中要操作的订单"),
                      .Handler = KeptModalWindow<TfrmChaiFenTid>(
                          window, [&prompts, refreshClear](QWidget *parent) { return new TfrmChaiFenTid(prompts, refreshClear, parent); })});
    // The form's constructor has no refresh parameter, so refreshClear goes to KeptModalWindow as
    // its last argument. No SelectionMessage is set here, in contrast to merge and split.
    c.Commands().Add({.Name = QStringLiteral("miDaCuMergerTid"),
                      .Caption = QStringLiteral("批量合并同“买家姓名和买家地址”订单（大促限购活动）(&C)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, kParcelMenu, 10030)},
                      .Handler = KeptModalWindow<TfrmDaCuMergerTid>(
                          window, [&prompts](QWidget *parent) { return new TfrmDaCuMergerTid(prompts, parent); }, refreshClear)});
    // Two different refreshes are in play: the form receives the one that clears the selection,
    // while KeptModalWindow receives the plain one. The command also names the tradeAdd right.
    c.Commands().Add({.Name = QStringLiteral("miCopyAddTid"),
                      .Caption = QStringLiteral("复制增加新订单(&F)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("单个增删订单(&Z)"), 9020)},
                      .Right = TRight::tradeAdd,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = KeptModalWindow<TfrmCopyAddTid>(
                          window, [&prompts, refreshClear](QWidget *parent) { return new TfrmCopyAddTid(prompts, refreshClear, parent); },
                          refresh)});
    // Besides its toolbar place the command carries a signal name; other code may refer to that
    // text, so renaming it is not a local change.
    c.Commands().Add({.Name = QStringLiteral("sbCommentOrders"),
                      .Caption = QStringLiteral("插旗备注"),
                      .Places = {TCommandPlace::Toolbar(900)},
                      .Signal = QStringLiteral("System.CommentOrders"),
                      .Handler = KeptModalWindow<TfrmTradeMemoUpdate>(
                          window,
                          [&prompts, refreshClear](QWidget *parent) { return new TfrmTradeMemoUpdate(prompts, refreshClear, parent); })});
}
