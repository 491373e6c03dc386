/*
 * Adds one menu to the window's menu bar, with an action for the pickup panel and a submenu with
 * one action per entry of QimenSteps(). Both windows are made when first needed and held in shared
 * QPointers, so that later clicks find them again. The pickup panel depends on the service of the
 * shop that FirstTaobaoShop picks at that click, while the submenu's form is the same for all
 * steps.
 */
#include "app/pickup_menu.h"

#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_quan_lian_lu.h"
#include "app/startup.h"
#include "platform/shops/shop_service.h"
#include "runtime/workers.h"
#include "ui/guoguo_panel.h"
#include "ui/quan_lian_lu.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>

namespace {

IShopItemPtr FirstTaobaoShop()
{
    // A missing platform, shop service or snapshot ends as an empty list and so as nullptr, which
    // the caller passes on to GuoGuoServiceOf.
    const auto platform = TTaobaoShopPlatformService::Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const TShopListSnapshot snapshot = shops ? shops->GetSnapshot() : nullptr;
    for (const IShopItemPtr &shop : snapshot ? *snapshot : std::vector<IShopItemPtr>())
        if (shop && shop->GetIsClient() && shop->GetId() != 0)
            return shop;
    return nullptr;
}

} // namespace

void AddPickupMenu(QMainWindow &window)
{
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("菜鸟"));
    // The action's handler keeps its own copy of the shared pointer, so this holder outlives the
    // function; the QPointer inside turns null if the panel is destroyed.
    auto panel = std::make_shared<QPointer<TfrmGuoGuoPanel>>();
    menu->addAction(QStringLiteral("菜鸟官方发货"), &window, [&window, panel] {
        const IGuoGuoServicePtr service = GuoGuoServiceOf(FirstTaobaoShop());
        if (!service) {
            window.statusBar()->showMessage(QStringLiteral("没有可用的淘宝店铺，无法使用菜鸟裹裹"));
            return;
        }
        // A panel is bound to the service it was built with, so another service needs a new panel.
        if (!*panel || (*panel)->Controller().Service() != service) {
            delete panel->data();
            *panel = new TfrmGuoGuoPanel(service, &window);
            (*panel)->setWindowFlag(Qt::Window);
        }
        SetGuoGuoService(service);
        (*panel)->show();
        (*panel)->raise();
    });
    QMenu *steps = menu->addMenu(TQuanLianLuController::Caption());
    auto form = std::make_shared<QPointer<TfrmQuanLianLu>>();
    for (const TQimenStep &step : QimenSteps()) {
        const TTaobaoQimenEventState state = step.State;
        steps->addAction(step.Caption, &window, [&window, form, state] {
            // The window is made once and kept for the next step.
            if (!*form)
                *form = new TfrmQuanLianLu(&window);
            (*form)->ShowModal([state] {
                // Each push result becomes one stage, in the order the push returned them.
                std::vector<TQuanLianLuStage> stages;
                for (const TQimenPushResult &result : PushSelectedQimenState(state))
                    stages.push_back({result.OrderId, result.Status, result.Successed, result.Message});
                return stages;
            });
        });
    }
    LogStartupStep(QStringLiteral("菜鸟菜单已加入（菜鸟官方发货，%1 %2 步）").arg(TQuanLianLuController::Caption()).arg(QimenSteps().size()));
    // The notice of the pickup service needs a signed-in session.
    Workers().Wait(QStringLiteral("System.Login.Ok"), [](TJob &) { PostGuoGuoNotice(); }, &window);
}
