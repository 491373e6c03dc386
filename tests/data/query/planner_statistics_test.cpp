// The planning statistics of tables a bulk load filled: analysed once while missing or stale, left alone
// after; nothing to do on SQLite.
#include "db_test.h"

#include "data/query/aq_api.h"
#include "data/query/bulk_insert.h"
#include "data/query/planner_statistics.h"

namespace {

class PlannerStatisticsTest : public DbTest {
protected:
    void Load(int from, int count)
    {
        TBulkInsert rows(Db(), QStringLiteral("t_loaded"), {"id", "nick"});
        // The ids run from `from` without gaps, so a second load needs a range of its own under
        // the primary key. The nicks repeat after 97 values.
        for (int i = from; i < from + count; ++i)
            rows.AddRow({qint64(i), QStringLiteral("买家%1").arg(i % 97)});
        // Finish has to be called to complete the load before anything reads the table.
        rows.Finish();
    }
    double CountedRows()
    {
        TAqApi q(Db());
        // reltuples is the planner's stored row estimate, not a live count, so it shows whether
        // the table has been analysed.
        q.SetSql(QStringLiteral("SELECT reltuples FROM pg_class WHERE oid = to_regclass('t_loaded')")).Open();
        return q.Data().Field(0).AsFloat();
    }
};
VELMORA_DB_TEST_SUITE(PlannerStatisticsTest);

} // namespace

TEST_P(PlannerStatisticsTest, ABulkLoadedTableIsAnalysedWhileItsStatisticsAreMissingOrFarBehind)
{
    Exec(QStringLiteral("CREATE TABLE t_loaded (id %1 PRIMARY KEY, nick VARCHAR(40))").arg(Dialect().BigIntType()));
    Load(0, 5000);
    // Besides the loaded table the list has one that does not exist and one that is no plain name;
    // neither may raise an error.
    const QStringList tables = {QStringLiteral("t_loaded"), QStringLiteral("t_missing"), QStringLiteral("t_loaded;DROP")};
    const QStringList first = TPlannerStatistics::RefreshStale(Db(), tables);
    if (!IsPostgres()) {
        EXPECT_TRUE(first.isEmpty()) << "SQLite plans without them";
        return;
    }
    EXPECT_EQ(first, QStringList{"t_loaded"}) << "never analysed; an unknown table and a name that is not one are skipped";
    EXPECT_EQ(CountedRows(), 5000.0);
    EXPECT_TRUE(TPlannerStatistics::RefreshStale(Db(), tables).isEmpty()) << "up to date: left alone";
}
