// small_views_part.cpp — the small order and log views and the gateway debug console in the main window:
// the tool centre's "单订单查询", "日志查看" and "API 调试", the status line's notification history button,
// and the signals "Orders.Push.View", "Orders.View" and "System.Notify.History" (raised by web modules
// and the pages of the embedded browser; nothing in the program raises them itself).
#include "data/client_dm.h"
#include "orders/workspace/views/api_debug.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/views/order_log_forms.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"

#include <QDate>
#include <QPointer>

#include <memory>

VELMORA_MAIN_PART(SmallViews)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    c.Commands().Add({.Name = QStringLiteral("tcSingleOrderQuery"),
                      .Caption = QStringLiteral("单订单查询"),
                      .Places = {TCommandPlace::ToolCentre(400)},
                      .Handler = [window] {
                          TfrmSingleOrderQuery query(window);
                          query.exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("tcLogViewer"),
                      .Caption = QStringLiteral("日志查看"),
                      .Places = {TCommandPlace::ToolCentre(500)},
                      .Handler = [&c, window] {
                          TfrmLogViewer viewer(c.Dm().MainConnection(), window);
                          viewer.exec();
                      }});
    // The console calls with the account's authority: greyed out, and refused, without its right.
    c.Commands().Add({.Name = QStringLiteral("tcApiDebug"),
                      .Caption = TApiDebugController::Caption,
                      .Places = {TCommandPlace::ToolCentre(700)},
                      .Enabled = [] { return TApiDebugController::Allowed(); },
                      .Handler = [&c, window] {
                          if (!TApiDebugController::Allowed()) {
                              c.Prompts().Inform(TMainCommands::RefusalTitle, QString::fromUtf8(NoRightMessage));
                              return;
                          }
                          TfrmApiDebug console(window);
                          console.exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("pbNotifyHistory"),
                      .Caption = QStringLiteral("通知"),
                      .Hint = QStringLiteral("最近7天通知"),
                      .Places = {TCommandPlace::StatusPanel(300)},
                      .Handler = [&c] { c.Pool().Signal(QStringLiteral("System.Notify.History")); }});

    // The download log: one window for the run, shown when hidden.
    auto pushLog = std::make_shared<QPointer<TfrmPushLogView>>();
    c.Signals().Add(QStringLiteral("Orders.Push.View"), [&c, window, pushLog](const TJson &) {
        if (!window)
            return;
        if (!*pushLog)
            *pushLog = new TfrmPushLogView(c.Dm().MainConnection(), window);
        if (!(*pushLog)->isVisible())
            (*pushLog)->show();
    });
    c.Signals().Add(QStringLiteral("Orders.View"), [&c, window](const TJson &params) {
        const TTradeViewRequest request = TTradeViewRequest::FromPayload(params, QDate::currentDate());
        if (request.RefusedCondition) {
            TLog::Warning(TMainController::LogTag, QStringLiteral("拒绝订单列表的筛选条件：%1").arg(params.ValueByName(QStringLiteral("custom")).left(200)));
            c.Prompts().Inform(TMainCommands::RefusalTitle, TTradeViewRequest::Refused);
            return;
        }
        if (request.Tab) {
            c.ChangeTab(*request.Tab);
            return;
        }
        if (!window)
            return;
        TfrmTradeView list(c.Dm().MainConnection(), request, window);
        if (list.Rows() == 0) {
            c.Prompts().Inform(TMainCommands::RefusalTitle, TTradeViewRequest::NothingFound);
            return;
        }
        list.exec();
    });
    // At most one history window at a time.
    auto history = std::make_shared<QPointer<TfrmNotifyHistory>>();
    c.Signals().Add(QStringLiteral("System.Notify.History"), [window, history](const TJson &) {
        if (*history || !window)
            return;
        TfrmNotifyHistory dialog(window);
        *history = &dialog;
        dialog.exec();
    });
}
