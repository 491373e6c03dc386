// taobao_all_tracer.h — the trace-state pusher: the database work queue of type 100 that collects the
// stages Taobao orders pass through (received by the order system, reviewed, waybill printed) from the
// rest of the system, reports them in batches of 50 through each order's own Taobao shop, and keeps the
// last reported stage of each order in "top_trade"."top_trace_status".
#pragma once

#include "platform/shops/shop_item.h"
#include "platform/shops/taobao_qimen.h"
#include "tasks/background_queue.h"

#include <functional>
#include <vector>

class TTaobaoAllTracer : public TDatabaseQueue {
public:
    static constexpr int QueueType = 100;
    static constexpr int ReportBatchSize = 50;

    explicit TTaobaoAllTracer(TWorkers &pool = Workers());
    ~TTaobaoAllTracer() override;

    // Queues the event of the order through the process-wide pusher; nothing while there is none.
    static void Push(const QString &sellerNick, const QString &orderId, TTaobaoQimenEventState state);
    static TTaobaoAllTracer *Current();
    // The queue item of an event: key order id + "_" + event code, parameters
    // {"order_id":…,"seller":…,"state":ordinal}.
    static TQueueItem MakeItem(const QString &sellerNick, const QString &orderId, TTaobaoQimenEventState state);
    void PushEvent(const QString &sellerNick, const QString &orderId, TTaobaoQimenEventState state);

    // The Taobao shop of a seller (unset: the shop of the Taobao platform with that platform account).
    using TShopLookup = std::function<IShopItemPtr(const QString &sellerNick)>;
    void SetShopLookup(TShopLookup lookup) { FShopLookup = std::move(lookup); }

protected:
    void Execute() override;

private:
    struct TPendingEvent {
        TTaobaoQimenEvent Event;
        QString Key;
    };
    struct TSellerBatch {
        IShopItemPtr Shop;
        std::vector<TPendingEvent> Events;
    };
    IShopItemPtr FindShop(const QString &sellerNick) const;
    void Report(const IShopItemPtr &shop, std::vector<TPendingEvent> &batch);

    TShopLookup FShopLookup;
};
