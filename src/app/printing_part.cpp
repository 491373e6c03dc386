// printing_part.cpp — the waybill printing windows in the main window: the windows that need no selection
// in the tool centre (they open on their signals, printing_commands.h), the print command "打印订单" that
// opens the print window over the user's selection, the paper-waybill number windows of the order menu, and
// the courier outlets' relay printing and receiver editor ("快递网点专用功能项(&S)").
// It lives with the program because the printing layer stands above the workspace.
#include "data/trades/trade_api.h"
#include "orders/workspace/main_controller.h"
#include "orders/workspace/main_parts.h"
#include "orders/workspace/main_prompts.h"
#include "printing/cai_niao_zto_edt_add_form.h"
#include "printing/cai_niao_zto_form.h"
#include "printing/create_out_sid_form.h"
#include "printing/print_form.h"
#include "printing/printing_commands.h"
#include "printing/waybill_printer_setup_form.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "settings/huan_jing_check_form.h"

#include <QPointer>
#include <QPrinterInfo>

#include <memory>

namespace {

const QString PrintingPartOtherMenu = QStringLiteral("其它功能化操作项(&S)");
const QString PrintingPartOutletMenu = PrintingPartOtherMenu + QStringLiteral("/快递网点专用功能项(&S)");

// One window of the run, made on first use and kept.
template <class TForm>
struct TPrintingPartWindow {
    QPointer<TForm> Form;
    template <class TMake>
    TForm &Get(TMake make)
    {
        if (!Form)
            Form = make();
        return *Form;
    }
};

} // namespace

VELMORA_MAIN_PART(PrintingWindows)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    int rank = 2000;
    for (const TPrintingCommand &command : PrintingCommands()) {
        const QString signal = command.signal;
        c.Commands().Add({.Name = QStringLiteral("tc") + signal.section(u'.', -1),
                          .Caption = command.caption,
                          .Places = {TCommandPlace::ToolCentre(rank += 10)},
                          .Handler = [signal] { Workers().Signal(signal); }});
    }

    const auto refresh = [&c] { c.RefreshActiveTab(0); };
    auto createOutSid = std::make_shared<TPrintingPartWindow<TfrmCreateOutSid>>();
    auto createOutSidReverse = std::make_shared<TPrintingPartWindow<TfrmCreateOutSidReverse>>();
    auto dispatcher = std::make_shared<TPrintingPartWindow<TfrmPrint>>();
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
                                  TCaiNiaoZtoController::THooks hooks;
                                  hooks.EnvironmentCheck = [] {
                                      TfrmHuanJingCheck check;
                                      check.exec();
                                  };
                                  hooks.AssignPrinter = [window](const IWaybillServicePtr &service, const QString &code) {
                                      return TfrmWaybillPrinterSetup::ShowPrinterSetup(service, code, window);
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
                              made->Controller().OnChanged = refresh;
                              return made;
                          });
                          form.SetTid(c.CurrentOrderTid());
                          form.exec();
                      }});
    // The print command: the reprint question, then the print window over the selection.
    c.Commands().Add({.Name = QStringLiteral("sbPrintOrders"),
                      .Caption = QStringLiteral("打印订单"),
                      .Places = {TCommandPlace::Toolbar(1300)},
                      .SelectionMessage = QStringLiteral("请先勾选要打印的订单"),
                      .Signal = QStringLiteral("System.PrintOrders"),
                      .Enabled = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); },
                      .Handler = [&c, dispatcher, window, showCreateOutSid] {
                          TTradeApi trades;
                          if (trades.CheckIncludeYiDaYinKuaiDiDanTidByXuanTrue()) {
                              TLog::Debug(TMainController::LogTag, QStringLiteral("勾选了已打印的请求，查询用户是否重打"));
                              if (!c.Prompts().Ask(QStringLiteral("重新打印"),
                                                   QStringLiteral("勾选订单中含有已打印快递单的订单，是否再次进行打印？"))) {
                                  TLog::Info(TMainController::LogTag, QStringLiteral("用户取消打印请求"));
                                  return;
                              }
                          } else if (trades.CheckIncludeYiDaYinFaHuoDanTidByXuanTrue()
                                     && !c.Prompts().Ask(TMainCommands::RefusalTitle,
                                                         QStringLiteral("勾选订单中含有已打印发货单的订单，是否再次进行打印？"))) {
                              return;
                          }
                          TfrmPrint &form = dispatcher->Get([&] { return new TfrmPrint(showCreateOutSid, window); });
                          form.Controller().SetTemplateCode(QString());
                          form.exec();
                          c.RefreshActiveTab(0);
                      }});
}
