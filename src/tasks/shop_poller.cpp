/*
 * Runs one polling pass over a poller's shops and records in the database how far each shop got.
 * Execute waits for its turn in the process-wide queue, fetches the shops, fixes one stop time for
 * the pass and hands over to PollShops. For a shop, TryLockShop claims the database row and gives
 * the start, PollShop of the subclass handles window after window, and ReleaseShop writes back the
 * position from which the next pass goes on. FPollingId links these steps: it holds the id of the
 * claimed row and is 0 when there is nothing to release.
 */
#include "tasks/shop_poller.h"

#include "data/client_dm.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "server/vlm_helper.h"

#include <deque>
#include <mutex>

namespace {

const QString PollTag = QStringLiteral("店铺同步");
// Sorts before the stop time of a run, so a new row counts as not yet polled and its start is
// raised to the look-back limit.
const QString NeverPolled = QStringLiteral("1900-01-01 00:00:00");

std::mutex QueueLock;  // the queue below
std::deque<TShopPoller *> PollQueue;

// Drops fractions of a second, so positions written to and compared in the database are whole
// seconds.
QString Stamp(const TDateTime &value)
{
    return value.ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString NowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

TShopPoller::TShopPoller(TWorkers &pool) : TBaseBackgroundTask(pool) {}

// The queue holds plain pointers. Without the erase, LeavePollQueue of another poller could call
// DoJob on a destroyed object.
TShopPoller::~TShopPoller()
{
    RemoveJobs();
    std::lock_guard lock(QueueLock);
    std::erase(PollQueue, this);
}

std::vector<TShopPoller *> TShopPoller::QueuedPollers()
{
    std::lock_guard lock(QueueLock);
    return {PollQueue.begin(), PollQueue.end()};
}

IDBProvider &TShopPoller::Db()
{
    return FDb ? *FDb : static_cast<IDBProvider &>(*this);
}

const TSqlDialect &TShopPoller::Dialect() const
{
    return TSqlDialect::Of(FDialect ? *FDialect : TfrmClientDm::CurrentSettings().Dialect());
}

QString TShopPoller::StampSql(const QString &placeholder) const
{
    return Dialect().IsPostgres() ? QStringLiteral("CAST(%1 AS timestamp)").arg(placeholder) : placeholder;
}

// Call it with the very list that goes to the statement, since a test clock adds its value there.
// The name comes from the list's size, so it differs from earlier ones: with six parameters
// present it is ":now6". The returned text may be used several times in one statement.
QString TShopPoller::NowSql(TDbParams &params) const
{
    if (!FServerClock)
        return Dialect().Now();
    const QString name = QStringLiteral(":now%1").arg(params.size());
    params.append({name, Stamp(FServerClock())});
    return StampSql(name);
}

// Gives an empty kind when the shop has no service or platform; the lock row is then keyed by that
// empty kind.
QString TShopPoller::ShopKind(const IShopItemPtr &shop)
{
    const IShopServicePtr shops = shop->GetShopService();
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    return platform ? platform->GetCode() : QString();
}

QString TShopPoller::LocalIp() const
{
    return FFixedSourceIp.isEmpty() ? TVlmHelper::GetCurrent().GetLocalIp() : FFixedSourceIp;
}

// True means the caller is at the head and may run now. The first check matters for a poller
// started by LeavePollQueue: it is already at the head when its Execute gets here. A poller
// further back is not added twice.
bool TShopPoller::EnterPollQueue()
{
    std::lock_guard lock(QueueLock);
    if (!PollQueue.empty() && PollQueue.front() == this)
        return true;
    if (std::find(PollQueue.begin(), PollQueue.end(), this) != PollQueue.end())
        return false;  // its turn comes when the pollers before it finish
    PollQueue.push_back(this);
    return PollQueue.front() == this;
}

// Passes the turn on within the current job. With A, B and C queued, A removes itself and runs B;
// B's own Execute ends here too, removes B and runs C. Back in A's loop the head is no longer B,
// so the loop ends.
void TShopPoller::LeavePollQueue()
{
    TJob *job = CurrentJob();
    TShopPoller *next = nullptr;
    {
        // The lock ends with this block, before DoJob, because the next poller's Execute takes the
        // same non-recursive mutex and would otherwise deadlock.
        std::lock_guard lock(QueueLock);
        if (!PollQueue.empty() && PollQueue.front() == this)
            PollQueue.pop_front();
        if (Pool().IsShuttingDown())
            PollQueue.clear();
        else if (!PollQueue.empty())
            next = PollQueue.front();
    }
    while (next && job) {
        next->DoJob(*job);
        std::lock_guard lock(QueueLock);
        // A poller that did not run now (paused, or busy elsewhere) would stay at the head and hold every
        // other poller back until its own next run: it leaves the queue, its timer brings it back.
        if (!PollQueue.empty() && PollQueue.front() == next) {
            PollQueue.pop_front();
            next = PollQueue.empty() || Pool().IsShuttingDown() ? nullptr : PollQueue.front();
        } else {
            next = nullptr;
        }
    }
}

// Clears the summary even for a poller without a name, which only skips the messages. An override
// that leaves out this call must clear the summary itself.
void TShopPoller::BeforePoll()
{
    if (!Name().isEmpty()) {
        PostStatus(0, QStringLiteral("正在准备同步") + Name() + QStringLiteral("..."), true);
        TLog::DebugChannel(PollTag, QStringLiteral("[%1]同步 %2 开始……").arg(NowText(), Name()));
    }
    FHtmlBuilder.clear();
}

// The summary is gone after this call, so an override that wants to use it must read it first.
void TShopPoller::AfterPoll()
{
    FHtmlBuilder.clear();
    TLog::DebugChannel(PollTag, QStringLiteral("[%1]同步 %2 停止。").arg(NowText(), Name()));
}

void TShopPoller::Execute()
{
    if (!EnterPollQueue())
        return;
    // Gives up the turn on every way out, including the return for an empty shop list and an
    // exception. It is declared before the other guard and so destroyed after it: AfterPoll still
    // runs while this poller holds the head of the queue.
    struct TLeave {
        TShopPoller &poller;
        ~TLeave() { poller.LeavePollQueue(); }
    } leave{*this};
    TLog::Debug(PollTag, QStringLiteral("[%1]开始计划任务").arg(Name()));
    if (FTimeInterval == 0)
        FTimeInterval = DefaultTimeInterval;
    if (FTTL == 0)
        FTTL = DefaultTTL;
    FSourceIp = LocalIp();
    // The shop lists belong to the user-interface thread. A shutdown there waits for this job while
    // running the calls queued to it, so the hand-over cannot deadlock; once shutting down no list is read.
    std::vector<IShopItemPtr> shops;
    if (!Terminated())
        RunInMainThreadAndWait([&] {
            if (!Pool().IsShuttingDown())
                shops = GetShops();
        });
    TLog::Debug(PollTag, QStringLiteral("[%1]需要处理 %2 个店铺").arg(Name()).arg(shops.size()));
    if (shops.empty()) {
        TLog::DebugChannel(PollTag, QStringLiteral("[%1]没有可以执行 %2 的店铺。")
                                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), Name()));
        return;
    }
    BeforePoll();
    struct TAfter {
        TShopPoller &poller;
        ~TAfter()
        {
            // An exception leaving a destructor would end the program, so an error from AfterPoll
            // is logged here.
            try {
                poller.AfterPoll();
            } catch (const std::exception &error) {
                TLog::Error(PollTag, QString::fromUtf8(error.what()));
            }
            TLog::Debug(PollTag, QStringLiteral("[%1]计划任务执行完成").arg(poller.Name()));
        }
    } after{*this};
    // Whole seconds: the stored positions have no fractions, so a shop polled up to now compares equal.
    QDateTime now = TClock::Current().Now();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    FPollStopTime = TDateTime::FromQDateTime(now);
    PollShops(shops);
}

// Failures stay with their shop: the error is stored in its row and the next shop follows.
// StopPolling releases the current shop and ends the pass, while KeepLock leaves the row locked
// and goes on to the next shop.
void TShopPoller::PollShops(const std::vector<IShopItemPtr> &shops)
{
    for (const IShopItemPtr &shop : shops) {
        if (Terminated() || !CanPoll(shop))
            continue;
        TDateTime start;
        if (!TryLockShop(shop, start))
            continue;
        const QString account = shop->GetPlatformAccount();
        const qsizetype htmlLength = FHtmlBuilder.size();
        int last = 0;
        int count = 0;
        try {
            TLog::Debug(PollTag, QStringLiteral("[%1]处理店铺 %2 %3 ~ %4 之间的数据")
                                     .arg(Name(), account, Stamp(start), Stamp(FPollStopTime)));
            AfterShopStart(shop);
            // With the default of 86400 seconds, a span of two and a half days is walked as two
            // full days and a half day. The cut to FPollStopTime keeps the last window from
            // running past the end of the pass.
            while (!Terminated() && start < FPollStopTime) {
                TDateTime end = start.AddSeconds(FTimeInterval);
                if (end > FPollStopTime)
                    end = FPollStopTime;
                last = PollShop(shop, start, end);
                if (last == StopPolling || last == KeepLock)
                    break;
                count += last;
                RenewShopLock();
                // Moves on only after the window succeeded. On an exception, StopPolling or
                // termination, start is still the beginning of the unfinished part, and that is
                // what ReleaseShop stores, so the next pass repeats it.
                start = end;
            }
            if (last != KeepLock)
                ReleaseShop(QString(), start);
            AfterShopStop(shop);
            TLog::Debug(PollTag, QStringLiteral("[%1]店铺 %2 同步了 %3 条数据").arg(Name(), account).arg(count));
            // Removes what this shop added to the summary when it had no changes, keeping the text
            // of earlier shops.
            if (count == 0)
                FHtmlBuilder.truncate(htmlLength);
        } catch (const std::exception &error) {
            const QString message = QString::fromUtf8(error.what());
            // Does nothing if the row was already released, for example when AfterShopStop raised
            // the error; the message is then only logged.
            ReleaseShop(message, start);
            TLog::Debug(PollTag, QStringLiteral("[%1]店铺 %2 同步失败:%3").arg(Name(), account, message));
            if (count == 0)
                FHtmlBuilder.truncate(htmlLength);
        }
        if (last == StopPolling)
            break;
    }
}

// An exception counts as "no" for this shop alone, so the others are still polled.
bool TShopPoller::CanPoll(const IShopItemPtr &shop)
{
    try {
        return shop->GetIsClient();
    } catch (const std::exception &error) {
        TLog::Error(PollTag, QStringLiteral("启动店铺 %1 同步 %2 失败:%3")
                                 .arg(shop->GetPlatformAccount(), FTypeIdent, QString::fromUtf8(error.what())));
        return false;
    }
}

// On true, FPollingId is the locked row and startTime is where polling begins; on false the shop
// must be skipped.
bool TShopPoller::TryLockShop(const IShopItemPtr &shop, TDateTime &startTime)
{
    if (FPollStopTime < startTime) {
        TLog::DebugChannel(PollTag, QStringLiteral("!!!!!AStartTime=%1,FPollStopTime=%2")
                                        .arg(startTime.Value(), 0, 'f')
                                        .arg(FPollStopTime.Value(), 0, 'f'));
        return false;
    }
    const TDateTime earliest = FPollStopTime.AddDays(-LookBackDays);
    if (startTime < earliest)
        startTime = earliest;
    IDBProvider &db = Db();
    const TDbParams key{{QStringLiteral(":kind"), ShopKind(shop)},
                        {QStringLiteral(":nick"), shop->GetPlatformAccount()},
                        {QStringLiteral(":type"), FTypeIdent}};
    const QString keyWhere = QStringLiteral("shop_kind=:kind and seller_nick=:nick and poll_type=:type");

    // A new row locked by this client; when an older row of the shop exists, the new one goes again and
    // the older row's lock is taken only if it is free, expired or already ours, and not yet polled up to
    // the stop time. That conditional update is the one atomic step between the PCs.
    qint64 rowId = 0;
    {
        TDbParams params = key;
        params.append({QStringLiteral(":ip"), FSourceIp});
        params.append({QStringLiteral(":ttl"), qint64(FTTL)});
        params.append({QStringLiteral(":start"), Stamp(startTime)});
        const QString now = NowSql(params);
        TDataSetPtr ds = db.NewDataSet(
            QStringLiteral("insert into top_syncs(shop_kind,seller_nick,poll_type,lock_ip,lock_time,lock_ttl,"
                           "last_start,last_stop,last_error) values(:kind,:nick,:type,:ip,")
                + now + QStringLiteral(",:ttl,") + StampSql(QStringLiteral(":start")) + QStringLiteral(",'")
                + NeverPolled + QStringLiteral("','') returning top_syncs_id"),
            params);
        TDataSetReturn giveBack{db, ds};
        rowId = ds->Eof() ? 0 : ds->Field(0).AsInt64();
    }
    // The lowest id of the key is the row that counts for all clients. If 41 exists and the insert
    // gave 57, row 41 is tried and 57 deleted; if the insert gave the lowest id, the new row
    // already is the lock.
    qint64 minId = 0;
    {
        TDataSetPtr ds = db.NewDataSet(QStringLiteral("select min(top_syncs_id) from top_syncs where ") + keyWhere, key);
        TDataSetReturn giveBack{db, ds};
        minId = ds->Eof() ? 0 : ds->Field(0).AsInt64();
    }
    TDbParams minKey = key;
    minKey.append({QStringLiteral(":min"), minId});
    if (rowId != minId) {
        TDbParams params = minKey;
        params.append({QStringLiteral(":ip"), FSourceIp});
        params.append({QStringLiteral(":ttl"), qint64(FTTL)});
        params.append({QStringLiteral(":stop"), Stamp(FPollStopTime)});
        const QString now = NowSql(params);
        // A lock taken at 10:00:00 with a time-to-live of 60 counts as expired once the clock is
        // past 10:01:00.
        const QString expired = Dialect().DateAdd(TDatePart::Second, QStringLiteral("lock_ttl"), QStringLiteral("lock_time"));
        db.ExecuteSQL(QStringLiteral("update top_syncs set lock_ip=:ip,lock_time=") + now
                          + QStringLiteral(",lock_ttl=:ttl where top_syncs_id=:min and ") + keyWhere
                          + QStringLiteral(" and ((lock_ip=:ip or lock_ip='') or (") + expired + QStringLiteral("<")
                          + now + QStringLiteral(")) and last_stop<") + StampSql(QStringLiteral(":stop")),
                      TIsolationLevel::ilUnspecified, params);
        db.ExecuteSQL(QStringLiteral("delete from top_syncs where top_syncs_id=:id"), TIsolationLevel::ilUnspecified,
                      {{QStringLiteral(":id"), rowId}});
    }
    // The update does not tell whether it changed the row, so the row is read back and its address
    // decides who holds the lock.
    QString holder;
    TDateTime lastStop;
    qint64 persistentId = 0;
    {
        TDataSetPtr ds = db.NewDataSet(
            QStringLiteral("select top_syncs_id,lock_ip,last_stop from top_syncs where top_syncs_id=:min and ") + keyWhere,
            minKey);
        TDataSetReturn giveBack{db, ds};
        if (!ds->Eof()) {
            persistentId = ds->Field(0).AsInt64();
            holder = ds->Field(1).AsString();
            lastStop = TSqlDialect::DateTimeFromDb(ds->Field(2).Value());
        }
    }
    // Also reached when the row is free but already polled up to the stop time: the update then
    // leaves it alone and the holder is empty.
    if (persistentId == 0 || holder != FSourceIp) {
        FPollingId = 0;
        TLog::Debug(PollTag, QStringLiteral("店铺 %1 同步 %2 启动失败：%3 已经在同步.")
                                 .arg(shop->GetPlatformAccount(), FTypeIdent, holder));
        return false;
    }
    FPollingId = persistentId;
    // The row is ours but has nothing left to poll. Returning its own position makes the window
    // loop run zero times, and the release writes the same position back.
    if (!(lastStop < FPollStopTime)) {
        startTime = lastStop;
        return true;
    }
    // Continues at the stored position unless it is too old. With a stop time of 10 June, a
    // position of 8 June is used as it is, but one of 2 June becomes 5 June and the days between
    // are not polled.
    startTime = lastStop < earliest ? earliest : lastStop;
    db.ExecuteSQL(QStringLiteral("update top_syncs set last_start=") + StampSql(QStringLiteral(":start"))
                      + QStringLiteral(" where top_syncs_id=:id"),
                  TIsolationLevel::ilUnspecified,
                  {{QStringLiteral(":start"), Stamp(startTime)}, {QStringLiteral(":id"), FPollingId}});
    return true;
}

// The lock time stays as it was, so the time-to-live must grow by the time already passed. Locked
// at 10:00:00 and renewed at 10:05:00 with FTTL 60, it becomes 360 and lasts until 10:06:00.
// Renewal happens only between windows, so FTTL has to cover the longest PollShop call.
void TShopPoller::RenewShopLock()
{
    TDbParams params{{QStringLiteral(":ttl"), qint64(FTTL)}, {QStringLiteral(":id"), FPollingId}};
    const QString now = NowSql(params);
    Db().ExecuteSQL(QStringLiteral("update top_syncs set lock_ttl=")
                        + Dialect().SecondsBetween(QStringLiteral("lock_time"), now)
                        + QStringLiteral("+:ttl where top_syncs_id=:id"),
                    TIsolationLevel::ilUnspecified, params);
}

// Frees the row and stores stopTime as the next start, on success and on failure alike. Clearing
// FPollingId at the end makes a second call harmless; if the update raises, the id stays set.
void TShopPoller::ReleaseShop(const QString &error, const TDateTime &stopTime)
{
    if (FPollingId <= 0)
        return;
    Db().ExecuteSQL(QStringLiteral("update top_syncs set lock_ip='',lock_ttl=0,lock_time='") + NeverPolled
                        + QStringLiteral("',last_stop=") + StampSql(QStringLiteral(":stop"))
                        + QStringLiteral(",last_error=:error where top_syncs_id=:id"),
                    TIsolationLevel::ilUnspecified,
                    {{QStringLiteral(":stop"), Stamp(stopTime)},
                     {QStringLiteral(":error"), error.isNull() ? QStringLiteral("") : error.left(MaxErrorLength)},
                     {QStringLiteral(":id"), FPollingId}});
    FPollingId = 0;
}
