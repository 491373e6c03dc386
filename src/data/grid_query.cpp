/*
 * Runs one table's statement and holds its rows in FData: SetSql stores the statement and
 * parameters, Open executes them and puts the cursor on the first row. Refresh opens again, with
 * either the default statement or the current one, and in the second case walks back to the record
 * number it had before.
 */
#include "data/grid_query.h"

#include "data/table_api.h"

QString TGridQuery::DefaultSqlOf(TTableNameEnum table)
{
    switch (table) {
    case TTableNameEnum::top_item_intemp:
        return QStringLiteral("SELECT * FROM top_item_intemp ORDER BY top_item_intemp_id DESC");
    case TTableNameEnum::top_item_outtemp:
        return QStringLiteral("SELECT * FROM top_item_outtemp ORDER BY top_item_outtemp_id DESC");
    case TTableNameEnum::top_trade:
        return QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC");
    case TTableNameEnum::top_delay_trade:
    case TTableNameEnum::top_illegal_word:
    case TTableNameEnum::top_sms_task:
    case TTableNameEnum::top_trouble_trade:
    case TTableNameEnum::top_user:
    case TTableNameEnum::top_exception_word:
    case TTableNameEnum::top_package:
    case TTableNameEnum::top_log:
        return QString();  // no grid
    default:
        return QStringLiteral("SELECT * FROM ") + TableNameToString(table);
    }
}

void TGridQuery::SetSql(const QString &sql, const TDbParams &params)
{
    FSql = sql;
    FParams = params;
}

void TGridQuery::Open(TDbConnection &connection)
{
    TAqApi query(connection);
    query.SetSql(FSql).Bind(FParams);
    query.Open();
    FData = query.Data();
    FData.First();
}

// recNo counts from 1, and the walk stops at the last row: with 3 rows, MoveTo(5) calls Next twice
// and stays on index 2.
void TGridQuery::MoveTo(int recNo)
{
    FData.First();
    for (int i = 1; i < recNo && FData.RecNo() + 1 < FData.RecordCount(); ++i)
        FData.Next();
}

void TGridQuery::Refresh(TDbConnection &connection, bool doAll)
{
    if (doAll) {
        Close();
        SetSql(FDefaultSql);
        Open(connection);
        return;
    }
    int recNo = 1;
    if (Active()) {
        // Read before Open, which puts the cursor back on the first row.
        recNo = RecNo();
    } else if (FSql.isEmpty()) {
        SetSql(FDefaultSql);
    }
    Open(connection);
    if (recNo >= 2)
        MoveTo(recNo);
}
