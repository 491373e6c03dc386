// pickup_part.cpp — the main window's way to Cainiao's parcel pickup and to the order full-link push:
// the toolbar's two-state button "裹裹发货" with the pickup side panel beside the to-print orders (its shop
// chooser filled and its open state restored at every sign-in), the order menu's "淘宝订单全链路操作项(&O)"
// with one entry per warehouse step for the selected orders, and the pickup notice fetched at every
// sign-in.
#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_quan_lian_lu.h"
#include "orders/workspace/pickup/guoguo_commands.h"
#include "orders/workspace/pickup/guoguo_send_panel.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/commands/waybill_windows.h"
#include "orders/workspace/main/startup_log.h"
#include "platform/helpers/local_settings.h"
#include "ui/balloon_hint.h"
#include "ui/message_dialog.h"
#include "ui/page_view.h"
#include "ui/quan_lian_lu.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString FullLinkMenu = QStringLiteral("淘宝订单全链路操作项(&O)");

// "代扣协议已失效": true for "前往签约".
bool AskToSign(QWidget *parent)
{
    if (!CanShowDialogs())
        return false;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("代扣协议已失效"), QStringLiteral("原代扣关系取消。请重新签约后使用，感谢。"),
                    QMessageBox::NoButton, parent);
    QPushButton *sign = box.addButton(QStringLiteral("前往签约"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == sign;
}

// The side panel beside the order pages: shown while open and the to-print page is the one shown.
void PlacePanel(TfrmMain &main, TGuoGuoCommands &commands, TGuoGuoSendPanel &panel)
{
    panel.setVisible(commands.PanelVisible() && main.Controller().Tabs().ActiveIndex() == TMainTabs::PrintIndex);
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
    QPointer<QWidget> window = main.Window;
    auto *commands = new TGuoGuoCommands(c, &c);
    TGuoGuoCommands::THooks &hooks = commands->Hooks();
    hooks.ShowPageView = [window](const QString &caption, const IPageViewAdapterPtr &adapter, int width) {
        ShowPageView(caption, adapter, width, 0, window);
    };
    hooks.AskSign = [window] { return AskToSign(window); };
    hooks.OpenCancelDialog = [commands, window](const QString &orderId, const std::vector<TStringPair> &reasons) {
        TfrmGuoGuoCancel dialog(*commands, orderId, reasons, window);
        dialog.exec();
    };
    // The booking's labels: the dialog "打印裹裹快递单" the program registered.
    if (WorkspaceWaybillWindows().ShowGuoGuoSend)
        hooks.ShowGuoGuoSend = [commands, window](const std::vector<IOrderItemPtr> &orders) {
            WorkspaceWaybillWindows().ShowGuoGuoSend(orders, commands->Service(), window);
        };
    c.Commands().Add({.Name = QStringLiteral("pbGuoGuo"),
                      .Caption = QStringLiteral("裹裹发货"),
                      .Places = {TCommandPlace::Toolbar(1400)},
                      .Checkable = true,
                      .Checked = [commands] { return commands->ButtonSelected(); },
                      .Handler = [commands] { commands->Toggle(); }});
    if (TfrmMain *form = TfrmMain::Current(); form && main.Window == form) {
        auto *panel = new TGuoGuoSendPanel(*commands, form->RightPanelHost());
        form->RightPanelHost()->layout()->addWidget(panel);
        panel->hide();
        QPointer<TfrmMain> owner(form);
        QObject::connect(commands, &TGuoGuoCommands::Changed, panel, [owner, commands, panel] {
            if (owner)
                PlacePanel(*owner, *commands, *panel);
        });
        QObject::connect(form->PageControl(), &QTabWidget::currentChanged, panel, [owner, commands, panel] {
            if (owner)
                PlacePanel(*owner, *commands, *panel);
        });
        QObject::connect(commands, &TGuoGuoCommands::BalloonHint, panel, [owner](const QString &title, const QString &text) {
            QWidget *button = owner ? owner->Toolbar()->findChild<QWidget *>(QStringLiteral("pbGuoGuo")) : nullptr;
            if (button)
                TBalloonHint::Instance().ShowAt(button, title, TBalloonHint::TIcon::Information, text);
        });
    }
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
    // The notice of the pickup service needs a signed-in session; the chooser lists the signed-in
    // account's shops, and a panel that was open stays open.
    c.OnLoginOk([&c, commands] {
        PostGuoGuoNotice();
        commands->FillShops();
        if (c.LocalSettings().BoolByPath(QStringLiteral("CaiNiaoGuoGuo.Enabled"), false))
            commands->OpenPanel();
    });
    LogStartupStep(QStringLiteral("菜鸟裹裹已加入（裹裹发货，%1 %2 步）").arg(TQuanLianLuController::Caption()).arg(std::size(FullLinkEntries)));
}
