// background_queue.h — background tasks that own a first-in first-out list of work items: pushes from any
// thread, nestable update brackets that hold the change event back, and the database queue, whose run
// writes the pushed items into "top_queue" (each key once per queue type across all clients of the seller)
// and keeps the items this client took there for its own processing.
#pragma once

#include "data/queue/queue_api.h"
#include "tasks/background_tasks.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class TBackgroundQueue : public TBaseBackgroundTask {
public:
    using TChangeEvent = std::function<void(TBackgroundQueue &queue)>;
    // Called for the items head first; clearing goOn stops the walk.
    using TQueueEnumCallback = std::function<void(const TQueueItem &item, bool &goOn)>;

    explicit TBackgroundQueue(int typeId, TWorkers &pool = Workers());
    ~TBackgroundQueue() override;

    int TypeId() const { return FTypeId; }
    void SetTypeId(int typeId) { FTypeId = typeId; }
    int Count() const;
    void SetOnChange(TChangeEvent event);

    // Stores a copy at the tail and reports the change.
    virtual void Push(const TQueueItem &item);
    // Takes the head; the empty item when there is none.
    virtual TQueueItem Pop();
    void ForEach(const TQueueEnumCallback &callback) const;
    void Clear();
    // While a bracket is open the change event waits; the last EndUpdate sends it when anything changed.
    virtual void BeginUpdate();
    virtual void EndUpdate();
    bool Updating() const { return FUpdateRef.load() > 0; }
    qint64 Pushed() const { return FPushed.load(); }

protected:
    virtual void DoChange();
    // Takes up to count items off the head (fewer when the list is shorter).
    std::vector<TQueueItem> PeekHead(int count) const;
    // Removes the first count items of the head (those PeekHead answered).
    void DropHead(int count);

private:
    void CountChange() { FChanges.fetch_add(1); }

    int FTypeId = 0;
    mutable std::mutex FListLock;
    std::deque<TQueueItem> FItems;
    std::atomic<int> FUpdateRef{0};
    std::atomic<int> FChanges{0};
    std::atomic<qint64> FPushed{0};
    std::mutex FEventLock;
    TChangeEvent FOnChange;
};

class TDatabaseQueue : public TBackgroundQueue {
public:
    static constexpr int BatchSize = 100;
    static constexpr int RerunDelayMs = 200;

    explicit TDatabaseQueue(int typeId, TWorkers &pool = Workers());
    ~TDatabaseQueue() override;

    // The items this client took in "top_queue" (with their row id), head first; the empty item when none.
    TQueueItem Pop() override;
    int TakenCount() const;
    // How many items each write of the last run held (tests and diagnosis).
    std::vector<int> LastRunBatches() const;

    // Replacements for tests and tools: the database (unset: the data module's), the signed-in user (unset:
    // the session's), the id this client's rows are taken by (unset: the main connection's server process
    // id) and the clock of the purge (unset: the runtime clock).
    void SetConnectionSettings(const TDbConnectionSettings &settings);
    void SetUserId(const QString &uid) { FFixedUid = uid; }
    void SetPopBy(int popBy) { FFixedPopBy = popBy; }

protected:
    void Execute() override;
    void AfterExecute() override;
    void DoChange() override;
    // The run's own connection (opened on first use, closed at the end of the run).
    TDbConnection &Conn();
    QString UserId() const;
    // The server process id this client's rows carry; 0 on a database without server processes.
    int PopBy() const;

private:
    void PrepareQueueTables();
    void WriteBatches();

    std::atomic<qint64> FLastPushed{0};
    std::unique_ptr<TDbConnection> FConnection;  // opened and closed by each run
    std::optional<TDbConnectionSettings> FSettings;
    QString FFixedUid;
    std::optional<int> FFixedPopBy;
    bool FSessionFailed = false;
    mutable std::mutex FTakenLock;
    std::deque<TQueueItem> FTaken;
    std::vector<int> FLastRunBatches;  // guarded by FTakenLock
};
