// office_tools_part.cpp — the main window's commands of the order export ("订单导出Excel表格(&E)" with the
// order lines, "仅导出订单主表为Excel(&J)" with the orders only), the tool centre's customer list "客户CRM中心"
// and its two rating tools ("中差评下载", "批量评价"). They live with the program because the
// settings layer, where the window is, stands beside the workspace.
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "settings/crm_trade_form.h"
#include "settings/export_excel_form.h"
#include "settings/trade_rate_form.h"

#include <QPointer>
#include <QWidget>

namespace {

const QString OfficeOtherMenu = QStringLiteral("其它功能化操作项(&S)");

}  // namespace

VELMORA_MAIN_PART(OfficeTools)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    c.Commands().Add({.Name = QStringLiteral("miExportTradeOrder"),
                      .Caption = QStringLiteral("订单导出Excel表格(&E)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 30000)},
                      .Right = TRight::tradeExport,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [window] { TfrmExportExcel::ShowExport(window, TExportExcelApi::TradeOrderMode); }});
    c.Commands().Add({.Name = QStringLiteral("miExportOnlyTrade"),
                      .Caption = QStringLiteral("仅导出订单主表为Excel(&J)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, OfficeOtherMenu, 27050)},
                      .Right = TRight::tradeExport,
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [window] { TfrmExportExcel::ShowExport(window, TExportExcelApi::OnlyTradeMode); }});
    c.Commands().Add({.Name = QStringLiteral("tbCrmTrade"),
                      .Caption = QStringLiteral("客户CRM中心"),
                      .Places = {TCommandPlace::ToolCentre(1000)},
                      .Right = TRight::crmManager,
                      .Handler = [window] { TfrmCrmTradeMain::ShowCrm(window); }});
    c.Commands().Add({.Name = QStringLiteral("tbZhongChaPing"),
                      .Caption = QStringLiteral("中差评下载"),
                      .Places = {TCommandPlace::ToolCentre(100)},
                      .Handler = [window] { TfrmZhongChaPing::ShowDownload(window); }});
    c.Commands().Add({.Name = QStringLiteral("tbTradeRateAdd"),
                      .Caption = QStringLiteral("批量评价"),
                      .Places = {TCommandPlace::ToolCentre(150)},
                      .Handler = [window] { TfrmTraderateAddMain::ShowRating(window); }});
}
