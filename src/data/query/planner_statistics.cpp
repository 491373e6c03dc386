#include "data/query/planner_statistics.h"

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"

namespace {

// Grown past this many times the rows the statistics were taken over (and by a worthwhile number of rows).
constexpr double kPlannerGrowthFactor = 2.0;
constexpr double kPlannerGrowthRows = 1000.0;

bool PlannerIsPlainTableName(const QString &table)
{
    if (table.isEmpty())
        return false;
    for (const QChar c : table)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

} // namespace

QStringList TPlannerStatistics::RefreshStale(TDbConnection &connection, const QStringList &tables)
{
    QStringList analysed;
    if (!connection.Dialect().IsPostgres())
        return analysed;
    TAqApi q(connection);
    for (const QString &table : tables) {
        if (!PlannerIsPlainTableName(table))
            continue;
        // reltuples: the rows of the last analysis (-1, or 0 with no pages counted, before any);
        // n_live_tup: the server's running count.
        q.SetSql(QStringLiteral("SELECT c.reltuples, COALESCE(s.n_live_tup, 0), "
                                "CASE WHEN s.last_analyze IS NULL AND s.last_autoanalyze IS NULL THEN 1 ELSE 0 END "
                                "FROM pg_class c LEFT JOIN pg_stat_user_tables s ON s.relid = c.oid "
                                "WHERE c.oid = to_regclass(:table)"))
            .Bind(":table", table)
            .Open();
        if (q.Eof())
            continue;
        const double counted = q.Data().Field(0).AsFloat();
        const double live = double(q.Data().Field(1).AsInt64());
        const bool never = q.Data().Field(2).AsInt64() == 1;
        q.Close();
        const bool grown = live > counted * kPlannerGrowthFactor + kPlannerGrowthRows;
        if (!never && !grown)
            continue;
        // The name passed the check above and is one of the caller's own.
        q.SetSql(QStringLiteral("ANALYZE ") + table).ExecSql();
        analysed << table;
    }
    return analysed;
}
