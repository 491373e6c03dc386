/*
 * Copies log items marked for the database into top_log without holding up the threads that log.
 * Post, called through TLog, queues an item with its user, and the worker thread runs Flush, which
 * writes the oldest items in one transaction and removes them from the queue after the commit.
 * FLock guards the queue and the stop flag but is not held during database work. Install builds,
 * attaches and starts the one process-wide writer.
 */
#include "data/db_log_writer.h"

#include "data/aq_api.h"
#include "data/sql_api.h"
#include "data/table_api.h"

#include <chrono>

namespace {

std::mutex InstanceLock;
std::unique_ptr<TDBLogWriter> ProcessWriter;

const QString LogTag = QStringLiteral("数据库日志");

// Upper limit of rows per transaction. With 1200 items waiting, the worker runs Flush three times
// in a row, for 500, 500 and 200 rows.
constexpr int BatchSize = 500;

// An absent tag is an empty text, not NULL.
QString Text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

TDBLogWriter::TDBLogWriter(TSettingsSource settings) : FSettings(std::move(settings))
{
}

TDBLogWriter::~TDBLogWriter()
{
    // Detached first, because the callback given to TLog holds this pointer.
    Detach();
    Stop();
}

TDBLogWriter &TDBLogWriter::Install(TSettingsSource settings)
{
    std::lock_guard lock(InstanceLock);
    // A later call returns the existing writer and ignores its settings argument.
    if (!ProcessWriter) {
        ProcessWriter = std::make_unique<TDBLogWriter>(std::move(settings));
        ProcessWriter->Attach();
        ProcessWriter->Start();
    }
    return *ProcessWriter;
}

TDBLogWriter *TDBLogWriter::Instance()
{
    std::lock_guard lock(InstanceLock);
    return ProcessWriter.get();
}

void TDBLogWriter::Attach()
{
    if (FWriterId == 0)
        FWriterId = TLog::AddItemWriter([this](const TLogItem &item) { Post(item); });
}

void TDBLogWriter::Detach()
{
    if (FWriterId != 0) {
        TLog::RemoveItemWriter(FWriterId);
        FWriterId = 0;
    }
}

void TDBLogWriter::Start()
{
    if (FThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        // Cleared before the thread starts; a flag left by an earlier Stop would end the new loop
        // at once.
        FStop = false;
    }
    FThread = std::thread([this] { ThreadBody(); });
}

void TDBLogWriter::Stop()
{
    if (!FThread.joinable())
        return;
    {
        // Set under the lock so that the worker cannot miss the wake-up between testing FStop and
        // going to sleep. The lock is released before the join, since the worker needs it to
        // finish.
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

bool TDBLogWriter::AcceptsItem(const TLogItem &item)
{
    return item.Tag.contains(QLatin1String("Target=DB"));
}

void TDBLogWriter::Post(const TLogItem &item)
{
    if (!AcceptsItem(item))
        return;
    // The user is read when the item is logged, as another may be signed in by the time the row is
    // written.
    TPendingItem pending{item, TableApiSession::CurrentUserId()};
    {
        std::lock_guard lock(FLock);
        FItems.append(std::move(pending));
        // A full queue gives up its oldest items, which bounds memory while the database is
        // unreachable.
        while (FItems.size() > MaxPending)
            FItems.removeFirst();
    }
    FWake.notify_all();
}

int TDBLogWriter::Pending() const
{
    std::lock_guard lock(FLock);
    return int(FItems.size());
}

QString TDBLogWriter::TagValue(const QString &tag, const QString &name)
{
    const QStringList pairs = tag.split(u',');
    for (const QString &pair : pairs) {
        // Splits at the first equals sign, so "Target=DB,tid=a=b" gives "a=b" for tid. A pair
        // without a name is skipped, the first match wins, and spaces are not trimmed.
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0 && pair.left(eq) == name)
            return pair.mid(eq + 1);
    }
    return QString();
}

QString TDBLogWriter::LevelName(TLogLevel level)
{
    switch (level) {
    case TLogLevel::Debug: return QStringLiteral("DEBUG");
    case TLogLevel::Info: return QStringLiteral("MSG");
    case TLogLevel::Warning: return QStringLiteral("WARN");
    case TLogLevel::Error: return QStringLiteral("ERROR");
    }
    return QStringLiteral("MSG");
}

bool TDBLogWriter::EnsureConnection()
{
    const TDbConnectionSettings settings = FSettings();
    const QString conString = TSqlApi::GetConString(settings);
    if (FConnection && conString == FConnectionString && !FConnection->IsBroken())
        return true;
    // The old connection goes first and the string is stored last, so an Open that throws leaves
    // no connection and the next call tries again.
    FConnection.reset();
    auto connection = std::make_unique<TDbConnection>();
    connection->Open(settings);
    FConnection = std::move(connection);
    FConnectionString = conString;
    return true;
}

bool TDBLogWriter::Flush()
{
    QList<TPendingItem> batch;
    {
        std::lock_guard lock(FLock);
        // Copied, not taken: a failed write leaves the items queued for the next attempt.
        batch = FItems.mid(0, BatchSize);
    }
    if (batch.isEmpty())
        return true;
    if (FTerminating)
        return false;
    try {
        EnsureConnection();
        TDbTransaction transaction(*FConnection);
        TAqApi insert(*FConnection);
        insert.SetSql(QStringLiteral(
            "INSERT INTO top_log (top_shop_kind,top_seller_nick,top_tid,top_time,top_level,top_category,top_uid,"
            "top_content) VALUES (:kind,:shop,:tid,:time,:level,:category,:uid,:content)"));
        for (const TPendingItem &pending : batch) {
            const TLogItem &item = pending.Item;
            const QString &tag = item.Tag;
            insert.Bind(QStringLiteral(":kind"), Text(TagValue(tag, QStringLiteral("ShopKind"))))
                .Bind(QStringLiteral(":shop"), Text(TagValue(tag, QStringLiteral("Shop"))))
                .Bind(QStringLiteral(":tid"), Text(TagValue(tag, QStringLiteral("tid"))))
                .Bind(QStringLiteral(":time"), item.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
                .Bind(QStringLiteral(":level"), LevelName(item.Level))
                .Bind(QStringLiteral(":category"), Text(TagValue(tag, QStringLiteral("Category"))))
                .Bind(QStringLiteral(":uid"), Text(pending.UserId))
                .Bind(QStringLiteral(":content"), Text(item.Text));
            insert.ExecSql();
        }
        transaction.Commit();
    } catch (const EDatabaseError &error) {
        // The items stay queued; the next batch reconnects.
        FConnection.reset();
        // LogTag lacks "Target=DB", so Post rejects this warning and a failure does not queue more
        // rows.
        TLog::Warning(LogTag, QStringLiteral("写入数据库日志失败，%1 条日志稍后重试：%2").arg(batch.size()).arg(error.Message()));
        return false;
    }
    std::lock_guard lock(FLock);
    // Items dropped for space meanwhile may have moved the batch; drop only what is still at the front.
    int stored = 0;
    while (stored < batch.size() && !FItems.isEmpty() && FItems.first().Item.Time == batch[stored].Item.Time
           && FItems.first().Item.Text == batch[stored].Item.Text) {
        FItems.removeFirst();
        ++stored;
    }
    return true;
}

void TDBLogWriter::ThreadBody()
{
    std::unique_lock lock(FLock);
    while (!FStop) {
        FWake.wait(lock, [this] { return FStop || !FItems.isEmpty(); });
        if (FStop)
            break;
        lock.unlock();
        const bool ok = Flush();
        lock.lock();
        // Waits only for the stop flag, so new items do not cut the retry pause short but Stop
        // does.
        if (!ok)
            FWake.wait_for(lock, std::chrono::milliseconds(RetryWaitMs), [this] { return FStop; });
    }
    // Flush locks FLock itself, so holding it here would deadlock.
    lock.unlock();
    Flush();
    FConnection.reset();
}
