/*
 * Sends a Taobao order's shipment or seller memo to the marketplace and, once that has succeeded,
 * copies the outcome to the order's local trade row. Shipping turns exceptions into a result
 * message and a log entry, while the memo update lets them reach the caller. Nothing is kept
 * between calls.
 */
#include "adapters/taobao/taobao_order_shipping.h"

#include "adapters/taobao/taobao_order_item.h"

#include "data/client_dm.h"
#include "data/trades/trade_api.h"
#include "platform/orders/order_item.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"

namespace {

const QString TaobaoOrderShippingLogTag = QStringLiteral("淘宝发货");

bool IsResend(const IOrderItemPtr &order)
{
    auto *taobao = dynamic_cast<TTaobaoOrderItem *>(order.get());
    return taobao && taobao->IsResend();
}

} // namespace

TOrderShipResult TTaobaoOrderShipping::Ship(const IOrderItemPtr &order, qint64 companyId, const QString &waybillNo)
{
    TOrderShipResult result;
    const QString tid = order->GetSerialNo();
    // Asked before Send, so that the wording and the local marks follow what the order was before
    // this call.
    const bool resend = IsResend(order);
    try {
        result.Shipped = order->Send(companyId, waybillNo);
    } catch (const EShopException &e) {
        result.Message = e.Message();
    } catch (const std::exception &e) {
        result.Message = ExceptionMessage(e);
    }
    // A plain false from Send brings no message, so a general one is filled in.
    if (!result.Shipped) {
        if (result.Message.isEmpty())
            result.Message = QStringLiteral("淘宝未确认订单 %1 的发货，订单仍为未发货").arg(tid);
        TLog::Warning(TaobaoOrderShippingLogTag, QStringLiteral("订单 %1 发货失败：%2").arg(tid, result.Message));
        return result;
    }
    result.Message = resend ? QStringLiteral("订单 %1 已修改运单号").arg(tid) : QStringLiteral("订单 %1 已发货").arg(tid);
    // From here a failure no longer changes Shipped: the caller gets a success whose message ends
    // with the local error.
    try {
        TTradeApi trades;
        // Both marks take the number the order holds after Send, not the waybillNo argument.
        if (resend)
            trades.MarkOutSidByTid(tid, order->GetLogisticsNo());
        else
            trades.MarkStatusOutSidConsignTimeByTid(tid, QString::fromLatin1(SentStatus), order->GetLogisticsNo(),
                                                    TDateTime::Now().ToString());
    } catch (const std::exception &e) {
        // The marketplace has shipped it: the next download brings the status the row missed.
        result.Message += QStringLiteral("，但本地订单未能标记：") + ExceptionMessage(e);
        TLog::Warning(TaobaoOrderShippingLogTag, result.Message);
    }
    return result;
}

void TTaobaoOrderShipping::UpdateSellerMemo(const IOrderItemPtr &order, const QString &memo, TOrderFlag flag)
{
    auto *updater = dynamic_cast<ISellerFlagAndRemarkUpdater *>(order.get());
    // An order without this interface raises before anything is sent or stored.
    if (!updater)
        RaiseShopError(ShopErrorCode::MethodUnsupported, QStringLiteral("订单不支持修改备注"));
    updater->SetSellerRemarkAndFlag(memo, flag);
    TTradeApi().MarkSellerMemoFlagByTid(order->GetSerialNo(), memo, QString::number(int(flag)));
}
