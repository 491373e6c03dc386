// trade_views.h — the main window's order tabs, each one filter over top_trade, and the statements that
// load them into the data module's order grid query (the grid models page over those rows).
#pragma once

#include "data/query/aq_api.h"

#include <QString>

enum class TMainTabEnum : quint8 {
    PrintTab,         // paid, waybill not printed
    PiLiangFaHuoTab,  // batch shipping
    SaoMiaoFaHuoTab,  // shipping by scan
    JiaoYanFaHuoTab,  // shipping with verification
    ExceptionTab,     // waiting for review
    AllTab,           // all orders (the most recent 3000)
    JinXiaoCunTab,    // stock view (as all orders)
};

namespace TradeViews {

// The tab's condition on top_trade; empty for the all-orders tabs.
QString TabFilter(TMainTabEnum tab);
// The grid statement of a tab; extFilter is the caller's condition (its values bound by the caller),
// printOrder/shipOrder the settings "ViewOrder" and "PrintXuhaoOrderByField".
QString TabSql(TMainTabEnum tab, const QString &extFilter, const QString &printOrder, const QString &shipOrder);
// The rows the all-orders tabs show at most.
constexpr int AllTabRows = 3000;
// Whether a list is the capped one and shows exactly the cap: selecting "all" of it would miss rows.
bool IsCappedList(const QString &sql, int rows);
// The refusal of "select all" on a capped list, with the number of all orders.
QString CappedListMessage(qint64 allOrders);

} // namespace TradeViews
