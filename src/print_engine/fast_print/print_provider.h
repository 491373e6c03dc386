// print_provider.h — the fast-print engine's one service object: its print processors (one per family of
// local print programs, registered at start-up), the print queues it made, the dispatch of a queue to the
// first processor that takes its template's marketplace, counters of the engine's work, the broadcast of
// print-item events to listeners, and a database service of its own — one worker thread with its own
// connection to the main database and a pool of reusable data sets — so printing never shares the
// connection of the user-interface thread.
#pragma once

#include "data/query/database_provider.h"
#include "print_engine/fast_print/print_processor.h"
#include "print_engine/fast_print/print_queue.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IPrintProvider;
using IPrintProviderPtr = std::shared_ptr<IPrintProvider>;

// (castor, item): a listener of the print events. Called on the reporting thread (often a processor's).
using TPrintItemEvent = std::function<void(IInterface &sender, const IPrintItemPtr &item)>;

class IPrintEventCastor : public virtual IInterface {
public:
    // Returns the listener's id for RemoveListener.
    virtual int AddListener(TPrintItemEvent listener) = 0;
    virtual void RemoveListener(int id) = 0;
    virtual void ReportEvent(const IPrintItemPtr &item) = 0;
    virtual void ReportEvents(const TPrintItems &items) = 0;
    virtual IPrintProviderPtr GetProvider() const = 0;
};
using IPrintEventCastorPtr = std::shared_ptr<IPrintEventCastor>;

class IPrintProvider : public virtual IInterface, public IDBProvider {
public:
    VELMORA_INTERFACE_ID(IPrintProvider, "{8F2D6B41-C93E-4A17-B5D0-3E7A9C1F4B26}")

    // Only the waybill queue's id is known; any other gives nullptr.
    virtual IPrintQueuePtr NewQueue(const QUuid &queueType) = 0;
    virtual IPrintQueuePtr GetQueues(int index) = 0;
    virtual int GetQueueCount() = 0;
    virtual IPrintProcessorPtr GetProcessors(int index) const = 0;
    virtual int GetProcessorCount() const = 0;
    // Ignoring case; nullptr when none.
    virtual IPrintProcessorPtr FindProcessor(const QString &ident) const = 0;
    virtual void Dispatch(const IPrintQueuePtr &queue) = 0;
    virtual IPrintEventCastorPtr Castor() const = 0;
    virtual int GetPrinted() const = 0;
    virtual int GetPushed() const = 0;
    virtual int GetProcessed() const = 0;
    // Runs job on the engine's database worker and connection (several statements in one transaction).
    virtual void RunOnConnection(TDBJobRequest::TJob job) = 0;
};

// The engine's own view: the counters it adds to (n may be negative; each returns the new value).
class IPrintProviderInternal : public virtual IPrintProvider {
public:
    virtual int AddPushed(int n) = 0;
    virtual int AddProcessing(int n) = 0;
    virtual int AddPrinted(int n) = 0;
    virtual int AddErrors(int n) = 0;
};

class TPrintEventCastor : public virtual IPrintEventCastor {
public:
    explicit TPrintEventCastor(const std::shared_ptr<IPrintProvider> &provider) : FProvider(provider) {}
    int AddListener(TPrintItemEvent listener) override;
    void RemoveListener(int id) override;
    void ReportEvent(const IPrintItemPtr &item) override;
    void ReportEvents(const TPrintItems &items) override;
    IPrintProviderPtr GetProvider() const override { return FProvider.lock(); }

private:
    struct TListener {
        int Id;
        TPrintItemEvent Handler;
    };
    std::vector<TListener> Listeners() const;
    void FireEvent(const std::vector<TListener> &listeners, const IPrintItemPtr &item);

    mutable std::mutex FLock;
    std::vector<TListener> FEvents;
    int FNextId = 1;
    std::weak_ptr<IPrintProvider> FProvider;
};

class TPrintProvider : public IPrintProviderInternal {
public:
    // The processors of the engine, made for each provider in registration order (start-up registers
    // Pinduoduo, Cainiao and JD in that order, where their adapters exist).
    using TProcessorFactory = std::function<IPrintProcessorPtr(const std::shared_ptr<IPrintProviderInternal> &provider)>;
    static void RegisterProcessor(TProcessorFactory factory);
    static void ClearProcessors();

    static constexpr int PoolCapacity = 10;

    // settings: where the worker's connection takes its settings (the main connection's by default).
    static std::shared_ptr<TPrintProvider> Create(TDatabaseProvider::TSettingsSource settings = {});
    ~TPrintProvider() override;

    // IDBProvider, all on the engine's worker; a failed statement raises with the database's message.
    TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params = {}, TDataSetPtr reuse = nullptr) override;
    QVariant QueryValue(const QString &sql, const TDbParams &params = {}) override;
    // Back to the pool (a full pool lets it go); the caller's reference is cleared.
    void ReleaseDataSet(TDataSetPtr &dataSet) override;
    int ExecuteSQL(const QString &sql, TIsolationLevel level = TIsolationLevel::ilUnspecified,
                   const TDbParams &params = {}) override;
    void RunOnConnection(TDBJobRequest::TJob job) override;

    IPrintQueuePtr NewQueue(const QUuid &queueType) override;
    IPrintQueuePtr GetQueues(int index) override;
    int GetQueueCount() override;
    IPrintProcessorPtr GetProcessors(int index) const override;
    int GetProcessorCount() const override { return int(FProcessors.size()); }
    IPrintProcessorPtr FindProcessor(const QString &ident) const override;
    void Dispatch(const IPrintQueuePtr &queue) override;
    IPrintEventCastorPtr Castor() const override { return FCastor; }
    int GetPrinted() const override { return FPrinted.load(); }
    int GetPushed() const override { return FPushed.load(); }
    int GetProcessed() const override { return FPrinted.load() + FProcessing.load() + FErrors.load(); }
    int AddPushed(int n) override { return FPushed.fetch_add(n) + n; }
    int AddProcessing(int n) override { return FProcessing.fetch_add(n) + n; }
    int AddPrinted(int n) override { return FPrinted.fetch_add(n) + n; }
    int AddErrors(int n) override { return FErrors.fetch_add(n) + n; }

    // Idle data sets in the pool (tests and diagnosis).
    int PooledCount() const;
    // The worker's thread: nothing of its connection is touched from another.
    TDatabaseProvider &Worker() { return *FWorker; }

private:
    TPrintProvider() = default;
    TDataSetPtr TakeDataSet();
    void ReturnDataSet(const TDataSetPtr &dataSet);

    // Every data set that leaves the pool goes out under a reference of its own (a lease), so that a
    // release through a copy of an earlier lease can be told from the release by its present user.
    struct TLentDataSet {
        TDataSet *DataSet;
        std::weak_ptr<TDataSetPtr> Lease;
    };
    void ForgetDroppedLeases();

    mutable std::mutex FPoolLock;
    std::vector<TDataSetPtr> FDataSetPool;
    std::vector<TLentDataSet> FLent;
    IPrintEventCastorPtr FCastor;
    std::unique_ptr<TDatabaseProvider> FWorker;
    mutable std::mutex FQueuesLock;
    // Queues live as long as somebody holds them (the caller, a processor working on them); the list
    // keeps none alive.
    std::vector<std::weak_ptr<IPrintQueue>> FQueues;
    std::vector<IPrintProcessorPtr> FProcessors;
    std::atomic<int> FPrinted{0}, FPushed{0}, FProcessing{0}, FErrors{0};
};

// The provider of the process, made on first use (on the user-interface thread) and let go at the end.
std::shared_ptr<TPrintProvider> GetPrintProvider();
// Ends the shared provider (program end, tests).
void ReleasePrintProvider();
