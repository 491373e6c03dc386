// order_poller.h — which client PC of a seller may download orders: the leader row "active_client" of
// "top_attrs" (group "order_sync") with its heartbeat, taken over after 90 s of silence, and the waiting
// slot "manual_client" for a client that wants to download while another leads. The task's own run
// downloads nothing; the download console brackets each download with these operations.
#pragma once

#include "data/connection/sql_dialect.h"
#include "runtime/date_time.h"
#include "tasks/background_tasks.h"

#include <QStringList>

#include <functional>
#include <optional>

class IProgressView;
class TDbConnection;

class TOrderPoller : public TBaseBackgroundTask {
public:
    static constexpr qint64 SilenceSeconds = 90;
    static constexpr quint32 UpdateIntervalMs = 60000;
    // The heartbeat written while leading, whatever the download is waiting for: a third of the
    // silence after which another PC takes over.
    static constexpr qint64 HeartbeatIntervalMs = 30000;
    static constexpr quint32 ProgressIntervalMs = 200;
    static constexpr int ErrorCode = -13;

    // arguments: the command line ("DisablePoll" starts the task disabled); empty: the program's.
    explicit TOrderPoller(const QStringList &arguments = QStringList(), TWorkers &pool = Workers());
    ~TOrderPoller() override;

    // The poller of the process (the last one constructed and not yet freed); nullptr when none.
    static TOrderPoller *Current();

    // One leader check: true when this client now holds the leader row (provider nullptr: the
    // database workers).
    bool TryStartPoller(IDBProvider *provider);
    // Gets the lead for a download, waiting in the slot when another client leads; raises
    // EShopException -13 when it cannot.
    bool StartPoller(IDBProvider *provider, IProgressView *progress, quint32 timeoutMs);
    // The heartbeat, at most once per minute; nothing without a provider or a leader row.
    void UpdatePoller(IDBProvider *provider);
    // Releases the leader row and this client's waiting slot and queues the end-of-download step.
    void StopPoller(IDBProvider *provider);
    // True while the first leader row is still this client's (the download asks before each shop and each
    // page). Once it is another's, the download stops: the log line names the client that leads now.
    bool HoldsLead(IDBProvider *provider);
    // The same, inside the caller's transaction on that connection, just before a page of orders is
    // committed: the row stays this client's until that commit.
    bool ConfirmLead(TDbConnection &connection);
    // New orders stored by the download in progress, for the completion text.
    void AddInserted(int count);
    int TotalInserted() const { return FTotalInserted.load(); }

    void Enable();
    void Disable();
    bool Enabled() const { return FEnableCount.load() >= 0; }
    // Returns once no run is in progress.
    void WaitDone();
    void SetProgress(const QString &text, int progress, bool force);
    QString DescribeActiveClient() const;
    // "用户 … 正在 …(公网IP:…)的主机上同步(进程ID …)" for any coordination id.
    static QString DescribeClient(const QString &clientId);
    // The two addresses of an id: the text after the first "@" up to the first "." after it.
    static QString HostPart(const QString &clientId);

    QString LocalClientId();
    QString ActiveClientId() const;
    int ActiveSyncRecordId() const { return FActiveSyncRecordId.load(); }
    TDateTime NextTime() const;
    QString LastHint() const;
    int LastProgress() const { return FLastProgress.load(); }

    // The coordination id "user@wan#local.pid" with the dots of the addresses as "_".
    static QString MakeClientId(const QString &userName, const QString &wanIp, const QString &localIp, qint64 pid);

    // Where the status text and gauge go (the main window); called on the user-interface thread.
    using TStatusSink = std::function<void(const QString &hint, int progress)>;
    static void SetStatusSink(TStatusSink sink);

    // Replacements for tests and tools: this client's id, the server's clock in seconds since 1970 (unset:
    // the database's own clock decides), the dialect of the statements (unset: the data module's), and
    // whether a process of this PC still runs.
    void SetLocalClientId(const QString &id);
    void SetServerClock(std::function<qint64()> secondsSince1970);
    void SetDialect(TDbDialect dialect) { FDialect = dialect; }
    void SetProcessAlive(std::function<bool(qint64 pid)> alive) { FProcessAlive = std::move(alive); }
    // The period of the heartbeat written while leading; 0: none but UpdatePoller's.
    void SetHeartbeatIntervalMs(qint64 ms) { FHeartbeatIntervalMs = ms; }

protected:
    void Execute() override {}
    bool GetTerminated() const override;

private:
    struct TLeaderRow {
        int Id = 0;
        QString Holder;
    };
    const TSqlDialect &Dialect() const;
    // The statements' "now": a bound value from the test clock, else the database's clock.
    QString NowSql(TDbParams &params) const;
    std::optional<TLeaderRow> ReadLeaderRow(IDBProvider &provider);
    bool ClaimByInsert(IDBProvider &provider, QString &holder);
    bool ClaimByUpdate(IDBProvider &provider, qint64 now, qint64 heartbeat, const QString &holder, QString &readBack);
    void LogClaim(bool success, const QString &readBack);
    void LeadLost(const QString &holder);
    bool HolderMayBeReplaced(const QString &holder);
    void RegisterWaitingSlot(IDBProvider &provider);
    void LeaveWaitingSlot(IDBProvider &provider);
    bool WriteHeartbeat(IDBProvider &provider);
    void StartHeartbeat();
    void StopHeartbeat();
    void AfterOrderPoll();
    void ReleaseOnExit();

    std::atomic<int> FActiveSyncRecordId{0};
    std::atomic<quint32> FLastPollerUpdateTick{0};
    std::atomic<quint32> FLastProgressUpdateTick{0};
    mutable std::mutex FTextLock;  // the texts below
    QString FLastHint;
    QString FLocalClientId;
    QString FActiveClientId;
    TDateTime FNextTime;
    std::atomic<int> FLastProgress{0};
    std::atomic<int> FTotalInserted{0};
    std::atomic<int> FEnableCount{0};
    std::atomic<qint64> FHeartbeatJob{0};
    qint64 FHeartbeatIntervalMs = HeartbeatIntervalMs;
    std::atomic<bool> FLeadLost{false};
    std::function<qint64()> FServerClock;
    std::optional<TDbDialect> FDialect;
    std::function<bool(qint64)> FProcessAlive;
    // Queued calls to the user-interface thread run only while the poller lives.
    std::shared_ptr<bool> FLife = std::make_shared<bool>(true);
};
