/*
 * Queues log items meant for the database in memory and writes them to top_log from a background
 * thread. Post numbers an item, appends it under FLock and wakes ThreadBody, which runs Flush.
 * Flush copies a batch, writes it without holding the lock, and lets Settle take out of the queue,
 * by number, what was stored or given up. A false result makes the thread pause before the next
 * try. Install attaches before it starts the thread; destruction detaches before it stops it.
 */
#include "data/query/db_log_writer.h"

#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"
#include "data/table_api.h"

#include <chrono>

namespace {

// Guards ProcessWriter, so two threads calling Install at once still create one writer.
std::mutex InstanceLock;
std::unique_ptr<TDBLogWriter> ProcessWriter;

// Carries no "Target=DB", so AcceptsItem turns the writer's own warnings away instead of queueing
// them for the database that just failed.
const QString DbLogWriterLogTag = QStringLiteral("数据库日志");

constexpr int BatchSize = 500;

// An absent tag is an empty text, not NULL.
QString DbLogWriterText(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

TDBLogWriter::TDBLogWriter(TSettingsSource settings) : FSettings(std::move(settings))
{
}

TDBLogWriter::~TDBLogWriter()
{
    Detach();
    Stop();
}

TDBLogWriter &TDBLogWriter::Install(TSettingsSource settings)
{
    std::lock_guard lock(InstanceLock);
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
        FStop = false;
    }
    FThread = std::thread([this] { ThreadBody(); });
}

void TDBLogWriter::Stop()
{
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        // Set under the lock so that ThreadBody cannot miss the wake-up between testing FStop and
        // going to sleep.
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
    TPendingItem pending{item, TableApiSession::CurrentAccount()};
    {
        std::lock_guard lock(FLock);
        // Numbers rise in queue order; Settle finds items by them even after older ones were
        // dropped from the front.
        pending.Seq = ++FNextSeq;
        FItems.append(std::move(pending));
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
        const qsizetype eq = pair.indexOf(u'=');
        // The first matching pair wins, and only its first "=" splits it: "a=b=c" gives "b=c" for
        // "a". A pair with no name before "=" is skipped.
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

QString TDBLogWriter::FitToColumn(const QString &value, int width)
{
    if (width <= 0 || value.size() <= width)
        return value;
    QString cut = value.left(width);
    // With width 3, "ab" followed by an emoji (two UTF-16 units) is cut after the emoji's first
    // half; that half goes too, leaving "ab".
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

bool TDBLogWriter::EnsureConnection()
{
    const TDbConnectionSettings settings = FSettings();
    const QString conString = TSqlApi::GetConString(settings);
    if (FConnection && conString == FConnectionString && !FConnection->IsBroken())
        return true;
    // Dropped before the new one opens: if Open throws, FConnection stays null, which Flush takes
    // as an unreachable database rather than a refused batch.
    FConnection.reset();
    auto connection = std::make_unique<TDbConnection>();
    connection->Open(settings);
    // Another database may have other widths.
    FWidths = connection->TextColumnWidths(QStringLiteral("top_log"));
    FConnection = std::move(connection);
    FConnectionString = conString;
    return true;
}

void TDBLogWriter::Insert(TAqApi &insert, const TPendingItem &pending)
{
    const TLogItem &item = pending.Item;
    const QString &tag = item.Tag;
    // A value longer than its column would fail the whole item (PostgreSQL refuses it; SQLite would
    // keep more than the column holds elsewhere): it is cut to fit on both.
    auto text = [this](const char *column, const QString &value) {
        // A column missing from FWidths yields 0, which FitToColumn takes as no limit.
        return DbLogWriterText(FitToColumn(value, FWidths.value(QLatin1String(column))));
    };
    insert.Bind(QStringLiteral(":kind"), text("top_shop_kind", TagValue(tag, QStringLiteral("ShopKind"))))
        .Bind(QStringLiteral(":shop"), text("top_seller_nick", TagValue(tag, QStringLiteral("Shop"))))
        .Bind(QStringLiteral(":tid"), text("top_tid", TagValue(tag, QStringLiteral("tid"))))
        .Bind(QStringLiteral(":time"), item.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
        .Bind(QStringLiteral(":level"), text("top_level", LevelName(item.Level)))
        .Bind(QStringLiteral(":category"), text("top_category", TagValue(tag, QStringLiteral("Category"))))
        .Bind(QStringLiteral(":uid"), text("top_uid", pending.UserId))
        .Bind(QStringLiteral(":content"), text("top_content", item.Text));
    insert.ExecSql();
}

void TDBLogWriter::Settle(const QList<qint64> &written, const QList<qint64> &refused)
{
    QList<TPendingItem> setAside;
    {
        std::lock_guard lock(FLock);
        for (auto it = FItems.begin(); it != FItems.end();) {
            // Items in neither list keep their place and their count. Tries rises only for a
            // refused item, so its third refusal takes it from 2 to 3 and sets it aside.
            if (written.contains(it->Seq)) {
                it = FItems.erase(it);
            } else if (refused.contains(it->Seq) && ++it->Tries >= MaxItemTries) {
                setAside << *it;
                it = FItems.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const TPendingItem &pending : setAside) {
        // The last arg call fills %2 to %4 in one pass, so a "%1" inside the item's text is left
        // as it is.
        TLog::Warning(DbLogWriterLogTag, QStringLiteral("数据库拒绝写入日志 %1 次，已放弃这一条（%2 %3）：%4")
                                  .arg(MaxItemTries)
                                  .arg(pending.Item.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                       TagValue(pending.Item.Tag, QStringLiteral("Category")), pending.Item.Text));
    }
}

bool TDBLogWriter::Flush()
{
    QList<TPendingItem> batch;
    {
        std::lock_guard lock(FLock);
        // A copy: the items stay queued until Settle, so a failed write loses nothing. With 1200
        // waiting, successive calls write 500, 500 and 200.
        batch = FItems.mid(0, BatchSize);
    }
    if (batch.isEmpty())
        return true;
    if (FTerminating)
        return false;
    const QString sql = QStringLiteral(
        "INSERT INTO top_log (top_shop_kind,top_seller_nick,top_tid,top_time,top_level,top_category,top_uid,"
        "top_content) VALUES (:kind,:shop,:tid,:time,:level,:category,:uid,:content)");
    QList<qint64> written;
    try {
        EnsureConnection();
        TDbTransaction::Run(*FConnection, [&] {
            TAqApi insert(*FConnection);
            insert.SetSql(sql);
            for (const TPendingItem &pending : batch)
                Insert(insert, pending);
        });
        // Filled only after the transaction has returned, since a rollback would leave none of the
        // items stored.
        for (const TPendingItem &pending : batch)
            written << pending.Seq;
        Settle(written, {});
        return true;
    } catch (const EDatabaseError &error) {
        if (!FConnection || error.IsConnectionLost()) {
            // Nothing to blame on the items: they wait for the database; the next batch reconnects.
            FConnection.reset();
            TLog::Warning(DbLogWriterLogTag, QStringLiteral("写入数据库日志失败，%1 条日志稍后重试：%2").arg(batch.size()).arg(error.Message()));
            return false;
        }
    }
    // The database refused the batch: each item on its own, so that one it refuses holds back no other.
    QList<qint64> refused;
    QString lastError;
    for (const TPendingItem &pending : batch) {
        try {
            TAqApi insert(*FConnection);
            insert.SetSql(sql);
            Insert(insert, pending);
            written << pending.Seq;
        } catch (const EDatabaseError &error) {
            lastError = error.Message();
            // The rest of the batch was never tried, so it is not counted as refused; what was
            // written so far is still settled below.
            if (error.IsConnectionLost()) {
                FConnection.reset();
                break;
            }
            refused << pending.Seq;
        }
    }
    Settle(written, refused);
    if (!lastError.isEmpty())
        TLog::Warning(DbLogWriterLogTag, QStringLiteral("写入数据库日志失败，%1 条日志稍后重试：%2").arg(batch.size() - written.size()).arg(lastError));
    return written.size() == batch.size();
}

void TDBLogWriter::ThreadBody()
{
    std::unique_lock lock(FLock);
    while (!FStop) {
        FWake.wait(lock, [this] { return FStop || !FItems.isEmpty(); });
        if (FStop)
            break;
        // Flush takes FLock itself, and Post must not wait for the database.
        lock.unlock();
        const bool ok = Flush();
        lock.lock();
        // Only FStop ends this pause early; newly posted items do not.
        if (!ok)
            FWake.wait_for(lock, std::chrono::milliseconds(RetryWaitMs), [this] { return FStop; });
    }
    lock.unlock();
    // One last batch of at most BatchSize items, written after the stop unless FTerminating is
    // set.
    Flush();
    FConnection.reset();
}
