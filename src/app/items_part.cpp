// items_part.cpp — the items and stock in the main window: the toolbar's "进销存" (and "System.GoodsManager")
// opens the item window "网店进销存", from which every window of the catalogue and the stock opens; "采购拿货"
// opens the pick-up list of the selected orders; the
// settings centre's "商品类目", "商品仓库" and "供应商家" open the category, warehouse and supplier managers.
// It lives with the program because the item windows stand beside the workspace, not below it.
#include "items/item_windows.h"
#include "items/purchase/purchase_order_main_form.h"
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
    // The pick-up list of the selected orders; made once and kept.
    auto purchase = std::make_shared<QPointer<TfrmPurchaseOrderMain>>();
    c.Commands().Add({.Name = QStringLiteral("sbPurchase"),
                      .Caption = QStringLiteral("采购拿货"),
                      .Places = {TCommandPlace::Toolbar(250)},
                      .Right = TRight::tradePurchase,
                      .SelectionMessage = QStringLiteral("请先选中要统计的订单"),
                      .Handler = [&c, window = main.Window, purchase] {
                          if (!*purchase)
                              *purchase = new TfrmPurchaseOrderMain(c.Dm(), window);
                          (*purchase)->exec();
                      }});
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
