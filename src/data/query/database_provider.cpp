#include "data/query/database_provider.h"

#include "data/client_dm.h"
#include "data/connection/db_signals.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QCoreApplication>

#include <chrono>

namespace {
std::atomic<bool> GRequestsHeld{false};
const QString ConnectedSignal = QStringLiteral("System.Database.Connected");

// Whoever waits on a request no worker will run is told instead of waiting for ever.
void FailAsStopped(const IDBRequestPtr &request)
{
    request->GetSelf()->SetError(QStringLiteral("数据库工作线程已停止"), TDbErrorKind::Other);
    request->GetSelf()->Signal();
}
}  // namespace

TDatabaseProvider::TDatabaseProvider(TSettingsSource settings) : FSettings(std::move(settings))
{
    setObjectName(QStringLiteral("TDBProvider"));
    FRequestQueue.SetAfterPushed([this] {
        {
            std::lock_guard lock(FWakeLock);
            FWoken = true;
        }
        FWake.notify_one();
    });
    // Registered once for the life of the worker: a reconnect only marks the connection changed.
    TDbSignals::Wait(ConnectedSignal, [this] { FConnectionChanged = true; }, this);
    start();
}

TDatabaseProvider::~TDatabaseProvider()
{
    TDbSignals::Clear(this);
    Terminate();
    wait();
}

void TDatabaseProvider::Terminate()
{
    FTerminated = true;
    {
        std::lock_guard lock(FWakeLock);
        FWoken = true;
    }
    FWake.notify_one();
}

void TDatabaseProvider::Enqueue(const IDBRequestPtr &request)
{
    FRequestQueue.Push(request);
    // A thread that ended between the push and here no longer looks at its queue: whoever pushed fails
    // what is left, so no caller waits for ever.
    if (FTerminated)
        FailQueued();
}

void TDatabaseProvider::FailQueued()
{
    while (IDBRequestPtr request = FRequestQueue.Pop())
        FailAsStopped(request);
}

void TDatabaseProvider::run()
{
    while (!FTerminated) {
        {
            std::unique_lock lock(FWakeLock);
            FWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return FWoken; });
            FWoken = false;
        }
        if (FTerminated)
            break;
        if (FRequestQueue.Count() == 0 || TDatabaseProviders::RequestsHeld())
            continue;
        while (!FTerminated) {
            IDBRequestPtr request = FRequestQueue.Pop();
            if (!request)
                break;
            TDBRequest &r = *request->GetSelf();
            if (!r.SQL().isEmpty())
                RunRequest(r);
            r.Signal();
        }
    }
    FailQueued();
    FConnection.reset();
}

void TDatabaseProvider::EnsureConnection()
{
    const TDbConnectionSettings settings = FSettings ? FSettings() : TDbConnectionSettings();
    // Settings that changed or went away (the main connection closed for a restore) end the old
    // connection too, not only a broken one.
    const bool sameDatabase = FConnection && TSqlApi::GetConString(settings) == TSqlApi::GetConString(FConnection->Settings());
    if (sameDatabase && !FConnectionChanged && !FConnection->IsBroken())
        return;
    FConnectionChanged = false;
    FConnection.reset();
    FProcessId = 0;
    auto connection = std::make_unique<TDbConnection>();
    connection->Open(settings);
    TAqApi q(*connection);
    q.SetMaxRuns(1);
    q.SetSql(connection->Dialect().ProcessIdSql()).Open();
    FProcessId = q.Data().Field(0).AsInteger();
    FConnection = std::move(connection);
}

void TDatabaseProvider::RunRequest(TDBRequest &request)
{
    for (int tries = 0;;) {
        request.ClearError();
        try {
            EnsureConnection();
            const TIsolationLevel level = request.IsolationLevel();
            if (level != TIsolationLevel::ilUnspecified)
                FConnection->BeginTransaction(level);
            if (request.IsJobRequest()) {
                static_cast<TDBJobRequest &>(request).Run(*FConnection);
                return;
            }
            TAqApi q(*FConnection);
            q.SetMaxRuns(1);
            q.SetSql(request.SQL()).Bind(request.Params());
            if (request.DataSet()) {
                q.Open();
                *request.DataSet() = q.Data();
                request.DataSet()->First();
                request.SetRowCount(q.RecordCount());
            } else if (request.IsValueRequest()) {
                q.Open();
                static_cast<TDBValueRequest &>(request).SetValue(q.Eof() ? QVariant() : q.Data().Field(0).Value());
                request.SetRowCount(q.RecordCount());
            } else {
                request.SetRowCount(q.ExecSql());
            }
            if (level != TIsolationLevel::ilUnspecified)
                FConnection->Commit();
            return;
        } catch (const EDatabaseError &e) {
            request.SetError(e.Message(), e.Kind());
            if (e.IsConnectionLost()) {
                // No rollback on a dead connection: the next try builds a new one.
                FConnection.reset();
                ++tries;
            } else {
                if (FConnection && FConnection->InTransaction())
                    FConnection->Rollback();
                if (!e.IsDeadlock())
                    return;
                ++tries;
            }
            if (tries >= MaxTries || FTerminated)
                return;
        } catch (const std::exception &e) {
            // A job's own refusal (a domain error, say) reaches its caller as the request's error.
            if (FConnection && FConnection->InTransaction())
                FConnection->Rollback();
            request.SetError(QString::fromUtf8(e.what()), TDbErrorKind::Other);
            return;
        }
    }
}

static void RunAndWait(TDatabaseProvider &provider, const IDBRequestPtr &request)
{
    provider.Enqueue(request);
    request->GetSelf()->Wait();
    request->GetSelf()->RaiseIfFailed();
}

TDataSetPtr TDatabaseProvider::NewDataSet(const QString &sql, const TDbParams &params, TDataSetPtr reuse)
{
    TDataSetPtr target = reuse ? reuse : std::make_shared<TDataSet>();
    target->Clear();
    RunAndWait(*this, std::make_shared<TDBRequest>(target, sql, params));
    return target;
}

QVariant TDatabaseProvider::QueryValue(const QString &sql, const TDbParams &params)
{
    auto request = std::make_shared<TDBValueRequest>(sql, params);
    RunAndWait(*this, request);
    return request->Value();
}

void TDatabaseProvider::Run(TDBJobRequest::TJob job)
{
    RunAndWait(*this, std::make_shared<TDBJobRequest>(std::move(job)));
}

int TDatabaseProvider::ExecuteSQL(const QString &sql, TIsolationLevel level, const TDbParams &params)
{
    auto request = std::make_shared<TDBRequest>(nullptr, sql, params);
    request->SetIsolationLevel(level);
    RunAndWait(*this, request);
    return request->RowCount();
}

TDatabaseProviders::TDatabaseProviders(TDatabaseProvider::TSettingsSource settings)
    : FSettings(std::move(settings))
{
    if (!FSettings)
        FSettings = [] { return TfrmClientDm::CurrentSettings(); };
}

TDatabaseProviders::~TDatabaseProviders()
{
    Stop();
}

void TDatabaseProviders::Stop()
{
    std::vector<std::unique_ptr<TDatabaseProvider>> providers;
    {
        std::lock_guard lock(FLock);
        FStopped = true;
        providers.swap(FProviders);
    }
    for (auto &p : providers)
        p->Terminate();
    providers.clear();  // each waits for its thread
}

TDatabaseProvider *TDatabaseProviders::LeastBusyProvider()
{
    if (FProviders.empty()) {
        FProviders.push_back(std::make_unique<TDatabaseProvider>(FSettings));
        return FProviders.back().get();
    }
    TDatabaseProvider *best = FProviders.front().get();
    int bestQueued = best->Queued();
    if (bestQueued > 0) {
        for (size_t i = 1; i < FProviders.size(); ++i) {
            const int queued = FProviders[i]->Queued();
            if (queued < bestQueued) {
                best = FProviders[i].get();
                bestQueued = queued;
            }
            if (queued == 0)
                break;
        }
    }
    if (bestQueued > 0 && int(FProviders.size()) < FCapacity) {
        FProviders.push_back(std::make_unique<TDatabaseProvider>(FSettings));
        return FProviders.back().get();
    }
    return best;
}

TDatabaseProvider *TDatabaseProviders::Enqueue(const IDBRequestPtr &request)
{
    std::lock_guard lock(FLock);
    if (FStopped) {
        FailAsStopped(request);
        return nullptr;
    }
    TDatabaseProvider *provider = LeastBusyProvider();
    // Queued under the pool's lock so that the next choice sees this request.
    provider->Enqueue(request);
    return provider;
}

static void PoolRunAndWait(TDatabaseProviders &pool, const IDBRequestPtr &request)
{
    pool.Enqueue(request);
    request->GetSelf()->Wait();
    request->GetSelf()->RaiseIfFailed();
}

TDataSetPtr TDatabaseProviders::NewDataSet(const QString &sql, const TDbParams &params, TDataSetPtr reuse)
{
    TDataSetPtr target = reuse ? reuse : PopDataSet();
    target->Clear();
    PoolRunAndWait(*this, std::make_shared<TDBRequest>(target, sql, params));
    return target;
}

QVariant TDatabaseProviders::QueryValue(const QString &sql, const TDbParams &params)
{
    auto request = std::make_shared<TDBValueRequest>(sql, params);
    PoolRunAndWait(*this, request);
    return request->Value();
}

int TDatabaseProviders::ExecuteSQL(const QString &sql, TIsolationLevel level, const TDbParams &params)
{
    auto request = std::make_shared<TDBRequest>(nullptr, sql, params);
    request->SetIsolationLevel(level);
    PoolRunAndWait(*this, request);
    return request->RowCount();
}

int TDatabaseProviders::GetCount()
{
    std::lock_guard lock(FLock);
    return int(FProviders.size());
}

int TDatabaseProviders::GetCapacity()
{
    std::lock_guard lock(FLock);
    return FCapacity;
}

void TDatabaseProviders::SetCapacity(int capacity)
{
    std::vector<std::unique_ptr<TDatabaseProvider>> removed;
    {
        std::lock_guard lock(FLock);
        FCapacity = qMax(1, capacity);
        while (int(FProviders.size()) > FCapacity) {
            removed.push_back(std::move(FProviders.back()));
            FProviders.pop_back();
        }
    }
    // Workers beyond the capacity stop; requests they still hold fail rather than wait for ever.
    for (auto &p : removed)
        p->Terminate();
}

std::vector<int> TDatabaseProviders::QueuedCounts()
{
    std::lock_guard lock(FLock);
    std::vector<int> out;
    for (auto &p : FProviders)
        out.push_back(p->Queued());
    return out;
}

TDatabaseProvider *TDatabaseProviders::Provider(int index)
{
    std::lock_guard lock(FLock);
    return index >= 0 && index < int(FProviders.size()) ? FProviders[index].get() : nullptr;
}

void TDatabaseProviders::SetRequestsHeld(bool held) { GRequestsHeld.store(held); }
bool TDatabaseProviders::RequestsHeld() { return GRequestsHeld.load(); }

namespace {
std::shared_ptr<TDatabaseProviders> &ProcessPool()
{
    // The providers' signals live in the worker pool: the pool is made first so that it is also the last
    // of the two to go at exit, whichever of them a program touches first.
    static std::shared_ptr<TDatabaseProviders> pool = [] {
        TWorkers::Instance();
        auto made = std::make_shared<TDatabaseProviders>();
        // Left to the static destructors, the workers would close their connections after Qt's SQL
        // connection registry is gone (it is made later, by the first connection, so it goes first).
        // The application object's end comes before any of that.
        qAddPostRoutine([] { ProcessPool()->Stop(); });
        return made;
    }();
    return pool;
}
}  // namespace

std::shared_ptr<TDatabaseProviders> GetDBProviders()
{
    return ProcessPool();
}
