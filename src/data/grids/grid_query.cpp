/*
 * Runs a grid's statement in pages and keeps the rows read so far in FData. Open reads the first
 * page and FetchMore appends the next, both with a statement from PageSql whose ordering is
 * completed by the key column. FNextOffset, FMore, FKeyIndex, FHeldKeys and FConnection carry the
 * paging state between calls, so Open has to come before FetchMore, and the connection has to live
 * as long as pages are read. Refresh and Reopen do their reading between two calls of the refresh
 * listener.
 */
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

// Matches a LIMIT with literal numbers at the very end of the statement: "limit 10 offset 20;"
// matches, while a limit inside a closing parenthesis does not.
const QRegularExpression &OwnLimit()
{
    static const QRegularExpression re(QStringLiteral("\\blimit\\s+\\d+(\\s+offset\\s+\\d+)?\\s*;?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

bool TGridQuery::Paged() const
{
    // A statement with its own limit runs as written, since a second LIMIT after it would not
    // parse.
    return FPageSize > 0 && !OwnLimit().match(FSql).hasMatch();
}

namespace {

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The statement's top-level parts that the key ordering depends on, quotes, comments and parentheses
// skipped: where its last ORDER BY begins (-1 without one), and whether it combines results (UNION,
// INTERSECT, EXCEPT) or reads distinct rows, where ordering by a column it does not select fails.
struct TTopLevel {
    int OrderBy = -1;
    int OrderItems = -1;  // just after "BY"
    bool Combined = false;
};

// One pass from left to right, where depth counts the open parentheses. In "SELECT a, (SELECT b
// FROM t ORDER BY b LIMIT 1) FROM u" the ORDER BY stands at depth 1, so OrderBy stays -1. A later
// top-level ORDER BY overwrites an earlier one.
TTopLevel ScanTopLevel(const QString &sql)
{
    TTopLevel top;
    int depth = 0;
    const int n = int(sql.size());
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            const QChar quote = c;
            for (++i; i < n; ++i) {
                if (sql[i] == quote) {
                    // A doubled quote stands for one quote inside the text, so 'it''s' is skipped
                    // whole.
                    if (i + 1 < n && sql[i + 1] == quote) {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'(') {
            ++depth;
            ++i;
            continue;
        }
        if (c == u')') {
            --depth;
            ++i;
            continue;
        }
        if (!IsWordChar(c) || (i > 0 && IsWordChar(sql[i - 1]))) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && IsWordChar(sql[end]))
            ++end;
        const QString word = sql.mid(i, end - i).toUpper();
        if (depth == 0) {
            // COUNT(DISTINCT x) does not set this, because its DISTINCT stands at depth 1.
            if (word == u"UNION" || word == u"INTERSECT" || word == u"EXCEPT" || word == u"DISTINCT") {
                top.Combined = true;
            } else if (word == u"ORDER") {
                int j = end;
                while (j < n && sql[j].isSpace())
                    ++j;
                if (j + 2 <= n && sql.mid(j, 2).compare(QLatin1String("BY"), Qt::CaseInsensitive) == 0
                    && (j + 2 == n || !IsWordChar(sql[j + 2]))) {
                    top.OrderBy = i;
                    top.OrderItems = j + 2;
                }
            }
        }
        i = end;
    }
    return top;
}

// Whether the last item of an ORDER BY list sorts downwards.
bool LastItemDescending(const QString &items)
{
    // Commas inside parentheses do not split items: in "a, max(b, c) DESC" the last item is
    // "max(b, c) DESC", which gives true, while "a DESC, b" gives false.
    int depth = 0, start = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i] == u'(')
            ++depth;
        else if (items[i] == u')')
            --depth;
        else if (items[i] == u',' && depth == 0)
            start = i + 1;
    }
    static const QRegularExpression desc(QStringLiteral("\\bDESC\\s*$"), QRegularExpression::CaseInsensitiveOption);
    return desc.match(items.mid(start).trimmed()).hasMatch();
}

// Callers append text to the result, and after a semicolon it would begin a new statement.
QString WithoutTrailingSemicolons(QString sql)
{
    sql = sql.trimmed();
    while (sql.endsWith(u';'))
        sql.chop(1);
    return sql.trimmed();
}

} // namespace

// Pages cut by LIMIT and OFFSET fit together when rows with equal sort values keep one order
// across statements, which a unique key ensures. With key top_trade_id, "ORDER BY top_xuhao DESC"
// becomes "ORDER BY top_xuhao DESC,top_trade_id DESC". The ORDER BY list must end the statement,
// as the key is simply appended.
QString TGridQuery::KeyOrderedSql(const QString &sql, const QString &keyColumn)
{
    const QString text = WithoutTrailingSemicolons(sql);
    if (keyColumn.isEmpty())
        return text;
    const TTopLevel top = ScanTopLevel(text);
    if (top.Combined)
        return text;
    if (top.OrderBy < 0)
        return text + QStringLiteral(" ORDER BY ") + keyColumn;
    // The key sorts the way the last item does, so that an index over that item (which ends with the key
    // on SQLite) still serves the ordering.
    return text + u',' + keyColumn + (LastItemDescending(text.mid(top.OrderItems)) ? QStringLiteral(" DESC") : QString());
}

QString TGridQuery::PageSql(int offset, int rows) const
{
    // One row more than the page tells whether another page follows without counting the result.
    return KeyOrderedSql(FSql, FKeyColumn) + QStringLiteral(" LIMIT %1 OFFSET %2").arg(rows).arg(offset);
}

void TGridQuery::HoldKeys(int fromRow)
{
    if (FKeyIndex < 0)
        return;
    for (int r = fromRow; r < FData.RecordCount(); ++r)
        FHeldKeys.insert(FData.Value(r, FKeyIndex).toString());
}

void TGridQuery::Open(TDbConnection &connection)
{
    TAqApi query(connection);
    const bool paged = Paged();
    // With a page size of 200 this asks for LIMIT 201; a 201st row is dropped below and sets
    // FMore.
    query.SetSql(paged ? PageSql(0, FPageSize + 1) : FSql).Bind(FParams);
    ++FStatementCount;
    query.Open();
    FData = query.Data();
    FMore = false;
    FConnection = &connection;
    FHeldKeys.clear();
    FKeyIndex = -1;
    if (paged && FData.RecordCount() > FPageSize) {
        FData.RemoveLast();
        FMore = true;
    }
    FNextOffset = FData.RecordCount();
    if (paged && !FKeyColumn.isEmpty()) {
        // Stays -1 when the result lacks the key column; FetchMore then reads without overlap and
        // without looking for repeats.
        FKeyIndex = int(FData.FieldNames().indexOf(FKeyColumn));
        for (int i = 0; FKeyIndex < 0 && i < FData.FieldNames().size(); ++i)
            if (FData.FieldNames()[i].compare(FKeyColumn, Qt::CaseInsensitive) == 0)
                FKeyIndex = i;
        HoldKeys(0);
    }
    FData.First();
}

bool TGridQuery::FetchMore()
{
    if (!CanFetchMore())
        return false;
    // The page starts a page's worth of rows back: rows removed ahead of it since the last read moved
    // later rows forward, and those are read again rather than skipped.
    const int overlap = FKeyIndex >= 0 ? std::min(FNextOffset, FPageSize) : 0;
    const int start = FNextOffset - overlap;
    const int wanted = overlap + FPageSize;
    TAqApi query(*FConnection);
    query.SetSql(PageSql(start, wanted + 1)).Bind(FParams);
    ++FStatementCount;
    query.Open();
    TDataSet &page = query.Data();
    const int rows = std::min(page.RecordCount(), wanted);
    FMore = page.RecordCount() > wanted;
    FNextOffset = start + rows;
    const int columns = page.FieldCount();
    int appended = 0;
    for (int r = 0; r < rows; ++r) {
        if (FKeyIndex >= 0) {
            const QString key = page.Value(r, FKeyIndex).toString();
            if (FHeldKeys.contains(key))
                continue;  // held already: read again because of the overlap, or moved by an insert ahead
            FHeldKeys.insert(key);
        }
        QList<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << page.Value(r, c);
        FData.AppendRow(std::move(row));
        ++appended;
    }
    // True without new rows when more follow, so that the loops in FetchAll and MoveTo go on; each
    // such read still moves FNextOffset forward by a page.
    return appended > 0 || FMore;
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
    // recNo counts from 1, the cursor in FData from 0.
    FData.SetRecNo(recNo - 1);
}

void TGridQuery::Refresh(TDbConnection &connection, bool doAll)
{
    if (FRefreshListener) {
        FRefreshListener(true);
        // The second call is made by a destructor, so the listener hears the end of the refresh
        // even when the statement throws; TGridModel needs it to end its model reset.
        struct TAfter {
            TGridQuery *query;
            ~TAfter() { if (query->FRefreshListener) query->FRefreshListener(false); }
        } after{this};
        RefreshRows(connection, doAll);
        return;
    }
    RefreshRows(connection, doAll);
}

void TGridQuery::Reopen(TDbConnection &connection, const QString &sql, const TDbParams &params)
{
    struct TAfter {
        TGridQuery *query;
        ~TAfter()
        {
            if (query->FRefreshListener)
                query->FRefreshListener(false);
            // Cleared after the listener has run, because TGridModel::RestoreKey asks Reopening()
            // whether to read on for the old row.
            query->FReopening = false;
        }
    };
    FReopening = true;
    if (FRefreshListener)
        FRefreshListener(true);
    const TAfter after{this};
    Close();
    SetSql(sql, params);
    Open(connection);
}

void TGridQuery::RefreshRows(TDbConnection &connection, bool doAll)
{
    if (doAll) {
        Close();
        SetSql(FDefaultSql);
        Open(connection);
        return;
    }
    // Open reads just the first page and resets the cursor, so the position is taken first and
    // MoveTo reads on: record 450 with pages of 200 takes two more pages.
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
