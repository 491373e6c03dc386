// printing_part.cpp — the waybill printing windows in the main window: the windows that need no selection
// in the tool centre (they open on their signals, printing_commands.h), the print command "打印订单" that
// opens the print window over the user's selection, the paper-waybill number windows of the order menu, and
// the courier outlets' relay printing and receiver editor ("快递网点专用功能项(&S)").
// It lives with the program because the print windows' layer stands above the workspace.
#include "data/trades/trade_api.h"
#include "orders/workspace/commands/print_command_checks.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/statistics/simple_sale_count_controller.h"
#include "orders/workspace/tabs/trade_refresh.h"
#include "platform/helpers/ini_api.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_log_form.h"
#include "print_engine/fast_print/waybill_logs.h"
#include "print_engine/data/print_api.h"
#include "print_windows/jd/jd_print_windows.h"
#include "print_windows/cainiao/cai_niao_printer_form.h"
#include "print_windows/relay/cai_niao_zto_edt_add_form.h"
#include "print_windows/relay/cai_niao_zto_form.h"
#include "print_windows/relay/cn_zto_seller_json_form.h"
#include "print_windows/cainiao/cai_niao_socket_form.h"
#include "print_windows/paper/create_out_sid_form.h"
#include "print_windows/dispatcher/print_form.h"
#include "print_windows/dispatcher/printing_commands.h"
#include "print_windows/scan/scan_print_form.h"
#include "print_windows/numbers/waybill_cancel_form.h"
#include "print_windows/numbers/waybill_query_form.h"
#include "print_windows/numbers/wlb_out_sid_info_form.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "settings/huan_jing_check_form.h"

#include <QPointer>
#include <QPrinterInfo>

#include <memory>
#include <tuple>

namespace {

const QString PrintingPartOtherMenu = QStringLiteral("其它功能化操作项(&S)");
// Names a submenu inside the one above by a path with "/". It must stay defined after
// PrintingPartOtherMenu, because it is built from that string and the constants of one source file
// are initialised in the order of their definitions.
const QString PrintingPartOutletMenu = PrintingPartOtherMenu + QStringLiteral("/快递网点专用功能项(&S)");
const QString PrintingPartScanSignal = QStringLiteral("Orders.Print.ByScan");

// One window of the run, made on first use and kept.
template <class TForm>
struct TPrintingPartWindow {
    // Turns null by itself when the form is destroyed, for instance together with its parent
    // window, so Get makes a new form and does not hand out a dangling reference.
    QPointer<TForm> Form;
    template <class TMake>
    TForm &Get(TMake make)
    {
        // The factory runs only when there is no form. Whatever it passes to the constructor is
        // therefore fixed at the first opening; values that change between openings have to be set
        // on the returned form.
        if (!Form)
            Form = make();
        return *Form;
    }
};

} // namespace

VELMORA_MAIN_PART(PrintingWindows)
{
    TMainController &c = main.Controller;
    // The commands keep copies of this guarded pointer. If the main window is gone, they pass a
    // null parent and not a stale address.
    QPointer<QWidget> window = main.Window;
    // Raised by 10 before each use, so the first window gets rank 2010, the second 2020 and so on.
    int rank = 2000;
    for (const TPrintingCommand &command : PrintingCommands()) {
        // A copy for the handler, which runs long after the loop's reference has ended.
        const QString signal = command.signal;
        // The command name is "tc" and the last dotted part of the signal: a signal
        // "Orders.Print.ByScan" would give "tcByScan". Signals that differ only in their earlier
        // parts would therefore get the same command name.
        c.Commands().Add({.Name = QStringLiteral("tc") + signal.section(u'.', -1),
                          .Caption = command.caption,
                          .Places = {TCommandPlace::ToolCentre(rank += 10)},
                          .Handler = [signal] { Workers().Signal(signal); }});
    }

    // The sales statistics print through their templates with the print data's functions.
    TSimpleSaleCountController::SetReportFunctions([](TReportEngine &engine) -> std::shared_ptr<void> {
        // The object is returned as shared_ptr<void>, so the receiver can keep it alive as long as
        // it needs the registered functions without knowing its type. The pointer still destroys
        // it as a TPrintApi.
        auto api = std::make_shared<TPrintApi>();
        api->RegisterFunctions(engine);
        return api;
    });

    // The windows get this as their callback. It holds the controller by reference and passes 0,
    // where the commands that also drop the ticks pass raClearSelection.
    const auto refresh = [&c] { c.RefreshActiveTab(0); };
    // The handlers are copyable lambdas, so the holder is shared between the copies; otherwise
    // each copy could make a window of its own.
    auto createOutSid = std::make_shared<TPrintingPartWindow<TfrmCreateOutSid>>();
    auto createOutSidReverse = std::make_shared<TPrintingPartWindow<TfrmCreateOutSidReverse>>();
    auto dispatcher = std::make_shared<TPrintingPartWindow<TfrmPrint>>();
    // Used twice: as the handler of the menu command below and as the callback of the print
    // window. Both reach the same kept form through the shared holder.
    const auto showCreateOutSid = [createOutSid, window, refresh] {
        createOutSid->Get([&] { return new TfrmCreateOutSid(refresh, window); }).exec();
    };

    c.Commands().Add({.Name = QStringLiteral("miCreateOutSid"),
                      .Caption = QStringLiteral("批量重新生成快递单号(&B)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 17000)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = showCreateOutSid});
    c.Commands().Add({.Name = QStringLiteral("miCreateOutSidReverse"),
                      .Caption = QStringLiteral("批量反向生成快递单号(&P)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, PrintingPartOtherMenu, 27030)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [createOutSidReverse, window, refresh] {
                          // The inner lambda may capture by reference because Get calls it before
                          // returning, while the handler's captures are still there.
                          createOutSidReverse->Get([&] { return new TfrmCreateOutSidReverse(refresh, window); }).exec();
                      }});
    // The outlet's relay printing over the selection, and the receiver editor of the grid's current order.
    auto relay = std::make_shared<TPrintingPartWindow<TfrmCaiNiaoZto>>();
    auto relayAddress = std::make_shared<TPrintingPartWindow<TfrmCaiNiaoZtoEdtAdd>>();
    c.Commands().Add({.Name = QStringLiteral("miCaiNiaoZto"),
                      .Caption = QStringLiteral("菜鸟面单中转结账打印(&S)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, PrintingPartOutletMenu, 27011)},
                      .Right = TRight::printLogistics,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [relay, window, refresh] {
                          relay
                              ->Get([&] {
                                  // The hooks are built inside the factory, so they are set once,
                                  // when the form is made, and serve each later opening of that
                                  // form.
                                  TCaiNiaoZtoController::THooks hooks;
                                  hooks.EnvironmentCheck = [] {
                                      // A new check window for each call, gone when it closes,
                                      // unlike the relay form that asks for it.
                                      TfrmHuanJingCheck check;
                                      check.exec();
                                  };
                                  // Takes the guarded window pointer by value, since the hook
                                  // stays with the kept form after this handler has returned.
                                  hooks.AssignPrinter = [window](const QString &code, const QString &name) {
                                      TfrmCaiNiaoPrinter::ShowPrinter(code, name, window);
                                  };
                                  return new TfrmCaiNiaoZto(hooks, refresh, window);
                              })
                              .exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("miCaiNiaoZtoEdtAdd"),
                      .Caption = QStringLiteral("网点客户修改收件地址(&F)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, PrintingPartOutletMenu, 27013)},
                      .Handler = [&c, relayAddress, window, refresh] {
                          TfrmCaiNiaoZtoEdtAdd &form = relayAddress->Get([&] {
                              auto *made = new TfrmCaiNiaoZtoEdtAdd(window);
                              // Needed only once, as the form is kept; the refresh then runs
                              // whenever the form's controller reports a change.
                              made->Controller().OnChanged = refresh;
                              return made;
                          });
                          // The form is reused, so the current order has to be set before each
                          // opening. Setting it in the factory would leave the first order in
                          // place for good.
                          form.SetTid(c.CurrentOrderTid());
                          form.exec();
                      }});
    // The fast-print log: the status line's log button opens it; its records light the button up and name
    // each failure in the status line.
    c.Commands().Add({.Name = QStringLiteral("pbWaybillLog"),
                      .Caption = QStringLiteral("快捷打印日志"),
                      .Handler = [window] {
                          GetPrintProvider();
                          TfrmWaybillLog &form = GetWaybillLogForm(window);
                          form.show();
                          form.raise();
                      }});
    // This callback stays in the log object after the function has returned. It tests the guarded
    // window pointer first, so a record that arrives after the window's end is ignored.
    WaybillLogs().OnRecord = [&c, window](const TWaybillLogItem &record) {
        if (!window)
            return;
        // An empty ErrorMsg marks a success: the waybill icon is set with no text and the flag
        // false. A failure passes true and a text with the number in front, so group "12" starts
        // with "【序号:12】".
        if (record.ErrorMsg.isEmpty())
            c.MarkStatus(QString(), 0, false, TStatusIcon::siWaybill);
        else
            c.MarkStatus(QStringLiteral("【序号:") + record.GroupNo + QStringLiteral("】") + record.ErrorMsg, 0, true, TStatusIcon::siWaybill);
    };

    // The print command: the reprint question, then the print window over the selection.
    c.Commands().Add({.Name = QStringLiteral("sbPrintOrders"),
                      .Caption = QStringLiteral("打印订单"),
                      .Places = {TCommandPlace::Toolbar(1300)},
                      .SelectionMessage = QStringLiteral("请先勾选要打印的订单"),
                      .Signal = QStringLiteral("System.PrintOrders"),
                      .Enabled = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); },
                      .Handler = [&c, dispatcher, window, showCreateOutSid] {
                          // Orders may have changed at the marketplace since the last download or refresh.
                          const QString interval = TIniApi().ReadString(QStringLiteral("RefreshTid"), QStringLiteral("TipTimeInterval"));
                          // The question is asked only when the refresh check says so. The
                          // interval read above serves only its wording, with 60 shown when the
                          // setting is empty; it does not decide whether to ask.
                          if (TIniApi().CheckNeedRefreshTid()
                              && c.Prompts().Ask(TMainCommands::RefusalTitle,
                                                 QStringLiteral("检测到距离上次下载订单、刷新订单 已经过去了 %1 分钟以上，为了避免这段时间内订单有变化，是否先刷新订单再操作？")
                                                     .arg(interval.isEmpty() ? QStringLiteral("60") : interval))) {
                              // After a refresh the command ends without printing, since the user
                              // is told to tick the orders again. Answering no goes on to the
                              // checks with the present selection.
                              c.Commands().Run(QStringLiteral("miRefreshOrdersAutoRun"));
                              c.Prompts().Inform(TMainCommands::RefusalTitle, QStringLiteral("刷新订单完成,请重新勾选订单打印"));
                              return;
                          }
                          // The checks come before the print window is fetched, so a refused print
                          // neither makes nor opens it.
                          if (!TPrintCommandChecks(c.Prompts()).Run())
                              return;
                          TfrmPrint &form = dispatcher->Get([&] { return new TfrmPrint(showCreateOutSid, window); });
                          // The window is kept between openings, so the template code is emptied
                          // each time; a code left from before would otherwise still be set.
                          form.Controller().SetTemplateCode(QString());
                          form.exec();
                          // Runs after the modal window has closed, however it was closed.
                          c.RefreshActiveTab(0);
                      }});
    // Goes through the command by its name, so the toolbar button and this menu entry share one
    // handler with its refresh question and checks.
    c.Commands().Add({.Name = QStringLiteral("miNormalPrint"),
                      .Caption = QStringLiteral("正常打印"),
                      .Places = {TCommandPlace::ToolbarMenu(QStringLiteral("sbPrintOrders"), 10)},
                      .Handler = [&c] { c.Commands().Run(QStringLiteral("sbPrintOrders")); }});
    c.Commands().Add({.Name = QStringLiteral("miScanPrint"),
                      .Caption = QStringLiteral("扫码打印"),
                      .Places = {TCommandPlace::ToolbarMenu(QStringLiteral("sbPrintOrders"), 20)},
                      .Handler = [] { Workers().Signal(PrintingPartScanSignal); }});
    // The scan-to-print window, made for each opening and freed; the page's ticks are dropped afterwards.
    Workers().Wait(
        PrintingPartScanSignal,
        [&c, window](TJob &) {
            // The refresh is passed as a callback and not called here, so ShowScanPrint decides
            // when it runs. Unlike the plain refresh, it carries raClearSelection.
            TfrmScanPrint::ShowScanPrint(window, [&c] { c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection)); });
        },
        &c, true);

    // The waybill tools of the order menu: recycle and usage per platform, the recovery of issued Cainiao
    // numbers, the relay authorisation text.
    const auto releaseAndRefresh = [&c] {
        // The data call comes first, so that the tab is refreshed after it and not before. The
        // commands that use this run it after their window call has returned, whatever the user
        // did there.
        TTradeApi().MyUnXuanZhongAll();
        c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection));
    };
    // Each entry is the platform code, its submenu and the submenu's base rank. The bases lie 1000
    // apart, which leaves room for the two commands made in the loop and the extra Taobao and JD
    // commands registered after it.
    const QList<std::tuple<QString, QString, int>> platforms{
        {QStringLiteral("Top"), QStringLiteral("淘宝菜鸟热敏单操作项(&U)"), 20000},
        {QStringLiteral("Jop"), QStringLiteral("京东无界热敏单操作项"), 21000},
        {QStringLiteral("Pdd"), QStringLiteral("拼多多金虹桥热敏单操作项"), 22000},
        {QStringLiteral("Dou"), QStringLiteral("抖音电子面单操作项"), 23000},
        {QStringLiteral("Ks"), QStringLiteral("快手电子面单操作项"), 24000}};
    // The rank named here is the entry's base and hides the tool centre's counter of the same
    // name. For "Pdd" it is 22000, which gives 22010 for the recycle command and 22020 for the
    // usage command.
    for (const auto &[code, menu, rank] : platforms) {
        // The list is local to this function while the commands stay, so the handlers take a copy
        // of the code.
        const QString platform = code;
        const bool taobao = platform == QLatin1String("Top");
        c.Commands().Add({.Name = QStringLiteral("mi") + platform + QStringLiteral("WaybillCancel"),
                          .Caption = QStringLiteral("批量回收选中订单的快递单号(&C)"),
                          .Places = {TCommandPlace::Popup(TradeShowPm, menu, rank + 10)},
                          .SelectionMessage = TMainCommands::SelectionNeeded,
                          .Handler = [window, platform, releaseAndRefresh] {
                              ShowWaybillCancel(window, platform);
                              releaseAndRefresh();
                          }});
        // No selection message here, in contrast to the recycle command: the usage window is given
        // only the platform and needs no ticked orders.
        c.Commands().Add({.Name = QStringLiteral("mi") + platform + QStringLiteral("WaybillQuery"),
                          .Caption = taobao ? QStringLiteral("查看快递的菜鸟面单使用情况(&D)") : QStringLiteral("查看热敏的使用情况(&D)"),
                          .Places = {TCommandPlace::Popup(TradeShowPm, menu, rank + 20)},
                          .Handler = [window, platform] { ShowWaybillQuery(window, platform); }});
    }
    // JD's partner-courier usage and the JD Express contract numbers.
    c.Commands().Add({.Name = QStringLiteral("miWlbJingDongSearch"),
                      .Caption = QStringLiteral("京东电子面单使用情况"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("京东无界热敏单操作项"), 21030)},
                      .Handler = [] {
                          TfrmWlbJingDongSearch &form = TfrmWlbJingDongSearch::Instance();
                          // Instance() returns a shared form, so a value set by another user of it
                          // would still be there; automatic running is switched off before each
                          // opening by hand.
                          form.Controller().SetIsAutoRun(false);
                          form.exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("miJopCodShop"),
                      .Caption = QStringLiteral("京东快递签约编号"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("京东无界热敏单操作项"), 21040)},
                      .Handler = [] { TfrmJopCodShop::Instance().exec(); }});
    c.Commands().Add({.Name = QStringLiteral("miWlbOutSidInfo"),
                      .Caption = QStringLiteral("查询标记订单原来的菜鸟单号(&F)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("淘宝菜鸟热敏单操作项(&U)"), 20030)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [&c, window] {
                          // Made on the stack, so each opening starts with a new form and nothing
                          // is carried over from the last one.
                          TfrmWlbOutSidInfo form(window);
                          form.exec();
                          // Passes 0 and no raClearSelection, so the command asks only for a
                          // refresh and not for the ticks to be dropped, unlike the recycle
                          // commands.
                          c.RefreshActiveTab(0);
                      }});
    // Cainiao's own recycle (parallel, after checking the parcel was not picked up) and usage windows.
    c.Commands().Add({.Name = QStringLiteral("miWlbCaiNiaoCancel"),
                      .Caption = QStringLiteral("回收菜鸟电子面单(&P)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("淘宝菜鸟热敏单操作项(&U)"), 20040)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [window, releaseAndRefresh] {
                          TfrmWlbCaiNiaoCancel form(window);
                          // exec() blocks until the window closes, so the ticks are dropped and
                          // the tab refreshed only after the recycling has ended.
                          form.exec();
                          releaseAndRefresh();
                      }});
    // The Cainiao batch print window over the user's selection.
    c.Commands().Add({.Name = QStringLiteral("miCaiNiaoBatchPrint"),
                      .Caption = QStringLiteral("菜鸟热敏单批量打印(&B)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("淘宝菜鸟热敏单操作项(&U)"), 20060)},
                      .Right = TRight::printLogistics,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [window, releaseAndRefresh] {
                          // The ticks are still needed while the batch print works on the
                          // selection, so they are dropped only after this call returns.
                          TfrmCaiNiaoSocket::ShowBatchPrint(window);
                          releaseAndRefresh();
                      }});
    c.Commands().Add({.Name = QStringLiteral("miWlbCaiNiaoSearch"),
                      .Caption = QStringLiteral("菜鸟电子面单使用情况(&S)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("淘宝菜鸟热敏单操作项(&U)"), 20050)},
                      .Handler = [window] {
                          TfrmWlbCaiNiaoSearch form(window);
                          form.exec();
                      }});
    // Rank 27012 lies between the relay printing at 27011 and the receiver editor at 27013 of the
    // same submenu, although this command is registered last.
    c.Commands().Add({.Name = QStringLiteral("miCnZtoSellerJson"),
                      .Caption = QStringLiteral("菜鸟中转服务器授权码(&Y)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, PrintingPartOutletMenu, 27012)},
                      .Handler = [window] {
                          TfrmCnZtoSellerJson form(window);
                          form.exec();
                      }});
}
