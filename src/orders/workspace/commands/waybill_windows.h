// waybill_windows.h — the waybill windows of the print windows' layer that the workspace opens: the GuoGuo
// label dialog after a pickup booking and the Cainiao waybill update of a printed order whose receiver
// changed. The program registers them at start-up (the print windows' layer stands above the workspace);
// without them the booking only tells its numbers and a printed Cainiao order's receiver cannot change.
#pragma once

#include "platform/orders/order_item.h"
#include "platform/pickup/guoguo_service.h"
#include "runtime/json.h"

#include <functional>
#include <vector>

class QWidget;

struct TWorkspaceWaybillWindows {
    // "打印裹裹快递单" for the booked orders of the pickup service.
    std::function<void(const std::vector<IOrderItemPtr> &orders, const IGuoGuoServicePtr &service, QWidget *parent)> ShowGuoGuoSend;
    // "回传面单新信息至菜鸟" for the editor's receiver; true when Cainiao took the update.
    std::function<bool(const TJson &receiver, QWidget *parent)> UpdateCainiaoWaybill;
};

TWorkspaceWaybillWindows &WorkspaceWaybillWindows();
