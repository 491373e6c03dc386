// list_tools_part.cpp — the order-list tools in the main window: "订单统计" on the toolbar (the sales
// statistics), "自由打单" on the toolbar (orders typed by hand or imported from a spreadsheet), "批量录入筛选订单" in the order grids' menu (the filter by a list of values) and the order
// tabs' "高级查询" (the advanced filter). Each window is made on first use and kept; the two filters list
// their orders in the active tab's grid.
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/filters/advanced_filter_form.h"
#include "orders/workspace/filters/filter_by_list_form.h"
#include "orders/workspace/editor/import_trade_order_form.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/statistics/simple_sale_count_form.h"
#include "orders/workspace/tabs/trade_refresh.h"
#include "server/global_api.h"

#include <QPointer>

#include <memory>

namespace {

// A statement shown in the active tab's order list (the data module's order grid when the tab has none).
void ListToolsShow(TMainController &c, const QString &sql, const TDbParams &params)
{
    const TMainOrderList list = c.Tabs().OrderList(c.Tabs().ActiveIndex());
    if (list.Model) {
        list.Model->Open(sql, params);
        return;
    }
    TGridQuery *grid = c.Dm().GridQuery(TTableNameEnum::top_trade);
    grid->Close();
    grid->SetSql(sql, params);
    grid->Open(c.Dm().MainConnection());
}

// The fixed conditions an order tab hands the advanced filter.
TJson ListToolsTabHint(int index)
{
    TJson hint = TJson::Object();
    const auto set = [&hint](const char *print, const char *status, const char *exception) {
        hint.Add("top_print_logistics_status", QString::fromLatin1(print));
        hint.Add("top_status", QString::fromLatin1(status));
        hint.Add("top_exception_status", QString::fromLatin1(exception));
    };
    switch (index) {
    case TMainTabs::PrintIndex: set("0", "WAIT_SELLER_SEND_GOODS", "0"); break;
    case TMainTabs::FaHuoIndex: set("1", "WAIT_SELLER_SEND_GOODS", "0"); break;
    case TMainTabs::ExceptionIndex: set("", "", "1"); break;
    default: set("", "", ""); break;
    }
    return hint;
}

struct TListTools {
    std::unique_ptr<TTradeApi> Api;
    QPointer<TfrmAdvancedFilter> Advanced;
    QPointer<TfrmFilterByList> ByList;
    QPointer<TfrmSimpleSaleCount> SaleCount;
};

} // namespace

VELMORA_MAIN_PART(ListTools)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    auto tools = std::make_shared<TListTools>();
    const auto api = [tools]() -> TTradeApi & {
        // The user a run acts for: who is signed in now.
        if (!tools->Api)
            tools->Api = std::make_unique<TTradeApi>();
        tools->Api->SetUserId(TableApiSession::CurrentUserId());
        return *tools->Api;
    };
    c.Commands().Add({.Name = QStringLiteral("sbTradeCount"),
                      .Caption = QStringLiteral("订单统计"),
                      .Places = {TCommandPlace::Toolbar(400)},
                      .Right = TRight::tradeCount,
                      .Signal = QStringLiteral("System.CountOrders"),
                      .Handler = [&c, window, tools] {
                          if (!tools->SaleCount)
                              tools->SaleCount = new TfrmSimpleSaleCount(c.Prompts(), window);
                          tools->SaleCount->exec();
                      }});
    // Made for each opening: the sheet and its mapping do not outlive the window.
    c.Commands().Add({.Name = QStringLiteral("sbZiYouDaDan"),
                      .Caption = TImportTradeOrderController::Caption,
                      // After "订单体检" (800) and "插旗备注" (900), as the toolbar lists them.
                      .Places = {TCommandPlace::Toolbar(1100)},
                      .Handler = [&c, window] {
                          TfrmImportCsvExcelTradeOrder form([&c] { c.Commands().Run(QStringLiteral("miAddTradeOrder")); }, window);
                          form.Controller().Imported = [&c] {
                              c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection) |
                                                 unsigned(TTradeRefreshAction::raClearFilters));
                          };
                          if (form.ResetImport(TGlobalApi::HasRight(TRight::tradeImport), TGlobalApi::HasRight(TRight::tradeAdd)))
                              form.exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("miFilterByList"),
                      .Caption = QStringLiteral("批量录入筛选订单"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 33000)},
                      .Handler = [&c, window, tools, api] {
                          if (!tools->ByList) {
                              tools->ByList = new TfrmFilterByList(api(), c.Prompts(), window);
                              TFilterByListController &filter = tools->ByList->Controller();
                              filter.ActiveTab = [&c] { return c.Tabs().ActiveTab(); };
                              filter.ShowStatement = [&c](const TListFilterStatement &statement) {
                                  ListToolsShow(c, statement.Sql, statement.Params);
                                  return c.Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM (") + statement.Sql + QStringLiteral(") t"),
                                                           statement.Params)
                                      .toInt();
                              };
                          }
                          api();
                          tools->ByList->exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("lblAdvancedSearch"),
                      .Caption = QStringLiteral("高级查询"),
                      .Handler = [&c, window, tools, api] {
                          if (!tools->Advanced) {
                              tools->Advanced = new TfrmAdvancedFilter(api(), c.Prompts(), window);
                              tools->Advanced->Controller().ShowStatement = [&c](const TAdvancedFilterStatement &statement) {
                                  ListToolsShow(c, statement.Sql, statement.Params);
                              };
                          }
                          api();
                          tools->Advanced->SetHint(ListToolsTabHint(c.Tabs().ActiveIndex()));
                          tools->Advanced->exec();
                      }});
}
