// taobao_quan_lian_lu.h — the full-link (Qimen) push of the order menu: the signed-in user's selected
// Taobao orders told to Taobao as having reached one warehouse fulfilment step, in one batch call per shop.
#pragma once

#include "adapters/taobao/taobao_shop_item.h"

#include <QString>

#include <vector>

struct TQimenPushOrder {
    QString SellerNick;
    QString OrderId;
};

struct TQimenPushResult {
    QString OrderId;
    QString Status;  // the step's wire name ("X_PACKAGED")
    bool Successed = false;
    QString Message;
};

// The warehouse steps of the order menu, in the order the fulfilment goes, with their menu texts.
struct TQimenStep {
    TTaobaoQimenEventState State;
    QString Caption;
};
const std::vector<TQimenStep> &QimenSteps();

// The Taobao orders ("Top") the user selected in the grids, in group order.
std::vector<TQimenPushOrder> SelectedQimenOrders();
// One result per order, in order; the orders of a shop that is not loaded are refused with a message.
std::vector<TQimenPushResult> PushQimenState(const std::vector<TQimenPushOrder> &orders, TTaobaoQimenEventState state);
// The same for the selected orders; raises "请先选择要推送的淘宝订单" when none is selected.
std::vector<TQimenPushResult> PushSelectedQimenState(TTaobaoQimenEventState state);
