// db_log_writer.h — stores the log items whose tag carries "Target=DB" in top_log, where every office PC
// sees them; items are written in batches on a connection of the writer's own, each value cut to its
// column. Items wait while the database cannot be reached; one the database refuses by itself is tried
// again a few times and then set aside, so the items after it go on.
#pragma once

#include "data/connection/db_connection.h"
#include "runtime/log.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TAqApi;

class TDBLogWriter {
public:
    // Where the writer connects: the main connection's settings, read again before every batch so that
    // another chosen database is picked up.
    using TSettingsSource = std::function<TDbConnectionSettings()>;

    explicit TDBLogWriter(TSettingsSource settings);
    ~TDBLogWriter();
    TDBLogWriter(const TDBLogWriter &) = delete;
    TDBLogWriter &operator=(const TDBLogWriter &) = delete;

    // The process's writer: created and registered with the log on the first call, later calls return it.
    static TDBLogWriter &Install(TSettingsSource settings);
    static TDBLogWriter *Instance();

    // Receives the log's items (registered with TLog by Attach).
    void Attach();
    void Detach();
    // Runs batches on a thread of the writer's own; without it, Flush writes on the calling thread.
    void Start();
    void Stop();

    static bool AcceptsItem(const TLogItem &item);
    // Queues an item when it is meant for the database.
    void Post(const TLogItem &item);
    // Writes the queued items as one transaction; true when they are stored (or there were none). When the
    // database cannot be reached they stay queued, ahead of newer items; when it refuses the batch, each
    // item is written on its own and only the refused ones stay, until their MaxItemTries-th refusal sets
    // them aside (a warning in the log files says what was not stored).
    bool Flush();
    int Pending() const;
    // Batches are not written once the program is ending.
    void SetTerminating(bool terminating) { FTerminating = terminating; }

    // The value of one name=value pair of a tag text ("Target=DB,Category=删除订单,tid=1").
    static QString TagValue(const QString &tag, const QString &name);
    static QString LevelName(TLogLevel level);

    // How long the thread waits after a refused batch before it tries again.
    static constexpr int RetryWaitMs = 5000;
    // Items at most kept while the database refuses them; the oldest go first beyond it.
    static constexpr int MaxPending = 10000;
    static constexpr int MaxItemTries = 3;
    // value cut to a column of width characters (0: no limit), never inside a surrogate pair.
    static QString FitToColumn(const QString &value, int width);

private:
    struct TPendingItem {
        TLogItem Item;
        QString UserId;  // the account signed in when the item was posted
        qint64 Seq = 0;
        int Tries = 0;  // refusals of this item on its own
    };
    void ThreadBody();
    bool EnsureConnection();
    void Insert(TAqApi &insert, const TPendingItem &pending);
    // Removes the written items; counts a refusal of each refused one and sets aside those at the limit.
    void Settle(const QList<qint64> &written, const QList<qint64> &refused);

    TSettingsSource FSettings;
    std::unique_ptr<TDbConnection> FConnection;
    QString FConnectionString;
    QHash<QString, int> FWidths;  // the text columns of top_log and their widths in characters
    qint64 FNextSeq = 0;
    mutable std::mutex FLock;  // guards FItems and FStop
    std::condition_variable FWake;
    QList<TPendingItem> FItems;
    bool FStop = false;
    std::atomic<bool> FTerminating{false};
    std::thread FThread;
    int FWriterId = 0;
};
