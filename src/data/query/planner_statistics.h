// planner_statistics.h — the row counts and value spreads the database plans by, brought up to date for
// tables a large load left without them. PostgreSQL plans a table it has never analysed as nearly
// empty: a statement over it that a bulk load just filled (the first download, a rebuilt table) may then
// loop over every row for every row. The server's own analysis comes later, by its clock.
#pragma once

#include <QStringList>

class TDbConnection;

class TPlannerStatistics {
public:
    // Analyses each of the tables (names the code knows, never text from outside) whose statistics are
    // missing or stale: never analysed, or the table has grown well past the rows its statistics count.
    // SQLite plans without them alike; nothing is done there. Returns the tables analysed.
    static QStringList RefreshStale(TDbConnection &connection, const QStringList &tables);
};
