/*
 * Lets one client per database download orders at a time, using rows in top_attrs as a lease.
 * TryStartPoller reads the leader row and claims it by insert or conditional update; while it is
 * held, a timed job and UpdatePoller renew its time, HoldsLead and ConfirmLead test it, and
 * StopPoller clears it and plans the next run on the main thread. StartPoller adds waiting: a
 * second row lets one client queue for the leader's end. FActiveSyncRecordId is set from the claim
 * to the release, FLeadLost marks a lead taken away, and FTextLock guards the strings shared
 * between threads.
 */
#include "tasks/order_poller.h"

#include "data/client_dm.h"
#include "data/connection/db_error.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/session/progress_view.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "server/vlm_helper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString OrderPollerPollTag = QStringLiteral("订单拉取");
// In both rows val holds the client id and type_id a time in seconds since 1970; a released row
// has type_id 0 and an empty val.
const QString LeaderWhere = QStringLiteral("src_table='order_sync' and src_key='active_client'");
const QString SlotWhere = QStringLiteral("src_table='order_sync' and src_key='manual_client'");

std::atomic<TOrderPoller *> CurrentPoller{nullptr};
std::mutex SinkLock;
TOrderPoller::TStatusSink StatusSink;

bool HasSwitch(const QStringList &arguments, const QString &name)
{
    for (const QString &argument : arguments) {
        QString text = argument;
        // The double dash is tested first; taking off a single one would leave "-DisablePoll",
        // which matches nothing. A word without dash or slash is no switch.
        if (text.startsWith(QStringLiteral("--")))
            text = text.mid(2);
        else if (text.startsWith(u'-') || text.startsWith(u'/'))
            text = text.mid(1);
        else
            continue;
        if (text.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

quint32 TickCount()
{
    // Cut to 32 bits; intervals are taken by unsigned subtraction, which survives the wrap: 5 -
    // 4294967290 gives 11.
    return quint32(TClock::Current().Ticks());
}

} // namespace

TOrderPoller::TOrderPoller(const QStringList &arguments, TWorkers &pool) : TBaseBackgroundTask(pool)
{
    SetName(QStringLiteral("订单同步"));
    const QStringList args =
        arguments.isEmpty() && QCoreApplication::instance() ? QCoreApplication::arguments() : arguments;
    // Counting from -1 keeps the switch in force across a download: Disable goes to -2, Enable
    // back to -1, and neither starts the task.
    FEnableCount.store(HasSwitch(args, QStringLiteral("DisablePoll")) ? -1 : 0);
    RunOnSignal(QStringLiteral("System.Login.Ok"));
    RunOnSignal(QStringLiteral("Order.Poll.Start"));
    CurrentPoller.store(this);
}

TOrderPoller::~TOrderPoller()
{
    // Order matters: closures queued for the main thread go dead first, then the heartbeat stops,
    // and only then is the row released, so that no beat finds it without this client's name.
    FLife.reset();
    StopHeartbeat();
    RemoveJobs();
    ReleaseOnExit();
    TOrderPoller *self = this;
    // Clears the pointer only if it still names this object, so a poller created later stays
    // current.
    CurrentPoller.compare_exchange_strong(self, nullptr);
}

TOrderPoller *TOrderPoller::Current()
{
    return CurrentPoller.load();
}

void TOrderPoller::SetStatusSink(TStatusSink sink)
{
    std::lock_guard lock(SinkLock);
    StatusSink = std::move(sink);
}

void TOrderPoller::SetLocalClientId(const QString &id)
{
    std::lock_guard lock(FTextLock);
    FLocalClientId = id;
}

void TOrderPoller::SetServerClock(std::function<qint64()> secondsSince1970)
{
    FServerClock = std::move(secondsSince1970);
}

QString TOrderPoller::MakeClientId(const QString &userName, const QString &wanIp, const QString &localIp, qint64 pid)
{
    // Copies, because replace edits in place. With the dots of the addresses turned into
    // underscores, the first dot after the @ is the one before the process id: user u1 with 1.2,
    // 3.4 and 77 gives u1@1_2#3_4.77.
    QString wan = wanIp;
    QString local = localIp;
    return userName + u'@' + wan.replace(u'.', u'_') + u'#' + local.replace(u'.', u'_') + u'.' + QString::number(pid);
}

QString TOrderPoller::LocalClientId()
{
    {
        std::lock_guard lock(FTextLock);
        if (!FLocalClientId.isEmpty())
            return FLocalClientId;
    }
    // The public address may take a server call: not under the lock.
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QString id = MakeClientId(helper.GetUserName(), helper.GetWanIp(), helper.GetLocalIp(),
                                    QCoreApplication::applicationPid());
    std::lock_guard lock(FTextLock);
    // Two threads may both have built an id; the first one stored wins, so both return the same.
    if (FLocalClientId.isEmpty())
        FLocalClientId = id;
    return FLocalClientId;
}

QString TOrderPoller::ActiveClientId() const
{
    std::lock_guard lock(FTextLock);
    return FActiveClientId;
}

TDateTime TOrderPoller::NextTime() const
{
    std::lock_guard lock(FTextLock);
    return FNextTime;
}

QString TOrderPoller::LastHint() const
{
    std::lock_guard lock(FTextLock);
    return FLastHint;
}

// Cuts u1@1_2#3_4.77 down to 1_2#3_4, the two addresses that copies on one PC share. Text without
// @ gives an empty string.
QString TOrderPoller::HostPart(const QString &clientId)
{
    const int at = clientId.indexOf(u'@');
    if (at < 0)
        return QString();
    const int dot = clientId.indexOf(u'.', at + 1);
    return dot < 0 ? clientId.mid(at + 1) : clientId.mid(at + 1, dot - at - 1);
}

QString TOrderPoller::DescribeClient(const QString &clientId)
{
    const QString user = clientId.section(u'@', 0, 0);
    const QString rest = clientId.indexOf(u'@') < 0 ? QString() : clientId.mid(clientId.indexOf(u'@') + 1);
    QString wan = rest.section(u'#', 0, 0);
    const QString afterHash = rest.indexOf(u'#') < 0 ? QString() : rest.mid(rest.indexOf(u'#') + 1);
    const int dot = afterHash.indexOf(u'.');
    QString local = dot < 0 ? afterHash : afterHash.left(dot);
    const QString pid = dot < 0 ? QString() : afterHash.mid(dot + 1);
    // One arg call fills all four places, so a %2 inside the user name is not taken for a
    // placeholder.
    return QStringLiteral("用户 %1 正在 %2(公网IP:%3)的主机上同步(进程ID %4)")
        .arg(user, local.replace(u'_', u'.'), wan.replace(u'_', u'.'), pid);
}

QString TOrderPoller::DescribeActiveClient() const
{
    return DescribeClient(ActiveClientId());
}

const TSqlDialect &TOrderPoller::Dialect() const
{
    return TSqlDialect::Of(FDialect ? *FDialect : TfrmClientDm::CurrentSettings().Dialect());
}

// Appends its parameter to the list that must be bound with the statement. The name takes the
// list's size, so a second call on the same list does not clash: with two entries present the
// calls give :now2 and :now3. Without FServerClock the database computes the time and no parameter
// is added.
QString TOrderPoller::NowSql(TDbParams &params) const
{
    if (FServerClock) {
        const QString name = QStringLiteral(":now%1").arg(params.size());
        params.append({name, FServerClock()});
        return QStringLiteral("CAST(%1 AS BIGINT)").arg(name);
    }
    return Dialect().SecondsBetween(QStringLiteral("'1970-01-01 00:00:00'"), Dialect().Now());
}

// Should several rows match, the lowest id is the leader for every client.
std::optional<TOrderPoller::TLeaderRow> TOrderPoller::ReadLeaderRow(IDBProvider &provider)
{
    TDataSetPtr ds = provider.NewDataSet(QStringLiteral("select top_attrs_id active_id,val client_id from top_attrs where ")
                                         + LeaderWhere + QStringLiteral(" order by top_attrs_id") + Dialect().Limit(1));
    TDataSetReturn giveBack{provider, ds};
    if (ds->Eof())
        return std::nullopt;
    return TLeaderRow{ds->FieldByName(QStringLiteral("active_id")).AsInteger(),
                      ds->FieldByName(QStringLiteral("client_id")).AsString()};
}

void TOrderPoller::LogClaim(bool success, const QString &readBack)
{
    if (success)
        TLog::Debug(OrderPollerPollTag, QStringLiteral("当前由本机负责自动拉取订单,Id=%1").arg(readBack));
    else
        TLog::Error(OrderPollerPollTag, QStringLiteral("当前正在由 %1 负责摘取订单，放弃拉取").arg(readBack));
}

// Called when no leader row was found. Returns true only if the insert took effect and the
// read-back shows this client in the lowest row; otherwise holder names whoever is there.
bool TOrderPoller::ClaimByInsert(IDBProvider &provider, QString &holder)
{
    const QString local = LocalClientId();
    TDbParams params{{QStringLiteral(":val"), local}};
    const QString now = NowSql(params);
    // One statement, serialisable: of two clients that find the table empty at the same moment only one
    // inserts its row. On PostgreSQL the other's statement sees the first row, or fails its serialisation
    // and inserts nothing; on SQLite the write lock orders them. (An insertion followed by a read of the
    // lowest id let both win when the second id was committed before the first.)
    int inserted = 0;
    try {
        inserted = provider.ExecuteSQL(
            QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) select 'order_sync','active_client',")
                + now + QStringLiteral(",:val where not exists (select 1 from top_attrs where ") + LeaderWhere
                + QStringLiteral(")"),
            TIsolationLevel::ilSerializable, params);
    } catch (const EDatabaseError &e) {
        // Another client's claim of the same moment (the same second under the unique key, or the lost
        // side of the serialisation): its row, once committed, is the leader's.
        const std::optional<TLeaderRow> row = ReadLeaderRow(provider);
        // No row and no serialisation conflict means the insert failed for a reason of its own, so
        // the error goes on. Otherwise the claim counts as lost, with an empty holder if no row is
        // visible yet.
        if (!row && !e.IsDeadlock())
            throw;
        holder = row ? row->Holder : QString();
        LogClaim(false, holder);
        return false;
    }
    const std::optional<TLeaderRow> row = ReadLeaderRow(provider);
    holder = row ? row->Holder : QString();
    if (inserted > 0 && row && row->Holder == local) {
        FActiveSyncRecordId.store(row->Id);
        LogClaim(true, holder);
        return true;
    }
    // This client's row went in but another one leads: it is removed, or it would move up once the
    // lower row is gone. Without any row, first is 0 and excludes nothing.
    if (inserted > 0)
        provider.ExecuteSQL(QStringLiteral("delete from top_attrs where ") + LeaderWhere
                                + QStringLiteral(" and val=:val and top_attrs_id<>:first"),
                            TIsolationLevel::ilUnspecified,
                            {{QStringLiteral(":val"), local}, {QStringLiteral(":first"), row ? row->Id : 0}});
    LogClaim(false, holder);
    return false;
}

// Takes over the row only if it is still exactly as read. If two clients both read heartbeat 1000
// and the first writes 1300, the second's type_id=1000 matches no row, changed is 0 and it gives
// up.
bool TOrderPoller::ClaimByUpdate(IDBProvider &provider, qint64 now, qint64 heartbeat, const QString &holder,
                                 QString &readBack)
{
    const QString local = LocalClientId();
    const int changed = provider.ExecuteSQL(
        QStringLiteral("update top_attrs set val=:val,type_id=:now where top_attrs_id=:id and ") + LeaderWhere
            + QStringLiteral(" and type_id=:last and COALESCE(val,'')=:holder"),
        TIsolationLevel::ilUnspecified,
        {{QStringLiteral(":val"), local},
         {QStringLiteral(":now"), now},
         {QStringLiteral(":id"), FActiveSyncRecordId.load()},
         {QStringLiteral(":last"), heartbeat},
         {QStringLiteral(":holder"), holder.isNull() ? QStringLiteral("") : holder}});
    if (changed == 0) {
        readBack = holder;
        return false;
    }
    TClock::Current().Sleep(500);
    const std::optional<TLeaderRow> row = ReadLeaderRow(provider);
    readBack = row ? row->Holder : QString();
    const bool held = row && row->Id == FActiveSyncRecordId.load() && row->Holder == local;
    LogClaim(held, readBack);
    return held;
}

// A process id means something only on its own machine, so the caller must compare HostPart first.
// FProcessAlive, when set, answers in place of the look into /proc. An id that does not end in a
// positive number counts as replaceable.
bool TOrderPoller::HolderMayBeReplaced(const QString &holder)
{
    if (holder == LocalClientId())
        return true;
    // Two copies on one PC (two data folders, two users of one terminal server) share the addresses: a
    // copy that still runs keeps its lead, only a restarted copy takes over from a gone one at once.
    bool ok = false;
    const qint64 pid = holder.mid(holder.lastIndexOf(u'.') + 1).toLongLong(&ok);
    if (!ok || pid <= 0)
        return true;
    const bool alive = FProcessAlive ? FProcessAlive(pid) : QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
    return !alive;
}

// Three ways to the lead: no row, insert; a heartbeat at least SilenceSeconds old, update; a
// fresher one, update only if the holder is on this machine and is this client or a process that
// is gone. A released row has time 0, so its age is the whole time since 1970 and it can be taken
// at once. Returns false when another client leads.
bool TOrderPoller::TryStartPoller(IDBProvider *provider)
{
    IDBProvider &db = provider ? *provider : static_cast<IDBProvider &>(*GetDBProviders());
    const QString local = LocalClientId();
    TDbParams params;
    const QString now = NowSql(params);
    bool result = false;
    QString holder;
    {
        TDataSetPtr ds = db.NewDataSet(
            QStringLiteral("select top_attrs_id active_id,val client_id,type_id last_time,") + now
                + QStringLiteral(" now_time from top_attrs where ") + LeaderWhere
                + QStringLiteral(" order by top_attrs_id") + Dialect().Limit(1),
            params);
        TDataSetReturn giveBack{db, ds};
        FActiveSyncRecordId.store(0);
        if (ds->Eof()) {
            result = ClaimByInsert(db, holder);
        } else {
            // Set before the claim because ClaimByUpdate takes the row id from here; cleared below
            // if the claim fails.
            FActiveSyncRecordId.store(ds->FieldByName(QStringLiteral("active_id")).AsInteger());
            holder = ds->FieldByName(QStringLiteral("client_id")).AsString();
            const qint64 serverNow = ds->FieldByName(QStringLiteral("now_time")).AsInt64();
            const qint64 heartbeat = ds->FieldByName(QStringLiteral("last_time")).AsInt64();
            const QString read = holder;
            if (serverNow - heartbeat >= SilenceSeconds) {
                if (!holder.isEmpty())
                    TLog::Debug(OrderPollerPollTag, QStringLiteral("客户端 %1 在 %2 秒前最后报告同步过程，可能已经死掉，尝试改同本机主导同步")
                                             .arg(holder)
                                             .arg(serverNow - heartbeat));
                result = ClaimByUpdate(db, serverNow, heartbeat, read, holder);
            } else if (HostPart(holder) != HostPart(local) || !HolderMayBeReplaced(holder)) {
                TLog::Debug(OrderPollerPollTag, QStringLiteral("客户端 %1 正在主导同步过程，放弃同步订单请求").arg(holder));
            } else {
                result = ClaimByUpdate(db, serverNow, heartbeat, read, holder);
            }
        }
    }
    {
        std::lock_guard lock(FTextLock);
        FActiveClientId = result ? local : holder;
    }
    if (result) {
        // Cleared before the heartbeat starts: a loss the first beat finds must not be wiped out.
        FLeadLost.store(false);
        StartHeartbeat();
    } else {
        FActiveSyncRecordId.store(0);
    }
    // A disabled poller sends no signal: the constructor made this one start the task, which must
    // stay still during a download that disabled it.
    if (Enabled())
        Pool().Signal(QStringLiteral("Order.Poll.Start"), TJson(DescribeActiveClient()));
    return result;
}

// Takes the lowest slot row that is free, already this client's or stale, and otherwise adds a
// row. It does not decide who waits: StartPoller reads the lowest slot row afterwards.
void TOrderPoller::RegisterWaitingSlot(IDBProvider &provider)
{
    const QString local = LocalClientId();
    // A slot taken gets the time it was taken, so other clients cannot take it over while it is named;
    // one named longer than the silence of a leader belongs to a client gone meanwhile.
    TDbParams params{{QStringLiteral(":val"), local}, {QStringLiteral(":mine"), local}};
    const QString now = NowSql(params);
    const QString staleNow = NowSql(params);
    params.append({QStringLiteral(":silence"), SilenceSeconds});
    const int changed = provider.ExecuteSQL(
        QStringLiteral("update top_attrs set val=:val,type_id=") + now
            + QStringLiteral(" where top_attrs_id=(select min(top_attrs_id) from top_attrs where ") + SlotWhere
            + QStringLiteral(" and (type_id=0 or val=:mine or type_id<") + staleNow + QStringLiteral("-:silence))"),
        TIsolationLevel::ilUnspecified, params);
    if (changed > 0)
        return;
    TDbParams insertParams{{QStringLiteral(":val"), local}};
    const QString insertNow = NowSql(insertParams);
    try {
        provider.ExecuteSQL(
            QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values ('order_sync','manual_client',")
                + insertNow + QStringLiteral(",:val)"),
            TIsolationLevel::ilUnspecified, insertParams);
    } catch (const EDatabaseError &e) {
        // Another client's slot of the same second; the read-back names it.
        TLog::Debug(OrderPollerPollTag, QStringLiteral("等待位已被占用：%1").arg(e.Message()));
    }
}

// Touches only rows naming this client, so it changes nothing for one that never waited. type_id 0
// is what RegisterWaitingSlot takes for free.
void TOrderPoller::LeaveWaitingSlot(IDBProvider &provider)
{
    const TDbParams params{{QStringLiteral(":val"), LocalClientId()}};
    try {
        provider.ExecuteSQL(QStringLiteral("update top_attrs set type_id=0,val='' where ") + SlotWhere
                                + QStringLiteral(" and val=:val"),
                            TIsolationLevel::ilUnspecified, params);
    } catch (const EDatabaseError &) {
        // A free slot row exists already (one row per key and time): this client's row goes instead.
        provider.ExecuteSQL(QStringLiteral("delete from top_attrs where ") + SlotWhere + QStringLiteral(" and val=:val"),
                            TIsolationLevel::ilUnspecified, params);
    }
}

// Returns true with the lead held or raises; it never returns false. A refused first try leads to
// the waiting slot, then to about one try per second until success, timeout or cancel.
bool TOrderPoller::StartPoller(IDBProvider *provider, IProgressView *progress, quint32 timeoutMs)
{
    FTotalInserted.store(0);
    if (TryStartPoller(provider))
        return true;
    IDBProvider &db = provider ? *provider : static_cast<IDBProvider &>(*GetDBProviders());
    TClock &clock = TClock::Current();
    const qint64 started = clock.Ticks();
    const QString local = LocalClientId();
    RegisterWaitingSlot(db);
    // Gives a client registering at the same moment time to write its row before the lowest one is
    // read.
    clock.Sleep(QRandomGenerator::global()->bounded(1000));
    QString waiting;
    {
        TDataSetPtr ds = db.NewDataSet(QStringLiteral("select val manual_client from top_attrs where ") + SlotWhere
                                       + QStringLiteral(" order by top_attrs_id") + Dialect().Limit(1));
        TDataSetReturn giveBack{db, ds};
        waiting = ds->Eof() ? QString() : ds->Field(0).AsString();
    }
    if (waiting != local) {
        db.ExecuteSQL(QStringLiteral("delete from top_attrs where ") + SlotWhere + QStringLiteral(" and val=:val"),
                      TIsolationLevel::ilUnspecified, {{QStringLiteral(":val"), local}});
        RaiseShopError(ErrorCode, QStringLiteral("账号 ") + waiting.section(u'@', 0, 0)
                                      + QStringLiteral(" 正在准备直接下载中，开启订单下载失败。"));
    }
    if (progress)
        progress->SetHint(DescribeActiveClient() + u'\n' + QStringLiteral(",正在等待其下载完成，如果不想等待，请选择取消"));
    bool held = false;
    for (;;) {
        clock.Sleep(1000);
        if (TryStartPoller(nullptr)) {
            held = true;
            break;
        }
        // Tested after a try, so even a timeout of 0 gets one retry. After a success the slot
        // stays taken until StopPoller frees it.
        if (clock.Ticks() - started >= qint64(timeoutMs) || (progress && progress->GetCanceled()))
            break;
    }
    if (!held) {
        // A client that gave up waiting frees the slot, or nobody else could wait while this leader lasts.
        LeaveWaitingSlot(db);
        RaiseShopError(ErrorCode, QStringLiteral("开启订单下载失败:") + DescribeActiveClient());
    }
    return true;
}

// Returns false with no lead at all, and also when the row no longer matches, which it reports
// through LeadLost.
bool TOrderPoller::WriteHeartbeat(IDBProvider &provider)
{
    const int id = FActiveSyncRecordId.load();
    if (id <= 0)
        return false;
    TDbParams params{{QStringLiteral(":id"), id}, {QStringLiteral(":val"), LocalClientId()}};
    const QString now = NowSql(params);
    // Only while the row is still this client's: a row another client took over is not kept alive.
    const int changed = provider.ExecuteSQL(QStringLiteral("update top_attrs set type_id=") + now
                                                + QStringLiteral(" where top_attrs_id=:id and val=:val"),
                                            TIsolationLevel::ilUnspecified, params);
    if (changed == 0) {
        const std::optional<TLeaderRow> row = ReadLeaderRow(provider);
        LeadLost(row ? row->Holder : QString());
        return false;
    }
    TLog::Debug(OrderPollerPollTag, QStringLiteral("更新末次拉取时间成功。"));
    return true;
}

// Does nothing while a job exists; an interval of 0 or below turns the timed beat off, leaving
// UpdatePoller.
void TOrderPoller::StartHeartbeat()
{
    if (FHeartbeatJob.load() != 0 || FHeartbeatIntervalMs <= 0)
        return;
    const qint64 job = Pool().Delay(
        [this](TJob &) {
            // An error is logged here and the lead kept: a failed write does not prove that the
            // row was taken.
            try {
                WriteHeartbeat(*GetDBProviders());
            } catch (const std::exception &e) {
                TLog::Error(OrderPollerPollTag, QStringLiteral("更新末次拉取时间失败：%1").arg(QString::fromUtf8(e.what())));
            }
        },
        FHeartbeatIntervalMs, this, false, true);
    qint64 none = 0;
    // Of two threads starting at once, the later one finds a job stored and clears its own.
    if (!FHeartbeatJob.compare_exchange_strong(none, job))
        Pool().ClearJob(job);
}

void TOrderPoller::StopHeartbeat()
{
    if (const qint64 job = FHeartbeatJob.exchange(0))
        Pool().ClearJob(job, true);
}

// Can be called after each page, as calls within UpdateIntervalMs of the last write do nothing.
// The tick is stored after the write, so one that raises is tried again at the next call.
void TOrderPoller::UpdatePoller(IDBProvider *provider)
{
    const quint32 now = TickCount();
    if (quint32(now - FLastPollerUpdateTick.load()) < UpdateIntervalMs || !provider || FActiveSyncRecordId.load() <= 0)
        return;
    WriteHeartbeat(*provider);
    FLastPollerUpdateTick.store(now);
}

bool TOrderPoller::HoldsLead(IDBProvider *provider)
{
    const int id = FActiveSyncRecordId.load();
    if (id <= 0)
        return false;
    IDBProvider &db = provider ? *provider : static_cast<IDBProvider &>(*GetDBProviders());
    const std::optional<TLeaderRow> row = ReadLeaderRow(db);
    // FLeadLost sticks: once a loss was seen the answer stays false until a new claim succeeds,
    // even if the row names this client again.
    const bool held = !FLeadLost.load() && row && row->Id == id && row->Holder == LocalClientId();
    if (!held)
        LeadLost(row ? row->Holder : QString());
    return held;
}

bool TOrderPoller::ConfirmLead(TDbConnection &connection)
{
    const int id = FActiveSyncRecordId.load();
    if (id <= 0 || FLeadLost.load())
        return false;
    // An update rather than a read: on PostgreSQL it holds the row until the caller's transaction ends, so
    // another client's take-over waits for that commit instead of coming between the check and it.
    TAqApi q(connection);
    q.SetMaxRuns(1);
    // Setting val to itself changes no data; the row count tells whether id and client still
    // match. Call it inside the transaction whose writes depend on the lead.
    q.SetSql(QStringLiteral("update top_attrs set val=val where top_attrs_id=:id and val=:val"))
        .Bind(QStringLiteral(":id"), id)
        .Bind(QStringLiteral(":val"), LocalClientId());
    if (q.ExecSql() > 0)
        return true;
    TAqApi read(connection);
    read.SetSql(QStringLiteral("select val from top_attrs where ") + LeaderWhere + QStringLiteral(" order by top_attrs_id")
                + connection.Dialect().Limit(1));
    read.Open();
    LeadLost(read.Eof() ? QString() : read.Data().Field(0).AsString());
    return false;
}

void TOrderPoller::LeadLost(const QString &holder)
{
    // The same holder is reported once; a different or empty one is logged again.
    // FActiveSyncRecordId stays set, so StopPoller still runs its closing steps and plans the next
    // run.
    if (FLeadLost.exchange(true) && !holder.isEmpty() && holder == ActiveClientId())
        return;  // told already
    {
        std::lock_guard lock(FTextLock);
        FActiveClientId = holder;
    }
    LogClaim(false, holder);
}

void TOrderPoller::AddInserted(int count)
{
    FTotalInserted.fetch_add(count);
}

void TOrderPoller::StopPoller(IDBProvider *provider)
{
    const int id = FActiveSyncRecordId.load();
    if (id <= 0 || !provider)
        return;
    // Stopped before the row is cleared; a beat coming after would miss this client's name and
    // report a lost lead.
    StopHeartbeat();
    // Only this client's row: one taken over meanwhile belongs to the client downloading now.
    provider->ExecuteSQL(QStringLiteral("update top_attrs set type_id=0,val='' where top_attrs_id=:id and val=:val"),
                         TIsolationLevel::ilUnspecified,
                         {{QStringLiteral(":id"), id}, {QStringLiteral(":val"), LocalClientId()}});
    LeaveWaitingSlot(*provider);
    FActiveSyncRecordId.store(0);
    TLog::Debug(OrderPollerPollTag, QStringLiteral("拉取操作结束。"));
    const std::weak_ptr<bool> life = FLife;
    RunInMainThread([this, life] {
        if (life.lock())
            AfterOrderPoll();
    });
}

void TOrderPoller::ReleaseOnExit()
{
    if (FActiveSyncRecordId.load() <= 0)
        return;
    // Called from the destructor: errors are logged because none may leave it, and no next run is
    // planned.
    try {
        IDBProvider &db = *GetDBProviders();
        db.ExecuteSQL(QStringLiteral("update top_attrs set type_id=0,val='' where top_attrs_id=:id and val=:val"),
                      TIsolationLevel::ilUnspecified,
                      {{QStringLiteral(":id"), FActiveSyncRecordId.load()}, {QStringLiteral(":val"), LocalClientId()}});
        LeaveWaitingSlot(db);
        FActiveSyncRecordId.store(0);
        TLog::Debug(OrderPollerPollTag, QStringLiteral("拉取操作结束。"));
    } catch (const std::exception &e) {
        TLog::Error(OrderPollerPollTag, QStringLiteral("退出时释放订单拉取失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

void TOrderPoller::AfterOrderPoll()
{
    if (QCoreApplication::closingDown())
        return;
    bool ok = false;
    qint64 interval = TVlmHelper::GetCurrent().GetServerSettings(QStringLiteral("Trade.Poller.Interval"),
                                                                 QStringLiteral("3")).toLongLong(&ok);
    // The setting counts minutes: "5" gives 300 seconds. Text that is no number, or a negative
    // one, falls back to 3, that is 180.
    if (!ok || interval < 0)
        interval = 3;
    if (Enabled())
        RunEvery(quint32(interval * 60));
    const TDateTime next = TDateTime::Now().AddSeconds(double(interval * 60));
    {
        std::lock_guard lock(FTextLock);
        FNextTime = next;
    }
    Pool().Signal(QStringLiteral("Order.Poll.Stop"));
    if (Enabled()) {
        const QString active = ActiveClientId();
        // After a lost lead FActiveClientId names the other client, and the text tells about it
        // instead of this run's count.
        const QString text = !active.isEmpty() && active != LocalClientId()
                                 ? DescribeActiveClient()
                                 : QStringLiteral("本次同步完成，本次同步订单共下载新订单 %1条，下次计划同步时间:%2.")
                                       .arg(FTotalInserted.load())
                                       .arg(next.ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        SetProgress(text, 0, true);
    }
    if (TLocalSettings *settings = TLocalSettings::Current())
        settings->SaveLocalSettings();
    TIniApi().WriteString(QStringLiteral("RefreshTid"), QStringLiteral("LastUpdateTidTime"),
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void TOrderPoller::SetProgress(const QString &text, int progress, bool force)
{
    // An empty text keeps the last hint. Hint and progress are stored before the interval test, so
    // values from a call dropped by it still show at the next delivery unless newer ones replace
    // them.
    if (!text.isEmpty()) {
        std::lock_guard lock(FTextLock);
        FLastHint = text;
    }
    FLastProgress.store(progress);
    const quint32 now = TickCount();
    if (!force && quint32(now - FLastProgressUpdateTick.load()) < ProgressIntervalMs)
        return;
    FLastProgressUpdateTick.store(now);
    const std::weak_ptr<bool> life = FLife;
    RunInMainThread([this, life] {
        if (!life.lock() || QCoreApplication::closingDown())
            return;
        TStatusSink sink;
        {
            std::lock_guard lock(SinkLock);
            // Copied so that it is called without SinkLock; a sink that calls SetStatusSink would
            // otherwise block on it.
            sink = StatusSink;
        }
        if (sink)
            sink(LastHint(), FLastProgress.load());
    });
}

void TOrderPoller::Enable()
{
    // Disable and Enable nest: from 0, two Disable calls give -2; the first Enable finds -2 and
    // only counts, the second finds -1 and starts the task.
    if (FEnableCount.fetch_add(1) == -1)
        Start();
}

void TOrderPoller::Disable()
{
    // Does not wait: a running poll notices through GetTerminated, and a caller that needs it
    // finished waits on Processing or WaitDone.
    FEnableCount.fetch_sub(1);
}

bool TOrderPoller::GetTerminated() const
{
    return !Enabled() || TBaseBackgroundTask::GetTerminated();
}

void TOrderPoller::WaitDone()
{
    // Has no time limit; without a Disable before it, the wait lasts as long as the run does.
    while (Processing())
        TClock::Current().Sleep(50);
}
