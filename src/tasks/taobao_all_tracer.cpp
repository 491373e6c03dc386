/*
 * Takes order events into a database queue and, on each run, drains it, groups the events by
 * seller and reports each group in batches through that seller's shop. Events arrive through the
 * static Push, which reaches the current tracer through an atomic pointer; the constructor also
 * hands TTradeApi a callback that ends in the same Push. Report sends a batch first and then
 * records the results in one transaction, in the queue and, for successes, on the order. The key
 * built in MakeItem travels with its event through the run, because Report needs it to finish the
 * right queue item.
 */
#include "tasks/taobao_all_tracer.h"

#include "data/trades/trade_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <atomic>
#include <map>

namespace {

const QString TraceTag = QStringLiteral("全链路");
// Points to the tracer constructed last; while it is null, events given to the static Push are
// dropped.
std::atomic<TTaobaoAllTracer *> CurrentTracer{nullptr};

} // namespace

TTaobaoAllTracer::TTaobaoAllTracer(TWorkers &pool) : TDatabaseQueue(QueueType, pool)
{
    SetName(QStringLiteral("上报全链路状态到淘宝"));
    CurrentTracer.store(this);
    RunOnSignal(QStringLiteral("Taobao.Status.ReportNeeded"));
    // The order store tells the events of the Taobao orders it inserted, once their page is committed.
    static_assert(TTradeApi::TraceEventTransfer == int(TTaobaoQimenEventState::qesTransfer) &&
                  TTradeApi::TraceEventCheck == int(TTaobaoQimenEventState::qesCheck));
    TTradeApi::SetTracePush([](const QString &sellerNick, const QString &tid, int event) {
        Push(sellerNick, tid, TTaobaoQimenEventState(event));
    });
}

TTaobaoAllTracer::~TTaobaoAllTracer()
{
    TTaobaoAllTracer *self = this;
    // Clears the pointer only if it still names this object, so destroying an older tracer leaves
    // a newer one and its callback in place. The exchange overwrites its first argument on
    // failure, hence the local copy of this.
    if (CurrentTracer.compare_exchange_strong(self, nullptr))
        TTradeApi::SetTracePush({});
    RemoveJobs();
}

TTaobaoAllTracer *TTaobaoAllTracer::Current()
{
    return CurrentTracer.load();
}

void TTaobaoAllTracer::Push(const QString &sellerNick, const QString &orderId, TTaobaoQimenEventState state)
{
    if (TTaobaoAllTracer *tracer = Current())
        tracer->PushEvent(sellerNick, orderId, state);
}

TQueueItem TTaobaoAllTracer::MakeItem(const QString &sellerNick, const QString &orderId, TTaobaoQimenEventState state)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("order_id"), orderId);
    params.Add(QStringLiteral("seller"), sellerNick);
    // Stored as the enum's number and cast back in Execute, so renumbering the states would change
    // the meaning of items already waiting in the database.
    params.Add(QStringLiteral("state"), int(state));
    TQueueItem item;
    // The same order pushed twice in the same state gives the same key, while another state of
    // that order gives a different one.
    item.Key = orderId + u'_' + QimenStateCode(state);
    item.Params = QString::fromUtf8(params.ToUtf8());
    item.PushTime = TDateTime::Now();
    return item;
}

void TTaobaoAllTracer::PushEvent(const QString &sellerNick, const QString &orderId, TTaobaoQimenEventState state)
{
    // The base class is named because the static Push of this class hides the inherited one.
    TBackgroundQueue::Push(MakeItem(sellerNick, orderId, state));
}

IShopItemPtr TTaobaoAllTracer::FindShop(const QString &sellerNick) const
{
    if (FShopLookup)
        return FShopLookup(sellerNick);
    const IShopPlatformServicePtr taobao = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    // A missing platform or shop service ends in a null shop, which the callers must expect.
    const IShopServicePtr shops = taobao ? taobao->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(sellerNick) : nullptr;
}

void TTaobaoAllTracer::Execute()
{
    TDatabaseQueue::Execute();
    // Each seller's events go through that seller's own shop, so the marketplace sees them from the shop
    // the orders belong to.
    std::map<QString, TSellerBatch> batches;
    while (!Terminated()) {
        const TQueueItem item = Pop();
        // An empty item means the queue is drained. Ending here or through Terminated still leads
        // to the loop below, so events already popped are reported.
        if (item.IsEmpty())
            break;
        const TJson params = TJson::Parse(item.Params);
        const QString seller = params.ValueByName(QStringLiteral("seller"));
        auto found = batches.find(seller);
        if (found == batches.end()) {
            // The shop is looked up once per seller and run. A null result is kept as well, so the
            // warning appears once per seller and not once per event.
            found = batches.emplace(seller, TSellerBatch{FindShop(seller), {}}).first;
            if (!found->second.Shop)
                TLog::Warning(TraceTag, QStringLiteral("没有卖家 %1 的淘宝店铺，其全链路状态未推送").arg(seller));
        }
        TPendingEvent pending;
        pending.Event.OrderId = params.ValueByName(QStringLiteral("order_id"));
        pending.Event.State = TTaobaoQimenEventState(params.IntByName(QStringLiteral("state")));
        pending.Key = item.Key;
        TSellerBatch &batch = found->second;
        batch.Events.push_back(std::move(pending));
        // Report empties the vector, so counting starts again at zero: 120 events of one seller go
        // out as 50, 50 and, from the loop below, 20.
        if (int(batch.Events.size()) >= ReportBatchSize)
            Report(batch.Shop, batch.Events);
    }
    for (auto &[seller, batch] : batches) {
        if (!batch.Events.empty())
            Report(batch.Shop, batch.Events);
    }
}

void TTaobaoAllTracer::Report(const IShopItemPtr &shop, std::vector<TPendingEvent> &batch)
{
    const qint64 count = qint64(batch.size());
    // Advances the progress in its destructor, so the batch is counted on every way out of Report,
    // early returns and caught exceptions included. The count is taken before the swap empties the
    // batch.
    struct TCountDone {
        TTaobaoAllTracer &tracer;
        qint64 count;
        ~TCountDone() { tracer.UpdateProgress(tracer.Total(), tracer.Processed() + count); }
    } countDone{*this, count};
    std::vector<TPendingEvent> events;
    events.swap(batch);
    const ITaobaoQimenEventPtr sender = std::dynamic_pointer_cast<ITaobaoQimenEvent>(shop);
    // A null shop also casts to null and leaves here, without any call to Finish for its events.
    if (!sender)
        return;
    if (shop->GetId() == 0) {
        TLog::Error(TraceTag, QStringLiteral("店铺 %1(%2) 的全链路推送失败，令牌已失效")
                                  .arg(shop->GetName(), shop->GetPlatformAccount()));
        return;
    }
    try {
        std::vector<TTaobaoQimenEvent> sent;
        sent.reserve(events.size());
        for (const TPendingEvent &pending : events)
            sent.push_back(pending.Event);
        // The two times enclose only the sending, and every event of the batch is recorded with
        // the same pair.
        const TDateTime start = TDateTime::Now();
        std::vector<TTaobaoBatchResult> results;
        sender->ProduceEvents(sent, results);
        const TDateTime stop = TDateTime::Now();
        TDbConnection &connection = Conn();
        // Opened after the sending, so no transaction is held while the marketplace answers. The
        // order's mark and the queue's state are written together.
        TDbTransaction::Run(connection, [&] {
            TQueueApi queue(connection);
            TTradeApi trades(&connection);
            // Results belong to events by position; an event without a result is neither marked
            // nor finished.
            for (size_t i = 0; i < events.size() && i < results.size(); ++i) {
                const QString &orderId = events[i].Event.OrderId;
                const QString code = QimenStateCode(events[i].Event.State);
                if (results[i].Successed) {
                    TLog::Info(TraceTag, QStringLiteral("推送 %1 -> %2 成功").arg(orderId, code));
                    trades.MarkTraceStatusByTid(orderId, code);
                    queue.Finish(TypeId(), events[i].Key, TQueueState::qsDone, start, stop);
                } else {
                    TLog::Info(TraceTag, QStringLiteral("推送 %1 -> %2 失败:%3").arg(orderId, code, results[i].ErrorMsg));
                    queue.Finish(TypeId(), events[i].Key, TQueueState::qsFailed, start, stop, results[i].ErrorMsg);
                }
            }
        });
    } catch (const std::exception &e) {
        // The exception stops here, so a failed batch does not keep Execute from reporting the
        // remaining ones.
        TLog::Error(TraceTag, QStringLiteral("!!!全链路状态更新出错，已忽略本批次推送!!!\r\n%1").arg(ExceptionMessage(e)));
    }
}
