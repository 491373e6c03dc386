// items_part.cpp — the items and stock in the main window: the toolbar's "进销存" (and "System.GoodsManager")
// opens the item window "网店进销存", from which every window of the catalogue and the stock opens; the
// settings centre's "商品类目", "商品仓库" and "供应商家" open the category, warehouse and supplier managers.
// It lives with the program because the item windows stand beside the workspace, not below it.
#include "items/item_windows.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/startup_log.h"
#include "settings/setup_center_controller.h"

#include <QPointer>

VELMORA_MAIN_PART(ItemWindows)
{
    TMainController &c = main.Controller;
    auto *items = new TItemWindows(c.Dm(), main.Window, &c);
    c.Commands().Add({.Name = QStringLiteral("sbGoodsManager"),
                      .Caption = QStringLiteral("进销存"),
                      .Places = {TCommandPlace::Toolbar(200)},
                      .Signal = QStringLiteral("System.GoodsManager"),
                      .Handler = [items] { items->ShowItemMain(); }});
    QPointer<TItemWindows> kept(items);
    TSetupCenterController::RegisterDialog(QStringLiteral("商品类目"), [kept](QWidget *) {
        if (kept)
            kept->ShowKindManager();
    });
    TSetupCenterController::RegisterDialog(QStringLiteral("商品仓库"), [kept](QWidget *) {
        if (kept)
            kept->ShowHouseManager();
    });
    TSetupCenterController::RegisterDialog(QStringLiteral("供应商家"), [kept](QWidget *) {
        if (kept)
            kept->ShowSupplyManager();
    });
    LogStartupStep(QStringLiteral("进销存窗口已加入（进销存）"));
}
