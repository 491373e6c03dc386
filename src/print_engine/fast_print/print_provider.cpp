#include "print_engine/fast_print/print_provider.h"

#include "data/client_dm.h"
#include "platform/model/shop_exception.h"
#include "print_engine/fast_print/waybill_logs.h"
#include "print_engine/fast_print/waybill_print_queue.h"
#include "print_engine/fast_print/waybill_print_settings.h"
#include "print_engine/fast_print/waybill_templates.h"
#include "runtime/workers.h"
#include "runtime/log.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>

namespace {
std::mutex GFactoriesLock;
std::vector<TPrintProvider::TProcessorFactory> &Factories()
{
    static std::vector<TPrintProvider::TProcessorFactory> factories;
    return factories;
}
std::shared_ptr<TPrintProvider> GProvider;
}  // namespace

// --- castor --------------------------------------------------------------------------------------------

int TPrintEventCastor::AddListener(TPrintItemEvent listener)
{
    std::lock_guard lock(FLock);
    FEvents.push_back({FNextId, std::move(listener)});
    return FNextId++;
}

void TPrintEventCastor::RemoveListener(int id)
{
    std::lock_guard lock(FLock);
    std::erase_if(FEvents, [id](const TListener &l) { return l.Id == id; });
}

std::vector<TPrintEventCastor::TListener> TPrintEventCastor::Listeners() const
{
    std::lock_guard lock(FLock);
    return FEvents;
}

void TPrintEventCastor::FireEvent(const std::vector<TListener> &listeners, const IPrintItemPtr &item)
{
    for (const TListener &listener : listeners) {
        try {
            listener.Handler(*this, item);
        } catch (const std::exception &e) {
            TLog::Debug(QString(), QStringLiteral("报告后台打印事件时出错:%1").arg(ExceptionMessage(e)));
        }
    }
}

void TPrintEventCastor::ReportEvent(const IPrintItemPtr &item)
{
    FireEvent(Listeners(), item);
}

void TPrintEventCastor::ReportEvents(const TPrintItems &items)
{
    const std::vector<TListener> listeners = Listeners();
    for (const IPrintItemPtr &item : items) {
        try {
            FireEvent(listeners, item);
        } catch (...) {
            // One item's failure does not keep the others from being reported.
        }
    }
}

// --- provider ------------------------------------------------------------------------------------------

void TPrintProvider::RegisterProcessor(TProcessorFactory factory)
{
    std::lock_guard lock(GFactoriesLock);
    Factories().push_back(std::move(factory));
}

void TPrintProvider::ClearProcessors()
{
    std::lock_guard lock(GFactoriesLock);
    Factories().clear();
}

std::shared_ptr<TPrintProvider> TPrintProvider::Create(TDatabaseProvider::TSettingsSource settings)
{
    std::shared_ptr<TPrintProvider> provider(new TPrintProvider());
    provider->FCastor = std::make_shared<TPrintEventCastor>(provider);
    provider->FDataSetPool.reserve(PoolCapacity);
    // The worker follows the main connection: after "System.Database.Connected" its next request
    // reconnects with the main connection's current settings.
    if (!settings)
        settings = [] { return TfrmClientDm::CurrentSettings(); };
    provider->FWorker = std::make_unique<TDatabaseProvider>(std::move(settings));
    std::vector<TProcessorFactory> factories;
    {
        std::lock_guard lock(GFactoriesLock);
        factories = Factories();
    }
    const std::weak_ptr<IPrintEventCastor> castor = provider->FCastor;
    for (const TProcessorFactory &factory : factories) {
        IPrintProcessorPtr processor = factory(provider);
        if (!processor)
            continue;
        processor->SetOnStatus([castor](IInterface &, const TPrintItems &items) {
            if (const IPrintEventCastorPtr c = castor.lock())
                c->ReportEvents(items);
        });
        provider->FProcessors.push_back(std::move(processor));
    }
    return provider;
}

TPrintProvider::~TPrintProvider()
{
    // Their jobs end before the worker and the counters they use go.
    for (const IPrintProcessorPtr &processor : FProcessors) {
        if (auto *base = dynamic_cast<TBasePrintProcessor *>(processor.get()))
            base->Shutdown();
        else
            processor->Stop();
    }
    FWorker.reset();  // ends the thread, which closes its connection on its own thread
}

void TPrintProvider::ForgetDroppedLeases()
{
    // A lease whose holders all let go without a release took its data set with it.
    std::erase_if(FLent, [](const TLentDataSet &lent) { return lent.Lease.expired(); });
}

TDataSetPtr TPrintProvider::TakeDataSet()
{
    TDataSetPtr dataSet;
    TDataSetPtr lease;
    {
        std::lock_guard lock(FPoolLock);
        ForgetDroppedLeases();
        if (!FDataSetPool.empty()) {
            dataSet = std::move(FDataSetPool.back());
            FDataSetPool.pop_back();
        } else {
            dataSet = std::make_shared<TDataSet>();
        }
        // Recorded as lent before the lock goes: a data set is never neither pooled nor lent.
        auto holder = std::make_shared<TDataSetPtr>(dataSet);
        lease = TDataSetPtr(holder, dataSet.get());
        FLent.push_back({dataSet.get(), holder});
    }
    dataSet->Clear();
    return lease;
}

void TPrintProvider::ReturnDataSet(const TDataSetPtr &dataSet)
{
    if (!dataSet)
        return;
    std::lock_guard lock(FPoolLock);
    ForgetDroppedLeases();
    TDataSetPtr pooled = dataSet;
    const auto lent = std::find_if(FLent.begin(), FLent.end(), [&](const TLentDataSet &l) { return l.DataSet == dataSet.get(); });
    if (lent != FLent.end()) {
        // Released through a copy of an earlier lease (a second release by mistake): the data set has
        // been taken again since, and its present user keeps it.
        if (lent->Lease.owner_before(dataSet) || dataSet.owner_before(lent->Lease))
            return;
        pooled = *lent->Lease.lock();
        FLent.erase(lent);
    } else if (std::any_of(FDataSetPool.begin(), FDataSetPool.end(), [&](const TDataSetPtr &p) { return p.get() == dataSet.get(); })) {
        return;  // released twice while idle: it must not sit in the pool twice
    }
    if (int(FDataSetPool.size()) >= PoolCapacity)
        return;  // a full pool lets it go
    pooled->Clear();
    FDataSetPool.push_back(std::move(pooled));
}

int TPrintProvider::PooledCount() const
{
    std::lock_guard lock(FPoolLock);
    return int(FDataSetPool.size());
}

TDataSetPtr TPrintProvider::NewDataSet(const QString &sql, const TDbParams &params, TDataSetPtr reuse)
{
    const bool pooled = !reuse;
    TDataSetPtr target = pooled ? TakeDataSet() : reuse;
    target->Clear();
    try {
        FWorker->NewDataSet(sql, params, target);
    } catch (...) {
        // A pooled data set goes back to the pool; a caller's stays with the caller.
        if (pooled)
            ReturnDataSet(target);
        throw;
    }
    return target;
}

QVariant TPrintProvider::QueryValue(const QString &sql, const TDbParams &params)
{
    return FWorker->QueryValue(sql, params);
}

void TPrintProvider::ReleaseDataSet(TDataSetPtr &dataSet)
{
    ReturnDataSet(dataSet);
    dataSet.reset();
}

int TPrintProvider::ExecuteSQL(const QString &sql, TIsolationLevel level, const TDbParams &params)
{
    // A failed statement raises: a print mark or a deletion that did not happen is never reported done.
    return FWorker->ExecuteSQL(sql, level, params);
}

void TPrintProvider::RunOnConnection(TDBJobRequest::TJob job)
{
    FWorker->Run(std::move(job));
}

IPrintQueuePtr TPrintProvider::NewQueue(const QUuid &queueType)
{
    if (queueType != IWaybillPrintQueue::Iid().Uuid)
        return nullptr;
    IPrintQueuePtr queue = std::make_shared<TWaybillPrintQueue>(SharedAs<IPrintProviderInternal>(*this));
    std::lock_guard lock(FQueuesLock);
    std::erase_if(FQueues, [](const std::weak_ptr<IPrintQueue> &q) { return q.expired(); });
    FQueues.push_back(queue);
    return queue;
}

IPrintQueuePtr TPrintProvider::GetQueues(int index)
{
    std::lock_guard lock(FQueuesLock);
    std::erase_if(FQueues, [](const std::weak_ptr<IPrintQueue> &q) { return q.expired(); });
    if (index < 0 || index >= int(FQueues.size()))
        throw std::out_of_range("print queue index out of range");
    return FQueues[index].lock();
}

int TPrintProvider::GetQueueCount()
{
    std::lock_guard lock(FQueuesLock);
    std::erase_if(FQueues, [](const std::weak_ptr<IPrintQueue> &q) { return q.expired(); });
    return int(FQueues.size());
}

IPrintProcessorPtr TPrintProvider::GetProcessors(int index) const
{
    if (index < 0 || index >= int(FProcessors.size()))
        throw std::out_of_range("print processor index out of range");
    return FProcessors[index];
}

IPrintProcessorPtr TPrintProvider::FindProcessor(const QString &ident) const
{
    for (const IPrintProcessorPtr &processor : FProcessors)
        if (processor->GetIdent().compare(ident, Qt::CaseInsensitive) == 0)
            return processor;
    return nullptr;
}

void TPrintProvider::Dispatch(const IPrintQueuePtr &queue)
{
    if (!queue)
        return;
    if (auto waybill = std::dynamic_pointer_cast<IWaybillPrintQueue>(queue)) {
        // A queue without its settings has no template: its items fail below like an unsupported one.
        const auto settings = waybill->GetSettings();
        const IWaybillTemplatePtr tpl = settings ? settings->GetWaybillTemplate() : nullptr;
        const IShopPlatformServicePtr platform = tpl ? tpl->GetPlatform() : nullptr;
        if (platform) {
            for (const IPrintProcessorPtr &processor : FProcessors) {
                if (processor->Accept(platform)) {
                    processor->Start(queue);
                    return;
                }
            }
        }
    }
    const IPrintTemplatePtr tpl = queue->GetTemplate();
    const QString text = QStringLiteral("模板 %1 暂时不支持快捷打印").arg(tpl ? tpl->GetDisplayName() : QString());
    const TPrintItems items = queue->Pop(INT_MAX);
    for (const IPrintItemPtr &item : items)
        item->SetError(-4, text);
    FCastor->ReportEvents(items);
}

std::shared_ptr<TPrintProvider> GetPrintProvider()
{
    if (!GProvider) {
        // The worker's signal lives in the worker pool, which must outlive the provider.
        TWorkers::Instance();
        GProvider = TPrintProvider::Create();
        // The fast-print log records from the first print on, whether its window is open or not.
        AttachWaybillLogs(GProvider->Castor());
        // Let go with the application object, while the Qt SQL objects its connection needs still exist;
        // the template list holds the provider, so it goes first.
        qAddPostRoutine([] {
            ReleaseWaybillPrintTemplates();
            ReleasePrintProvider();
        });
    }
    return GProvider;
}

void ReleasePrintProvider()
{
    GProvider.reset();
}
