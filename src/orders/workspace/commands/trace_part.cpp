// trace_part.cpp — the logistics tracking in the main window: the toolbar's and the order menu's "物流跟踪",
// raised as "Logistics.TraceView" (the open window brought to the front, else a new one shown modally with
// the user's selected orders added); and the push client's "/Logistics/Trace/#", whose pushes are written
// to top_waybill whether or not the window is open and whose starred and problem parcels reach the status
// line.
#include "orders/pipeline/tracking/logistics_trace_form.h"
#include "orders/pipeline/tracking/logistics_trace_service.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "server/push_channel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

VELMORA_MAIN_PART(LogisticsTrace)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    // Released with the window's commands: the dispatch goes with them.
    const std::shared_ptr<void> push =
        TLogisticsTraceService::Register(IPushChannel::Current(), [&c](const QString &text) { c.MarkStatus(text); });
    c.Commands().Add({.Name = QStringLiteral("miLogisticsTrace"),
                      .Caption = QStringLiteral("物流跟踪"),
                      .Hint = QStringLiteral("跟踪已发货包裹的物流，找出问题件"),
                      .Places = {TCommandPlace::Toolbar(1450), TCommandPlace::Popup(TradeShowPm, QString(), 31000)},
                      .Signal = QStringLiteral("Logistics.TraceView"),
                      .Handler = [window, push] { TfrmLogisticsTrace::ShowTraceView(window); }});
}
