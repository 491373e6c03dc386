// pickup_part.cpp — the main window's way to Cainiao's parcel pickup and to the order full-link push:
// the toolbar's two-state button "裹裹发货" (the pickup panel of the first Taobao shop of this client, in its
// own window until the panel moves into the main window), the order menu's "淘宝订单全链路操作项(&O)" with one
// entry per warehouse step for the selected orders, and the pickup notice fetched at every sign-in.
#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_quan_lian_lu.h"
#include "orders/workspace/main_controller.h"
#include "orders/workspace/main_parts.h"
#include "orders/workspace/startup_log.h"
#include "platform/shops/shop_service.h"
#include "ui/guoguo_panel.h"
#include "ui/quan_lian_lu.h"

#include <QPointer>

#include <memory>

namespace {

const QString FullLinkMenu = QStringLiteral("淘宝订单全链路操作项(&O)");

IShopItemPtr FirstTaobaoShop()
{
    const auto platform = TTaobaoShopPlatformService::Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const TShopListSnapshot snapshot = shops ? shops->GetSnapshot() : nullptr;
    for (const IShopItemPtr &shop : snapshot ? *snapshot : std::vector<IShopItemPtr>())
        if (shop && shop->GetIsClient() && shop->GetId() != 0)
            return shop;
    return nullptr;
}

// The menu's eight steps in menu order, each with the state it pushes.
struct TFullLinkEntry {
    const char *Name;
    const char *Caption;
    TTaobaoQimenEventState State;
};
const TFullLinkEntry FullLinkEntries[] = {
    {"miQimenTransfer", "系统已接单(&A)", TTaobaoQimenEventState::qesTransfer},
    {"miQimenCheck", "已客审(&B)", TTaobaoQimenEventState::qesCheck},
    {"miQimenNotify", "已通知配货(&C)", TTaobaoQimenEventState::qesNotify},
    {"miQimenWaitAllocation", "仓库已接单(&D)", TTaobaoQimenEventState::qesWaitAllocation},
    {"miQimenSendPrinted", "已打发货单(&E)", TTaobaoQimenEventState::qesSendPrinted},
    {"miQimenLogisticsPrinted", "已打快递单(&F)", TTaobaoQimenEventState::qesLogisticsPrinted},
    {"miQimenPackaged", "已打包(&G)", TTaobaoQimenEventState::qesPackaged},
    {"miQimenOutWarehouse", "已出库(&)", TTaobaoQimenEventState::qesOutWarehouse},
};

} // namespace

VELMORA_MAIN_PART(Pickup)
{
    TMainController &c = main.Controller;
    QWidget *window = main.Window;
    auto panel = std::make_shared<QPointer<TfrmGuoGuoPanel>>();
    c.Commands().Add({.Name = QStringLiteral("pbGuoGuo"),
                      .Caption = QStringLiteral("裹裹发货"),
                      .Places = {TCommandPlace::Toolbar(1400)},
                      .Checkable = true,
                      .Checked = [panel] { return *panel && (*panel)->isVisible(); },
                      .Handler = [&c, window, panel] {
                          if (*panel && (*panel)->isVisible()) {
                              (*panel)->hide();
                              return;
                          }
                          const IGuoGuoServicePtr service = GuoGuoServiceOf(FirstTaobaoShop());
                          if (!service) {
                              c.MarkStatus(QStringLiteral("没有可用的淘宝店铺，无法使用菜鸟裹裹"));
                              return;
                          }
                          if (!*panel || (*panel)->Controller().Service() != service) {
                              delete panel->data();
                              *panel = new TfrmGuoGuoPanel(service, window);
                              (*panel)->setWindowFlag(Qt::Window);
                          }
                          SetGuoGuoService(service);
                          (*panel)->show();
                          (*panel)->raise();
                      }});
    // The window is made once and kept for the next step.
    auto form = std::make_shared<QPointer<TfrmQuanLianLu>>();
    int order = 0;
    for (const TFullLinkEntry &entry : FullLinkEntries) {
        const TTaobaoQimenEventState state = entry.State;
        c.Commands().Add({.Name = QString::fromLatin1(entry.Name),
                          .Caption = QString::fromUtf8(entry.Caption),
                          .Places = {TCommandPlace::Popup(TradeShowPm, FullLinkMenu, 25000 + 10 * ++order)},
                          .SelectionMessage = TMainCommands::SelectionNeeded,
                          .Handler = [window, form, state] {
                              if (!*form)
                                  *form = new TfrmQuanLianLu(window);
                              (*form)->ShowModal([state] {
                                  std::vector<TQuanLianLuStage> stages;
                                  for (const TQimenPushResult &result : PushSelectedQimenState(state))
                                      stages.push_back({result.OrderId, result.Status, result.Successed, result.Message});
                                  return stages;
                              });
                          }});
    }
    // The notice of the pickup service needs a signed-in session.
    c.OnLoginOk([] { PostGuoGuoNotice(); });
    LogStartupStep(QStringLiteral("菜鸟裹裹已加入（裹裹发货，%1 %2 步）").arg(TQuanLianLuController::Caption()).arg(std::size(FullLinkEntries)));
}
