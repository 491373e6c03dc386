// queue_api.h — the tables of the cross-client work queue: "top_queue", where each item key is written at
// most once per queue type across all clients of the seller (the unique key decides, so two clients writing
// the same key at the same moment get one row), and "top_session", which server connection belongs to
// which signed-in user.
#pragma once

#include "data/connection/db_connection.h"
#include "runtime/date_time.h"

#include <QString>

#include <vector>

// One work item; the empty item (PushTime zero) stands for "nothing there".
struct TQueueItem {
    qint64 Id = 0;  // its row in "top_queue"; 0 until written
    TDateTime PushTime;
    TDateTime PopTime;
    TDateTime StartTime;
    TDateTime StopTime;
    QString Key;
    QString Params;
    QString PushBy;

    bool IsEmpty() const { return PushTime.IsZero(); }
};

enum class TQueueState { qsTaken = 1, qsDone = 3, qsFailed = 4 };

class TQueueApi {
public:
    static constexpr int MaxKeyLength = 64;
    static constexpr int MaxParamsLength = 2048;
    // Rows live seven days, counted from midnight of the day they fall out.
    static constexpr int KeepHours = 168;

    explicit TQueueApi(TDbConnection &connection);

    // Whether a row can hold the item: a key, and key and parameters within the columns' lengths.
    static bool Fits(const TQueueItem &item);

    // Records this connection as the user's: rows of connections the server no longer has, and this
    // connection's earlier row of the user, go first. Only a database with server processes keeps them.
    void RegisterSession(const QString &uid);
    // The server process ids "top_session" holds for the user.
    std::vector<int> SessionsOf(const QString &uid);
    // Deletes the rows pushed before midnight of now − 168 h; returns how many went.
    int Purge(const TDateTime &now);

    // Writes the items in one transaction, each as taken (state 1) by popBy; answers each item's new row
    // id, or 0 where a row of the same type already had its key (another client's, or an earlier one).
    std::vector<qint64> Take(int typeId, const std::vector<TQueueItem> &items, const QString &pushBy, int popBy);
    // Ends a taken row: done, or failed with the reason. Rows no longer taken stay as they are.
    void Finish(int typeId, const QString &key, TQueueState state, const TDateTime &start, const TDateTime &stop,
                const QString &reason = QString());

private:
    TDbConnection &FConnection;
};
