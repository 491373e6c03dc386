// refresh_part.cpp — the order refresh in the main window: the toolbar's "刷新订单" (signal
// "System.RefreshOrders") opens the window, created once and kept; the print command's reminder opens it
// through "miRefreshOrdersAutoRun", which starts the refresh as the window comes up.
#include "orders/pipeline/refresh/tong_bu_tid_form.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/tabs/trade_refresh.h"

#include <QPointer>

#include <memory>

VELMORA_MAIN_PART(OrderRefresh)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    auto form = std::make_shared<QPointer<TfrmTongBuTid>>();
    const auto show = [&c, window, form](const QString &hint) {
        if (!*form)
            *form = new TfrmTongBuTid([&c] { c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection)); }, window);
        (*form)->SetHint(hint);
        (*form)->exec();
    };
    c.Commands().Add({.Name = QStringLiteral("sbRefreshOrders"),
                      .Caption = TTongBuTidController::Caption,
                      .Places = {TCommandPlace::Toolbar(700)},
                      .Signal = QStringLiteral("System.RefreshOrders"),
                      .Handler = [show] { show(QString()); }});
    c.Commands().Add({.Name = QStringLiteral("miRefreshOrdersAutoRun"),
                      .Caption = TTongBuTidController::Caption,
                      .Handler = [show] { show(TTongBuTidController::AutoRunHint); }});
}
