// database_provider.h — the database workers: at most two threads, each with its own connection and request
// queue, that run statements for background code; a request goes to the least busy worker and its caller
// waits until it has run.
#pragma once

#include "data/query/db_request.h"
#include "data/query/simple_queue.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IDBProvider {
public:
    virtual ~IDBProvider() = default;
    // Runs a query; the result lands in reuse (cleared first) or in a new data set.
    virtual TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params = {}, TDataSetPtr reuse = nullptr) = 0;
    // The first column of the first row (a null QVariant when there is no row).
    virtual QVariant QueryValue(const QString &sql, const TDbParams &params = {}) = 0;
    virtual void ReleaseDataSet(TDataSetPtr &dataSet) = 0;
    // Runs a statement, in a transaction of that level unless ilUnspecified; returns the rows affected.
    virtual int ExecuteSQL(const QString &sql, TIsolationLevel level = TIsolationLevel::ilUnspecified,
                           const TDbParams &params = {}) = 0;
};

class IDBProviders : public IDBProvider {
public:
    virtual int GetCount() = 0;
    virtual int GetCapacity() = 0;
    virtual void SetCapacity(int capacity) = 0;
    virtual TDataSetPtr PopDataSet() = 0;
    virtual void ResetDataSet(const TDataSetPtr &dataSet) = 0;
};
using IDBProvidersPtr = std::shared_ptr<IDBProviders>;

class TDatabaseProviders;

// One worker thread.
class TDatabaseProvider : public QThread, public IDBProvider {
public:
    using TSettingsSource = std::function<TDbConnectionSettings()>;
    explicit TDatabaseProvider(TSettingsSource settings);
    ~TDatabaseProvider() override;

    TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params = {}, TDataSetPtr reuse = nullptr) override;
    QVariant QueryValue(const QString &sql, const TDbParams &params = {}) override;
    void ReleaseDataSet(TDataSetPtr &dataSet) override { dataSet.reset(); }
    int ExecuteSQL(const QString &sql, TIsolationLevel level = TIsolationLevel::ilUnspecified,
                   const TDbParams &params = {}) override;

    // Runs job on the worker's thread and connection and waits for it; its error is raised here.
    void Run(TDBJobRequest::TJob job);

    // Queues a request without waiting (the caller waits on the request).
    void Enqueue(const IDBRequestPtr &request);
    int Queued() const { return FRequestQueue.Count(); }
    // Asks the thread to end; requests still queued then fail instead of waiting for ever.
    void Terminate();
    // The server process id of the worker's connection (0 when none), for tests and diagnosis.
    int ProcessId() const { return FProcessId.load(); }

    static constexpr int MaxTries = 3;

protected:
    void run() override;

private:
    void RunRequest(TDBRequest &request);
    void EnsureConnection();
    void FailQueued();

    TSettingsSource FSettings;
    std::unique_ptr<TDbConnection> FConnection;  // created and used on the worker's thread only
    TSimpleQueue<IDBRequestPtr> FRequestQueue;
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FWoken = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FConnectionChanged{false};
    std::atomic<int> FProcessId{0};
};

// The pool of workers.
class TDatabaseProviders : public IDBProviders {
public:
    // settings: where the workers take their connection settings from (the main connection's).
    explicit TDatabaseProviders(TDatabaseProvider::TSettingsSource settings = {});
    ~TDatabaseProviders() override;

    TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params = {}, TDataSetPtr reuse = nullptr) override;
    QVariant QueryValue(const QString &sql, const TDbParams &params = {}) override;
    void ReleaseDataSet(TDataSetPtr &dataSet) override { dataSet.reset(); }
    int ExecuteSQL(const QString &sql, TIsolationLevel level = TIsolationLevel::ilUnspecified,
                   const TDbParams &params = {}) override;
    int GetCount() override;
    int GetCapacity() override;
    void SetCapacity(int capacity) override;
    TDataSetPtr PopDataSet() override { return std::make_shared<TDataSet>(); }
    void ResetDataSet(const TDataSetPtr &dataSet) override { if (dataSet) dataSet->Clear(); }

    // Queues a request on the least busy worker and returns that worker (the caller waits on the request).
    // A stopped pool fails the request at once and returns nullptr.
    TDatabaseProvider *Enqueue(const IDBRequestPtr &request);
    // Ends every worker's thread, each closing its connection on its own thread, and waits for them;
    // requests made afterwards fail at once. The workers returned by Provider() and Enqueue() end with it.
    void Stop();
    // The queue lengths of the workers in list order.
    std::vector<int> QueuedCounts();
    TDatabaseProvider *Provider(int index);

    // While the main window's start-up backup runs, workers take no request; queued ones wait.
    static void SetRequestsHeld(bool held);
    static bool RequestsHeld();

private:
    TDatabaseProvider *LeastBusyProvider();

    TDatabaseProvider::TSettingsSource FSettings;
    std::mutex FLock;
    std::vector<std::unique_ptr<TDatabaseProvider>> FProviders;
    int FCapacity = 2;
    bool FStopped = false;
};

// The process-wide pool, created on first use; its workers follow the data module's main connection.
// It stops when the application object goes, while the Qt SQL objects its connections need still exist.
std::shared_ptr<TDatabaseProviders> GetDBProviders();
