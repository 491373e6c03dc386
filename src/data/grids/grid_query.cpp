#include "data/grids/grid_query.h"

#include "data/table_api.h"

#include <QRegularExpression>

#include <algorithm>

QString TGridQuery::DefaultSqlOf(TTableNameEnum table)
{
    switch (table) {
    case TTableNameEnum::top_item_intemp:
        return QStringLiteral("SELECT * FROM top_item_intemp ORDER BY top_item_intemp_id DESC");
    case TTableNameEnum::top_item_outtemp:
        return QStringLiteral("SELECT * FROM top_item_outtemp ORDER BY top_item_outtemp_id DESC");
    case TTableNameEnum::top_trade:
        return QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC");
    case TTableNameEnum::top_physical_key:
        return QStringLiteral("SELECT * FROM top_physical_key ORDER BY top_physical_key_id");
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

namespace {

const QRegularExpression &OwnLimit()
{
    static const QRegularExpression re(QStringLiteral("\\blimit\\s+\\d+(\\s+offset\\s+\\d+)?\\s*;?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

bool TGridQuery::Paged() const
{
    return FPageSize > 0 && !OwnLimit().match(FSql).hasMatch();
}

QString TGridQuery::PageSql(int offset) const
{
    QString sql = FSql.trimmed();
    while (sql.endsWith(u';'))
        sql.chop(1);
    // One row more than the page tells whether another page follows without counting the result.
    return sql + QStringLiteral(" LIMIT %1 OFFSET %2").arg(FPageSize + 1).arg(offset);
}

void TGridQuery::Open(TDbConnection &connection)
{
    TAqApi query(connection);
    const bool paged = Paged();
    query.SetSql(paged ? PageSql(0) : FSql).Bind(FParams);
    ++FStatementCount;
    query.Open();
    FData = query.Data();
    FMore = false;
    FConnection = &connection;
    if (paged && FData.RecordCount() > FPageSize) {
        FData.RemoveLast();
        FMore = true;
    }
    FData.First();
}

bool TGridQuery::FetchMore()
{
    if (!CanFetchMore())
        return false;
    TAqApi query(*FConnection);
    query.SetSql(PageSql(FData.RecordCount())).Bind(FParams);
    ++FStatementCount;
    query.Open();
    TDataSet &page = query.Data();
    const int rows = std::min(page.RecordCount(), FPageSize);
    FMore = page.RecordCount() > FPageSize;
    const int columns = page.FieldCount();
    for (int r = 0; r < rows; ++r) {
        QList<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << page.Value(r, c);
        FData.AppendRow(std::move(row));
    }
    return rows > 0;
}

void TGridQuery::FetchAll()
{
    while (FetchMore()) {
    }
}

void TGridQuery::MoveTo(int recNo)
{
    while (recNo > FData.RecordCount() && FetchMore()) {
    }
    FData.SetRecNo(recNo - 1);
}

void TGridQuery::Refresh(TDbConnection &connection, bool doAll)
{
    if (FRefreshListener) {
        FRefreshListener(true);
        struct TAfter {
            TGridQuery *query;
            ~TAfter() { if (query->FRefreshListener) query->FRefreshListener(false); }
        } after{this};
        RefreshRows(connection, doAll);
        return;
    }
    RefreshRows(connection, doAll);
}

void TGridQuery::RefreshRows(TDbConnection &connection, bool doAll)
{
    if (doAll) {
        Close();
        SetSql(FDefaultSql);
        Open(connection);
        return;
    }
    int recNo = 1;
    if (Active()) {
        recNo = RecNo();
    } else if (FSql.isEmpty()) {
        SetSql(FDefaultSql);
    }
    Open(connection);
    if (recNo >= 2)
        MoveTo(recNo);
}
