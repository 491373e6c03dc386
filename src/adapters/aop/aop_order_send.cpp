// aop_order_send.cpp — what a 1688 order does at the marketplace after its download: the shipment of the
// order and its sub-orders with a waybill number, and the seller's memo and flag.
#include "adapters/aop/aop_order_item.h"
#include "adapters/aop/aop_platform_service.h"
#include "data/client_dm.h"
#include "data/query/database_provider.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_list.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_list.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <map>

namespace {

const QString AopSendLogTag = QStringLiteral("发货");
const QString InvokeFail = QStringLiteral("SERVICE:INVOKE_FAIL");

THttpPair AopSendText(const QString &key, const QString &value)
{
    return HttpPair(key, value, true, false, true);
}

// One shipment entry: a line's serial number (a new number when it has none), its quantity, its weight.
THttpPair AopSendEntry(const QString &entryId, qint64 amount, double weight)
{
    return HttpPair(QString(),
                    THttpPairs{AopSendText(QStringLiteral("sourceEntryId"), entryId),
                               HttpPair(QStringLiteral("amount"), amount, false, true),
                               HttpPair(QStringLiteral("weight"), weight, false, true)},
                    true, false, false);
}

// The parts of a split marketplace order are shipped one after another, whichever order objects carry
// them: the number the marketplace knows them by names the lock.
std::shared_ptr<std::mutex> AopSplitLock(const QString &sourceId)
{
    static std::mutex guard;
    static std::map<QString, std::weak_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    for (auto it = locks.begin(); it != locks.end();)
        it = it->second.expired() ? locks.erase(it) : std::next(it);
    std::shared_ptr<std::mutex> found = locks[sourceId].lock();
    if (!found) {
        found = std::make_shared<std::mutex>();
        locks[sourceId] = found;
    }
    return found;
}

bool IsLocallySplit(const QString &sourceId)
{
    if (!TfrmClientDm::Exists())
        return false;
    // Shipments run on the shipping centre's workers: the database workers answer, not the window's
    // connection.
    return GetDBProviders()
               ->QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_source_tid = :tid AND top_trade_from = 'ChaiFen'"),
                           {qMakePair(QStringLiteral(":tid"), QVariant(sourceId))})
               .toLongLong() > 0;
}

} // namespace

QString T1688OrderItem::RemarkIconOf(TOrderFlag flag)
{
    switch (flag) {
    case TOrderFlag::ofGray:
    case TOrderFlag::ofNone:
        return QStringLiteral("0");
    case TOrderFlag::ofRed:
        return QStringLiteral("1");
    case TOrderFlag::ofBlue:
        return QStringLiteral("2");
    case TOrderFlag::ofGreen:
        return QStringLiteral("3");
    case TOrderFlag::ofYellow:
        return QStringLiteral("4");
    default:
        return QString();
    }
}

THttpPair T1688OrderItem::SendGoodsOf(T1688OrderItem &order)
{
    THttpPairs entries;
    const IGoodsListPtr lines = order.GetGoodsList();
    for (int i = 0; lines && i < lines->GetCount(); ++i) {
        const IGoodsItemPtr line = lines->GetItems(i);
        const QString serial = line->GetSerialNo();
        const qint64 amount = qint64(line->GetQuantity());
        const double weight = line->GetWeight() == 0 ? 0.01 : line->GetWeight() * double(amount);
        entries.push_back(AopSendEntry(serial.isEmpty() ? QString::number(NextEntryNumber()) : serial, amount, weight));
    }
    // The marketplace takes no shipment without an entry: an order without lines goes as one piece.
    if (entries.empty())
        entries.push_back(AopSendEntry(QString::number(NextEntryNumber()), 1, 0.01));
    return HttpPair(QString(),
                    THttpPairs{AopSendText(QStringLiteral("sourceId"), order.PlatformOrderId()),
                               HttpPair(QStringLiteral("sendGoodEntries"), entries, true, true, true)},
                    true, false, false);
}

bool T1688OrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    const ILogisticsServicePtr couriers = PlatformLogisticsService(GetShop());
    const ILogisticsCompanyPtr courier = couriers ? couriers->ById(companyId) : nullptr;
    if (!courier)
        RaiseShopError(ShopErrorCode::InvalidValue,
                       QStringLiteral("快递公司ID ") + QString::number(companyId) + QStringLiteral(" 暂时不受支持。"));
    if (!logisticsNo.isEmpty())
        SetLogisticsNo(logisticsNo);

    // Declared in this order, the lock is let go before its mutex.
    std::shared_ptr<std::mutex> splitMutex;
    std::unique_lock<std::mutex> splitLock;
    if (IsLocallySplit(PlatformOrderId())) {
        splitMutex = AopSplitLock(PlatformOrderId());
        splitLock = std::unique_lock(*splitMutex);
    }

    THttpPairs sendGoods{SendGoodsOf(*this)};
    if (HasSubOrders())
        if (const IOrderItemsPtr subs = GetSubOrders())
            for (int i = 0; i < subs->GetCount(); ++i)
                if (auto *sub = dynamic_cast<T1688OrderItem *>(subs->GetItems(i).get()))
                    sendGoods.push_back(SendGoodsOf(*sub));
    const THttpPairs params{HttpPair(QStringLiteral("sendGoods"), sendGoods, true, false, true),
                            HttpPair(QStringLiteral("extBody"),
                                     THttpPairs{AopSendText(QStringLiteral("cpCode"), courier->GetSendCode()),
                                                AopSendText(QStringLiteral("logisticsCpName"), courier->GetFullName()),
                                                AopSendText(QStringLiteral("mailNo"), FLogisticsNo)},
                                     true, false, false),
                            RunOncePair()};
    TJson reply;
    for (int attempt = 1;; ++attempt) {
        try {
            reply = CallShop(QStringLiteral("Ali1688LogisticsOpDeliverySendOrderOffline"), params);
            break;
        } catch (const EShopException &e) {
            // The marketplace could not reach its own delivery service: the shipment did not happen and
            // is sent again, a few times only.
            if (!e.Message().contains(InvokeFail) || attempt >= InvokeFailTries)
                throw;
            TLog::Warning(AopSendLogTag, QStringLiteral("订单 %1 发货调用失败，第 %2 次重发：%3").arg(FSerialNo).arg(attempt).arg(e.Message()));
            TClock::Current().Sleep(InvokeFailWaitMs);
        }
    }
    if (reply.IsObject() && (reply.Contains(QStringLiteral("sendGoods")) || reply.Contains(QStringLiteral("logisticsId"))))
        return true;
    // A reply that names no error is no confirmation either: the order stays unshipped, and says so.
    const int code = T1688PlatformService::ConvertError(reply.ValueByName(QStringLiteral("errorCode")));
    const QString message = reply.ValueByName(QStringLiteral("errorMessage"));
    RaiseShopError(code != 0 ? code : -16,
                   !message.isEmpty() ? message : QStringLiteral("阿里巴巴未确认订单 %1 的发货，订单仍为未发货").arg(FSerialNo),
                   reply.ToString(true));
}

void T1688OrderItem::SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag)
{
    const QString icon = RemarkIconOf(flag);
    if (icon.isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue,
                       QStringLiteral("阿里巴巴订单只有灰、红、黄、绿、蓝五种旗帜，订单 %1 的旗帜未能修改").arg(FSerialNo));
    QString memo = remark.trimmed();
    if (memo.isEmpty())
        memo = QString(QChar(0x3000));
    CallShop(QStringLiteral("Ali1688OrderMemoAdd"), {AopSendText(QStringLiteral("orderId"), FSerialNo), AopSendText(QStringLiteral("memo"), memo),
                                                      HttpPair(QStringLiteral("remarkIcon"), icon, true), RunOncePair()});
}
