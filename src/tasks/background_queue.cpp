#include "tasks/background_queue.h"

#include "data/client_dm.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/global_api.h"

namespace {

const QString QueueTag = QStringLiteral("后台队列");

} // namespace

// The list

TBackgroundQueue::TBackgroundQueue(int typeId, TWorkers &pool) : TBaseBackgroundTask(pool), FTypeId(typeId) {}

TBackgroundQueue::~TBackgroundQueue()
{
    // Runs still going may push or pop: they end before the list goes.
    RemoveJobs();
    std::lock_guard lock(FListLock);
    FItems.clear();
}

int TBackgroundQueue::Count() const
{
    std::lock_guard lock(FListLock);
    return int(FItems.size());
}

void TBackgroundQueue::SetOnChange(TChangeEvent event)
{
    std::lock_guard lock(FEventLock);
    FOnChange = std::move(event);
}

void TBackgroundQueue::Push(const TQueueItem &item)
{
    {
        std::lock_guard lock(FListLock);
        FItems.push_back(item);
        CountChange();
        FPushed.fetch_add(1);
        UpdateProgress(Total() + 1, Processed());
    }
    DoChange();
}

TQueueItem TBackgroundQueue::Pop()
{
    TQueueItem item;
    {
        std::lock_guard lock(FListLock);
        if (!FItems.empty()) {
            item = std::move(FItems.front());
            FItems.pop_front();
            CountChange();
        }
    }
    DoChange();
    return item;
}

void TBackgroundQueue::ForEach(const TQueueEnumCallback &callback) const
{
    std::lock_guard lock(FListLock);
    bool goOn = true;
    for (const TQueueItem &item : FItems) {
        callback(item, goOn);
        if (!goOn)
            break;
    }
}

void TBackgroundQueue::Clear()
{
    bool changed = false;
    {
        std::lock_guard lock(FListLock);
        changed = !FItems.empty();
        FItems.clear();
    }
    if (!changed)
        return;
    CountChange();
    DoChange();
}

void TBackgroundQueue::BeginUpdate()
{
    FUpdateRef.fetch_add(1);
}

void TBackgroundQueue::EndUpdate()
{
    // An EndUpdate without its BeginUpdate must not open the bracket for good by going below zero.
    if (DecrementAboveZero(FUpdateRef) == 0 && FChanges.load() > 0)
        DoChange();
}

void TBackgroundQueue::DoChange()
{
    if (Updating())
        return;
    FChanges.store(0);
    TChangeEvent event;
    {
        std::lock_guard lock(FEventLock);
        event = FOnChange;
    }
    if (event)
        event(*this);
}

std::vector<TQueueItem> TBackgroundQueue::PeekHead(int count) const
{
    std::lock_guard lock(FListLock);
    const size_t n = std::min(FItems.size(), size_t(std::max(count, 0)));
    return std::vector<TQueueItem>(FItems.begin(), FItems.begin() + qsizetype(n));
}

void TBackgroundQueue::DropHead(int count)
{
    {
        std::lock_guard lock(FListLock);
        const size_t n = std::min(FItems.size(), size_t(std::max(count, 0)));
        FItems.erase(FItems.begin(), FItems.begin() + qsizetype(n));
    }
}

// The database queue

TDatabaseQueue::TDatabaseQueue(int typeId, TWorkers &pool) : TBackgroundQueue(typeId, pool) {}

TDatabaseQueue::~TDatabaseQueue()
{
    RemoveJobs();
}

void TDatabaseQueue::SetConnectionSettings(const TDbConnectionSettings &settings)
{
    FSettings = settings;
}

TDbConnection &TDatabaseQueue::Conn()
{
    if (!FConnection) {
        FConnection = std::make_unique<TDbConnection>();
        FConnection->Open(FSettings ? *FSettings : TfrmClientDm::CurrentSettings());
    }
    return *FConnection;
}

void TDatabaseQueue::AfterExecute()
{
    // The connection belongs to this run's worker thread, and the data module may move to another
    // database before the next run.
    FConnection.reset();
    // A push that came as the run was ending found it still running: a run shortly after takes it.
    if (Count() > 0 && !Updating() && !Pool().IsShuttingDown())
        Pool().Delay([this](TJob &job) { DoJob(job); }, RerunDelayMs, this);
}

QString TDatabaseQueue::UserId() const
{
    return FFixedUid.isNull() ? TGlobalApi::TopUid() : FFixedUid;
}

int TDatabaseQueue::PopBy() const
{
    if (FFixedPopBy)
        return *FFixedPopBy;
    return TfrmClientDm::Exists() ? TfrmClientDm::Instance().SpId() : 0;
}

void TDatabaseQueue::DoChange()
{
    TBackgroundQueue::DoChange();
    if (Updating())
        return;
    const qint64 pushed = Pushed();
    if (FLastPushed.exchange(pushed) != pushed)
        StartIfIdle();
}

TQueueItem TDatabaseQueue::Pop()
{
    std::lock_guard lock(FTakenLock);
    if (FTaken.empty())
        return TQueueItem();
    TQueueItem item = std::move(FTaken.front());
    FTaken.pop_front();
    return item;
}

int TDatabaseQueue::TakenCount() const
{
    std::lock_guard lock(FTakenLock);
    return int(FTaken.size());
}

std::vector<int> TDatabaseQueue::LastRunBatches() const
{
    std::lock_guard lock(FTakenLock);
    return FLastRunBatches;
}

void TDatabaseQueue::Execute()
{
    {
        std::lock_guard lock(FTakenLock);
        FLastRunBatches.clear();
    }
    PrepareQueueTables();
    try {
        WriteBatches();
    } catch (const std::exception &e) {
        // The items not written stay listed for the next run; the connection goes with this run's thread.
        TLog::Error(QueueTag, QStringLiteral("队列 %1 写入失败：%2").arg(TypeId()).arg(ExceptionMessage(e)));
        FConnection.reset();
        throw;
    }
}

void TDatabaseQueue::PrepareQueueTables()
{
    // A database without server processes (one PC) keeps no sessions, and its rows are not purged.
    if (FSessionFailed || PopBy() == 0)
        return;
    try {
        TQueueApi queue(Conn());
        queue.RegisterSession(UserId());
        queue.Purge(TDateTime::Now());
    } catch (const std::exception &e) {
        TLog::Error(QueueTag, QStringLiteral("初始化队列信息失败：%1").arg(ExceptionMessage(e)));
        FSessionFailed = true;
        if (!FFixedPopBy && TfrmClientDm::Exists())
            TfrmClientDm::Instance().SetSpId(0);
    }
}

void TDatabaseQueue::WriteBatches()
{
    while (!Terminated()) {
        const std::vector<TQueueItem> batch = PeekHead(BatchSize);
        if (batch.empty())
            return;
        // An item no row can hold would fail its batch on every run and hold up every item behind it.
        std::vector<TQueueItem> fitting;
        fitting.reserve(batch.size());
        for (const TQueueItem &item : batch) {
            if (TQueueApi::Fits(item))
                fitting.push_back(item);
            else
                TLog::Error(QueueTag, QStringLiteral("队列项 %1 过长（键 %2 字符，参数 %3 字符），已丢弃")
                                          .arg(item.Key.left(TQueueApi::MaxKeyLength))
                                          .arg(item.Key.size())
                                          .arg(item.Params.size()));
        }
        // A failing write ends the run with the items still listed: the next run sends them again.
        const std::vector<qint64> ids = TQueueApi(Conn()).Take(TypeId(), fitting, UserId(), PopBy());
        qint64 taken = 0;
        {
            std::lock_guard lock(FTakenLock);
            FLastRunBatches.push_back(int(fitting.size()));
            for (size_t i = 0; i < fitting.size(); ++i) {
                if (ids[i] == 0)
                    continue;
                ++taken;
                TQueueItem taken = fitting[i];
                taken.Id = ids[i];
                taken.PopTime = TDateTime::Now();
                FTaken.push_back(std::move(taken));
            }
        }
        DropHead(int(batch.size()));
        // What another client wrote already, or no row could hold, is no work of this client's any more.
        UpdateProgress(std::max<qint64>(Total() - (qint64(batch.size()) - taken), 0), Processed());
    }
}
