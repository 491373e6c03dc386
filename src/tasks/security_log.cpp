/*
 * Collects audit facts (logins, SQL texts, orders handled, orders sent out) per marketplace
 * platform and uploads them in the background. The static facade copies the list of registered
 * workers and passes a report on to them; each worker files the fact in a JSON object under a lock
 * and wakes its runner. The runner's job swaps that object for an empty one and uploads it with no
 * lock held. A batch refused for good is dropped; after another failure it is merged back in front
 * of newer facts and tried again after a delay.
 */
#include "tasks/security_log.h"

#include "data/client_dm.h"
#include "data/query/data_set.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_exports.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace {

std::mutex RegistryLock;
// Takes no lock itself: callers hold RegistryLock. The function-local static is built on first
// use, so registering does not depend on the order in which globals are initialised.
std::vector<TBaseSecurityWorker *> &SecurityLogRegistry()
{
    static std::vector<TBaseSecurityWorker *> workers;
    return workers;
}

// Returns a copy so that RegistryLock is not held while the workers report, which can include a
// database query.
std::vector<TBaseSecurityWorker *> AllWorkers()
{
    std::lock_guard lock(RegistryLock);
    return SecurityLogRegistry();
}

// New entries are appended, so the oldest stand in front and are removed first.
void CutToNewest(TJson &array, int max)
{
    while (array.Count() > max)
        array.RemoveAt(0);
}

// Column names compare without case, as the database's do.
int Column(const TDataSet &dataSet, const char *name)
{
    const QStringList &names = dataSet.FieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// Returns a reference into the object. A member that is missing or of the other kind is replaced
// by an empty container, so an old value of the wrong type is lost; with a matching member nothing
// changes. Nested calls build a path such as "order", then the action, then the shop account.
TJson &ForcedMember(TJson &object, const QString &name, bool array)
{
    TJson *found = object.Find(name);
    if (!found || (array ? !found->IsArray() : !found->IsObject()))
        found = &object.Set(name, array ? TJson::Array() : TJson::Object());
    return *found;
}

// Decides whether Execute drops a batch or keeps it. Only a failed reply with HTTP 200 whose body
// is an object with "flag" counts as a refusal: HTTP 500, or 200 with another body, means try
// again, and so does code 3, since a new session may let the same facts through.
bool IsRefusedForGood(const IVlmResponse &reply)
{
    if (reply.GetSuccess() || reply.GetHttpStatus() != 200)
        return false;
    const TJson response = reply.GetResponse();
    if (!response.IsObject() || !response.Contains(QStringLiteral("flag")))
        return false;
    constexpr int SessionExpired = 3;
    return reply.GetCode() != SessionExpired;
}

// ---- the runner ----

TSecurityTaskRunner::~TSecurityTaskRunner()
{
    Stop();
}

// FState is 0 when idle, 1 while a job is posted or running, and 2 when another run was asked for
// meanwhile. Only the change from 0 to 1 posts a job, so one runner does not have two loops at
// once.
void TSecurityTaskRunner::StartIfIdle()
{
    int expected = 0;
    if (FState.compare_exchange_strong(expected, 1)) {
        Workers().Post([this](TJob &) { Loop(); }, this);
        return;
    }
    if (expected == 1)
        FState.compare_exchange_strong(expected, 2);
}

// Requests made during a run collapse into one: three calls of StartIfIdle while FRun works leave
// the state at 2 and cause a single further run. FRun must not throw, because the state would then
// stay above 0 and later requests would post no job.
void TSecurityTaskRunner::Loop()
{
    for (;;) {
        FRun();
        int state = 1;
        if (FState.compare_exchange_strong(state, 0))
            return;
        FState.store(1);  // one more run was asked for during this one
    }
}

// At most one retry is pending; further calls return without moving its time.
void TSecurityTaskRunner::RetryAfter(qint64 delayMs)
{
    if (FRetryJob.load() != 0)
        return;
    const qint64 job = Workers().Delay(
        [this](TJob &) {
            // Cleared before the run starts, so that a run which fails again can schedule the next
            // retry.
            FRetryJob.store(0);
            StartIfIdle();
        },
        delayMs, this);
    FRetryJob.store(job);
}

// Keeps serving the main-thread queue and Qt's events while it waits, so a run that needs this
// thread can go on. Returns false once more than timeoutMs has passed with the runner still busy.
bool TSecurityTaskRunner::WaitIdle(int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (Busy()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        TMainThread::ProcessPending();
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

void TSecurityTaskRunner::Stop()
{
    Workers().Clear(this, true);
    FRetryJob.store(0);
}

// ---- the base worker ----

TBaseSecurityWorker::TBaseSecurityWorker(const IShopPlatformServicePtr &platform)
    : FPlatform(platform), FRunner([this] { Execute(); })
{
    // Without a platform the worker stays inert: it neither subscribes nor registers, and Change
    // ignores its facts.
    if (!FPlatform)
        return;
    TWorkers &pool = Workers();
    FSubscriptions.push_back(pool.Wait(QStringLiteral("System.Login.Ok"), [this](TJob &) {
        const IVlmHelper *helper = IVlmHelper::Current();
        ReportLogin(helper ? helper->GetUserName() : QString(), true, QStringLiteral("success"));
    }, this));
    FSubscriptions.push_back(pool.Wait(QStringLiteral("System.Login.Error"), [this](TJob &job) {
        const TJson &data = job.Params();
        if (data.IsObject())
            ReportLogin(data.ValueByName(QStringLiteral("userName")), false, data.ValueByName(QStringLiteral("errorMsg")));
    }, this));
    FSubscriptions.push_back(pool.Wait(QStringLiteral("Logger.SQL"), [this](TJob &job) {
        if (job.Params().IsObject())
            ReportSQL(job.Params().ValueByName(QStringLiteral("sql")));
    }, this));
    FSubscriptions.push_back(pool.Wait(QStringLiteral("Orders.Exported"), [this](TJob &job) {
        if (job.Params().IsObject())
            ReportExport(job.Params());
    }, this));
    TSecurityLog::Register(this);
}

TBaseSecurityWorker::~TBaseSecurityWorker()
{
    // The sources of new facts are cut off first, the facade and then the subscriptions; the
    // runner they would wake is stopped last.
    TSecurityLog::Unregister(this);
    for (const qint64 handle : FSubscriptions)
        Workers().ClearJob(handle, true);
    FRunner.Stop();
}

// The way facts enter FCached: the edit runs with FLock held, so it should do no more than change
// the JSON. The lock ends with the try block, before the runner is woken, because Execute takes it
// too.
void TBaseSecurityWorker::Change(const std::function<void(TJson &)> &change)
{
    if (!FPlatform)
        return;
    try {
        std::lock_guard lock(FLock);
        change(FCached);
    } catch (...) {
        // An edit that threw may already have added something, so the runner is woken before the
        // exception goes on.
        FRunner.StartIfIdle();
        throw;
    }
    FRunner.StartIfIdle();
}

// Needs a platform; the subscription that calls it exists only with one. Items of other platforms
// or without an order id are skipped. The lists sellers and ids run in parallel: items A:1, B:2,
// A:3 give sellers A, B and ids [1,3], [2], hence two reports, "1,3" and "2".
void TBaseSecurityWorker::ReportExport(const TJson &exportsJson)
{
    const std::shared_ptr<TOrderExports> exports = OrderExportsFromJson(exportsJson);
    const QString kind = FPlatform->GetCode();
    // The export names each order's shop: the ids go by shop, and only those without one are looked up.
    QStringList sellers;
    QList<QStringList> ids;
    for (int i = 0; i < exports->GetCount(); ++i) {
        const TExportItem item = exports->GetItems(i);
        if (item.Kind != kind || item.TId.isEmpty())
            continue;
        qsizetype at = sellers.indexOf(item.Shop);
        if (at < 0) {
            sellers << item.Shop;
            ids.append(QStringList());
            at = sellers.size() - 1;
        }
        ids[at] << item.TId;
    }
    const IShopServicePtr shops = FPlatform->GetShopService();
    const QString reason = QStringLiteral("用户手动导出");
    for (qsizetype i = 0; i < sellers.size(); ++i) {
        // An account the shop service does not know also ends as a null shop, and ReportSend then
        // looks its orders up in the database.
        const IShopItemPtr shop = shops && !sellers.at(i).isEmpty() ? shops->ByPlatformAccount(sellers.at(i)) : nullptr;
        ReportSend(ids.at(i).join(u','), shop, reason, exports->GetFields(), exports->GetFileName());
    }
}

TJson TBaseSecurityWorker::Cached() const
{
    std::lock_guard lock(FLock);
    return FCached;
}

void TBaseSecurityWorker::ReportLogin(const QString &userId, bool result, const QString &message)
{
    Change([&](TJson &cached) {
        TJson entry = TJson::Object();
        entry.Add("userId", userId);
        entry.Add("result", result);
        entry.Add("message", message);
        entry.Add("time", qint64(TClock::Current().Now().toSecsSinceEpoch()));
        ForcedMember(cached, QStringLiteral("login"), true).Add(entry);
    });
}

void TBaseSecurityWorker::ReportSQL(const QString &sql)
{
    Change([&](TJson &cached) { ForcedMember(cached, QStringLiteral("sql"), true).Add(TJson(sql)); });
}

// Files ids under "order", the action and the shop's account, with "@fields" beside the accounts.
// Without a shop it calls itself once per group; this ends because GroupRows yields only groups
// with a shop.
void TBaseSecurityWorker::ReportOrder(const QString &action, const IShopItemPtr &shop, int count, int offset,
                                      const QString &fields, const QStringList &orderIds)
{
    if (orderIds.isEmpty())
        return;
    if (!shop) {
        for (const auto &[groupShop, ids] : GroupByShop(orderIds))
            ReportOrder(action, groupShop, int(ids.size()), 0, fields, ids);
        return;
    }
    Change([&](TJson &cached) {
        TJson &entry = ForcedMember(ForcedMember(cached, QStringLiteral("order"), false), action, false);
        // An empty field list leaves the one from an earlier report of this action in place.
        if (!fields.isEmpty())
            entry.Set(QStringLiteral("@fields"), TJson(fields));
        TJson &ids = ForcedMember(entry, shop->GetPlatformAccount(), true);
        // Takes the window from offset up to offset + count, cut to the list: offset 2 and count 3
        // of ten ids give indexes 2, 3 and 4. A negative offset starts at 0 but still shortens the
        // end.
        for (int i = std::max(offset, 0); i < orderIds.size() && i < offset + count; ++i)
            if (AuditableOrderId(orderIds.at(i)))
                ids.Add(TJson(orderIds.at(i)));
    });
}

void TBaseSecurityWorker::ReportOrder(const QString &action, const TDataSet &dataSet)
{
    if (!dataSet.HasField(QStringLiteral("top_tid")) || !dataSet.HasField(QStringLiteral("top_shop_kind")) ||
        !dataSet.HasField(QStringLiteral("top_seller_nick")) || !FPlatform)
        return;
    const QString fields = TSecurityLog::DataSetFields(dataSet);
    const int tid = Column(dataSet, "top_tid");
    const int kind = Column(dataSet, "top_shop_kind");
    const int nick = Column(dataSet, "top_seller_nick");
    // The caller's cursor stays where it is: the rows are read by position, sorted by seller.
    std::vector<int> rows;
    for (int row = 0; row < dataSet.RecordCount(); ++row)
        if (dataSet.Value(row, kind).toString() == FPlatform->GetCode())
            rows.push_back(row);
    // GroupRows joins only neighbouring rows, so sellers A, B, A would give A two groups if left
    // unsorted. The stable sort keeps the data set's order within a seller.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return dataSet.Value(a, nick).toString() < dataSet.Value(b, nick).toString();
    });
    std::vector<std::pair<QString, QString>> sellerRows;
    for (const int row : rows)
        sellerRows.emplace_back(dataSet.Value(row, nick).toString(), dataSet.Value(row, tid).toString());
    for (const auto &[shop, ids] : GroupRows(sellerRows))
        ReportOrder(action, shop, int(ids.size()), 0, fields, ids);
}

// The id list is stored as one entry, commas included, so each sending stays recognisable as a
// unit. A later report to the same target replaces "@fields" and "@reason" but adds to the
// account's array.
void TBaseSecurityWorker::ReportSend(const QString &orderIdList, const IShopItemPtr &shop, const QString &reason,
                                     const QString &fields, const QString &target)
{
    if (!shop) {
        for (const auto &[groupShop, ids] : GroupByShop(orderIdList.split(u',', Qt::SkipEmptyParts)))
            ReportSend(ids.join(u','), groupShop, reason, fields, target);
        return;
    }
    Change([&](TJson &cached) {
        TJson &entry = ForcedMember(ForcedMember(cached, QStringLiteral("sendOrder"), false), target, false);
        entry.Set(QStringLiteral("@fields"), TJson(fields));
        entry.Set(QStringLiteral("@reason"), TJson(reason));
        ForcedMember(entry, shop->GetPlatformAccount(), true).Add(TJson(orderIdList));
    });
}

// Finds the sellers of the orders in top_trade. Ids with no row there for this platform appear in
// no group. The early return also avoids an empty "IN ()", which is not valid in common SQL
// dialects.
TBaseSecurityWorker::TShopGroups TBaseSecurityWorker::GroupByShop(const QStringList &orderIds)
{
    if (orderIds.isEmpty() || !FPlatform || !TfrmClientDm::Exists())
        return {};
    IDBProvider &db = TfrmClientDm::Instance();
    QStringList marks;
    TDbParams params{qMakePair(QStringLiteral(":kind"), QVariant(FPlatform->GetCode()))};
    // Each id is bound as its own parameter: two ids give "IN (:t0,:t1)".
    for (int i = 0; i < orderIds.size(); ++i) {
        marks << QStringLiteral(":t%1").arg(i);
        params << qMakePair(marks.last(), QVariant(orderIds.at(i)));
    }
    TDataSetPtr rows = db.NewDataSet(QStringLiteral("SELECT top_seller_nick, top_tid FROM top_trade WHERE top_shop_kind = "
                                                    ":kind AND top_tid IN (%1) ORDER BY top_seller_nick")
                                         .arg(marks.join(u',')),
                                     params);
    std::vector<std::pair<QString, QString>> sellerRows;
    for (rows->First(); !rows->Eof(); rows->Next())
        sellerRows.emplace_back(rows->FieldByName(QStringLiteral("top_seller_nick")).AsString(),
                                rows->FieldByName(QStringLiteral("top_tid")).AsString());
    db.ReleaseDataSet(rows);
    return GroupRows(sellerRows);
}

// Rows must arrive ordered by seller: (A,1), (A,2), (B,3) become A with [1,2] and B with [3].
// Sellers without a known shop are left out, so a returned group has a shop.
TBaseSecurityWorker::TShopGroups TBaseSecurityWorker::GroupRows(const std::vector<std::pair<QString, QString>> &rows) const
{
    TShopGroups groups;
    const IShopServicePtr shops = FPlatform ? FPlatform->GetShopService() : nullptr;
    QString current;
    QStringList group;
    auto flush = [&] {
        const IShopItemPtr shop = shops && !group.isEmpty() ? shops->ByPlatformAccount(current) : nullptr;
        if (shop)
            groups.emplace_back(shop, group);
        group.clear();
    };
    for (const auto &[seller, id] : rows) {
        // Must come before current changes, since flush looks the shop up by the seller just
        // finished. On the first row the group is empty and nothing is added.
        if (seller != current)
            flush();
        current = seller;
        group << id;
    }
    flush();
    return groups;
}

// Turns a failed call into one of the two outcomes Execute distinguishes: ESecurityReportRefused
// drops the batch, any other exception keeps it for a retry. A gateway client that has not started
// counts as the second.
IVlmResponsePtr TBaseSecurityWorker::Rest(const QString &method, const THttpPairs &params, const QString &gateway)
{
    IVlmHelper *helper = IVlmHelper::Current();
    if (!helper)
        RaiseShopError(-1, QStringLiteral("网关客户端尚未启动"));
    const IVlmResponsePtr reply = helper->Rest(method, params, gateway, {}, true);
    if (!reply->GetSuccess()) {
        const QString help = QString::fromUtf8(reply->GetResponse().ToUtf8(true));
        if (IsRefusedForGood(*reply))
            throw ESecurityReportRefused(reply->GetCode(), reply->GetMessage(), help);
        RaiseShopError(reply->GetCode(), reply->GetMessage(), help);
    }
    return reply;
}

void TBaseSecurityWorker::Execute()
{
    TJson taken = TJson::Object();
    {
        std::lock_guard lock(FLock);
        // The swap keeps the lock short: facts reported during the upload collect in the new empty
        // object and are not mixed into the batch being sent.
        std::swap(taken, FCached);
    }
    if (taken.IsEmpty())
        return;
    try {
        Upload(taken);
    } catch (const ESecurityReportRefused &refused) {
        // Sending them again would be refused again, every minute for the life of the program.
        TLog::Warning(QStringLiteral("安全审计"), QStringLiteral("[%1]安全日志被服务器拒绝，已丢弃：%2")
                                                     .arg(FPlatform->GetCode(), refused.Message()));
    } catch (...) {
        // The marketplace's rules ask for every fact: what did not go goes again after a while, also when
        // no new fact comes to wake the worker.
        {
            std::lock_guard lock(FLock);
            // The failed batch is the older part, so newer facts are appended to it. The lock
            // covers the whole merge, or a fact added between reading and replacing FCached would
            // be lost.
            TJson merged = taken;
            MergeKeptFacts(merged, FCached, MaxKeptEntries);
            FCached = merged;
        }
        FRunner.RetryAfter(RetryDelayMs);
    }
}

// Merges objects by name and goes down where both sides hold the same kind of container; otherwise
// the newer value wins. The limit applies to each merged array by itself: with max 3, [1,2] and
// [3,4] become [2,3,4].
void MergeKeptFacts(TJson &current, const TJson &newer, int max)
{
    // current holds the older facts; newer's are appended after them.
    for (int i = 0; i < newer.Count(); ++i) {
        const QString name = current.IsObject() ? newer.NameAt(i) : QString();
        const TJson &value = newer[i];
        if (current.IsArray()) {
            current.Add(value);
            continue;
        }
        TJson *mine = current.Find(name);
        if (mine && mine->IsContainer() && value.IsContainer() && mine->IsArray() == value.IsArray())
            MergeKeptFacts(*mine, value, max);
        else
            current.Set(name, value);
    }
    if (current.IsArray())
        CutToNewest(current, max);
}

// ---- the facade ----

void TSecurityLog::Register(TBaseSecurityWorker *worker)
{
    std::lock_guard lock(RegistryLock);
    auto &workers = SecurityLogRegistry();
    // A worker listed twice would receive each facade report twice.
    if (std::find(workers.begin(), workers.end(), worker) == workers.end())
        workers.push_back(worker);
}

void TSecurityLog::Unregister(TBaseSecurityWorker *worker)
{
    std::lock_guard lock(RegistryLock);
    auto &workers = SecurityLogRegistry();
    workers.erase(std::remove(workers.begin(), workers.end(), worker), workers.end());
}

// Logins and SQL texts belong to no single shop, so they go to the workers of all platforms.
void TSecurityLog::ReportLogin(const QString &userId, bool result, const QString &message)
{
    for (TBaseSecurityWorker *worker : AllWorkers())
        worker->ReportLogin(userId, result, message);
}

void TSecurityLog::ReportSQL(const QString &sql)
{
    for (TBaseSecurityWorker *worker : AllWorkers())
        worker->ReportSQL(sql);
}

void TSecurityLog::ReportOrder(const QString &action, const IShopItemPtr &shop, int count, int offset,
                               const QString &fields, const QStringList &orderIds)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    // Only workers of the shop's own platform take the report; when no platform is found, nothing
    // is recorded.
    for (TBaseSecurityWorker *worker : AllWorkers())
        if (platform && worker->Platform() == platform)
            worker->ReportOrder(action, shop, count, offset, fields, orderIds);
}

void TSecurityLog::ReportOrder(const QString &action, const TDataSet &dataSet)
{
    // Needs no filter here, as each worker picks the rows with its own platform code.
    for (TBaseSecurityWorker *worker : AllWorkers())
        worker->ReportOrder(action, dataSet);
}

void TSecurityLog::ReportOrder(const QString &action, const QString &jsonText, const QString &fields)
{
    for (TBaseSecurityWorker *worker : AllWorkers())
        worker->ReportOrder(action, jsonText, fields);
}

void TSecurityLog::ReportSend(const QString &orderIdList, const IShopItemPtr &shop, const QString &reason,
                              const QString &fields, const QString &target)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    for (TBaseSecurityWorker *worker : AllWorkers())
        if (platform && worker->Platform() == platform)
            worker->ReportSend(orderIdList, shop, reason, fields, target);
}

// Sends one report per shop for rows that may mix platforms and sellers. Rows are read by
// position, so the cursor stays put; those whose platform or shop is unknown are skipped.
void TSecurityLog::ReportSend(const TDataSet &dataSet, const QString &target, const QString &reason)
{
    const QStringList names = dataSet.FieldNames();
    const int tid = Column(dataSet, "top_tid");
    const int kind = Column(dataSet, "top_shop_kind");
    const int nick = Column(dataSet, "top_seller_nick");
    if (tid < 0 || kind < 0 || nick < 0)
        return;
    QString fields;
    for (const QString &name : names)
        fields += name + u',';
    std::vector<int> rows(size_t(dataSet.RecordCount()));
    for (int i = 0; i < dataSet.RecordCount(); ++i)
        rows[size_t(i)] = i;
    // The zero character keeps the two parts apart: without it, kind "a" with seller "bc" and kind
    // "ab" with seller "c" would share a key.
    auto key = [&](int row) { return dataSet.Value(row, kind).toString() + QChar(0) + dataSet.Value(row, nick).toString(); };
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a) < key(b); });

    QString currentKey;
    IShopItemPtr shop;
    QStringList group;
    auto flush = [&] {
        if (shop && !group.isEmpty())
            ReportSend(group.join(u','), shop, reason, fields, target);
        group.clear();
    };
    for (const int row : rows) {
        // A key contains at least the zero character, so the first row always differs from the
        // empty start value and gets its shop looked up. The flush must precede that lookup, as it
        // reports under the previous shop.
        if (key(row) != currentKey) {
            flush();
            currentKey = key(row);
            const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(dataSet.Value(row, kind).toString());
            const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
            shop = shops ? shops->ByPlatformAccount(dataSet.Value(row, nick).toString()) : nullptr;
        }
        group << dataSet.Value(row, tid).toString();
    }
    flush();
}

// Strips repeated prefixes in any letter case, but only at the start: "top_top_tid" gives "tid",
// while "stop_time" stays as it is.
QString TSecurityLog::DataSetFields(const TDataSet &dataSet)
{
    static const QRegularExpression prefix(QStringLiteral("^(top_)+"), QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (QString name : dataSet.FieldNames())
        names << name.remove(prefix);
    return names.join(u',');
}
