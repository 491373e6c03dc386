// security_log.h — the facade through which the system reports to the marketplaces' data-security audits
// who signed in, which orders were seen, sent on or exported and which SQL ran, and the base of the
// per-marketplace workers that collect those facts in memory and upload them on a worker thread.
#pragma once

#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/session/vlm_helper.h"
#include "runtime/json.h"
#include "tasks/background_tasks.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TDataSet;

// Runs a job on the worker pool when asked, one run at a time; a wake-up during a run starts one more run
// after it, so nothing asked for waits for a later wake-up.
class TSecurityTaskRunner {
public:
    explicit TSecurityTaskRunner(std::function<void()> run) : FRun(std::move(run)) {}
    ~TSecurityTaskRunner();
    TSecurityTaskRunner(const TSecurityTaskRunner &) = delete;
    TSecurityTaskRunner &operator=(const TSecurityTaskRunner &) = delete;

    void StartIfIdle();
    // Runs again after delayMs on the runtime clock (a deferred or failed upload); one pending retry.
    void RetryAfter(qint64 delayMs);
    // True while a run is queued or in progress.
    bool Busy() const { return FState.load() != 0; }
    // Waits (pumping the GUI thread's queue) until no run is queued or in progress; false on time-out.
    bool WaitIdle(int timeoutMs = 10000) const;
    // Ends the subscriptions and pending jobs of owner (the pool's owner key).
    void Stop();

private:
    void Loop();

    std::function<void()> FRun;
    // 0 idle, 1 running, 2 running with one more run asked for.
    std::atomic<int> FState{0};
    std::atomic<qint64> FRetryJob{0};
};

// A report the gateway answered and refused (its flag false, not a lapsed session): the same facts sent
// again get the same answer, so they are dropped, never kept for another try. No reply, an HTTP error, a
// time-out or a body that is not the gateway's are passing failures.
bool IsRefusedForGood(const IVlmResponse &reply);

// What a worker's gateway call raises for a refused report.
class ESecurityReportRefused : public EShopException {
public:
    using EShopException::EShopException;
};

// A background task of the registry; its uploads run through its own runner, which keeps a wake-up that
// comes during an upload. Without a platform (its marketplace's adapter is not registered) the worker
// subscribes to nothing, records nothing and never calls the gateway.
class TBaseSecurityWorker : public TBaseBackgroundTask {
public:
    // A fact list kept for a failed upload is cut to this many entries (the oldest go first).
    static constexpr int MaxKeptEntries = 5000;
    // Kept facts go up again after this long, also when no new fact comes.
    static constexpr qint64 RetryDelayMs = 60000;

    explicit TBaseSecurityWorker(const IShopPlatformServicePtr &platform);
    ~TBaseSecurityWorker() override;

    IShopPlatformServicePtr Platform() const { return FPlatform; }

    // Sends the taken document in the marketplace's own format; what it raises keeps the facts for a
    // run after RetryDelayMs, unless it is a refusal (ESecurityReportRefused), which drops them.
    virtual void Upload(const TJson &document) { (void)document; }
    virtual void ReportSend(const QString &orderIdList, const IShopItemPtr &shop, const QString &reason,
                            const QString &fields, const QString &target);
    virtual void ReportLogin(const QString &userId, bool result, const QString &message);
    virtual void ReportSQL(const QString &sql);
    void ReportOrder(const QString &action, const IShopItemPtr &shop, int count, int offset, const QString &fields,
                     const QStringList &orderIds);
    void ReportOrder(const QString &action, const TDataSet &dataSet);
    // A marketplace reply text means something only to the Taobao reporter.
    void ReportOrder(const QString &, const QString &, const QString &) {}

    // The gateway call of the uploads: waits, and raises the reply's code and message when it failed
    // (ESecurityReportRefused when the gateway refused the report).
    IVlmResponsePtr Rest(const QString &method, const THttpPairs &params, const QString &gateway);

    // One upload run: takes the document and hands it to Upload.
    void Execute() override;
    // A copy of the facts not yet uploaded (tests).
    TJson Cached() const;
    TSecurityTaskRunner &Runner() { return FRunner; }

protected:
    using TShopGroups = std::vector<std::pair<IShopItemPtr, QStringList>>;
    // The order ids looked up in the local orders and grouped into shops of this marketplace.
    TShopGroups GroupByShop(const QStringList &orderIds);
    // (seller nick, order id) rows in seller order grouped into this marketplace's shops; sellers
    // without a shop are left out.
    TShopGroups GroupRows(const std::vector<std::pair<QString, QString>> &rows) const;

private:
    void Change(const std::function<void(TJson &)> &change);
    // "Orders.Exported": the exported orders of this marketplace as a send to the export file.
    void ReportExport(const TJson &exportsJson);

    mutable std::mutex FLock;
    TJson FCached = TJson::Object();
    IShopPlatformServicePtr FPlatform;
    std::vector<qint64> FSubscriptions;
    TSecurityTaskRunner FRunner;
};

class TSecurityLog {
public:
    // Appends the worker unless it is registered already. The registry does not own it.
    static void Register(TBaseSecurityWorker *worker);
    static void Unregister(TBaseSecurityWorker *worker);

    static void ReportLogin(const QString &userId, bool result, const QString &message);
    static void ReportSQL(const QString &sql);
    static void ReportOrder(const QString &action, const IShopItemPtr &shop, int count, int offset,
                            const QString &fields, const QStringList &orderIds);
    static void ReportOrder(const QString &action, const TDataSet &dataSet);
    static void ReportOrder(const QString &action, const QString &jsonText, const QString &fields);
    static void ReportSend(const QString &orderIdList, const IShopItemPtr &shop, const QString &reason,
                           const QString &fields, const QString &target);
    // Groups the rows by shop kind and seller and reports each group to its marketplace's workers.
    static void ReportSend(const TDataSet &dataSet, const QString &target, const QString &reason);

    // The field names without their leading "top_" (any case, repeated too), joined by ",".
    static QString DataSetFields(const TDataSet &dataSet);
};

// The member name of object as an array (or object), made so when it is missing or of another kind.
TJson &ForcedMember(TJson &object, const QString &name, bool array);
// An order id an audit takes: not empty and not the id of a split part ("_").
inline bool AuditableOrderId(const QString &id) { return !id.isEmpty() && !id.contains(u'_'); }

// Appends the merge of old into current: arrays of old come first, objects merge member by member; every
// array is cut to the newest max entries. Facts of a failed upload go back this way.
void MergeKeptFacts(TJson &current, const TJson &old, int max);
