#include "data/trades/trade_search_index.h"

#include "data/query/aq_api.h"
#include "data/connection/db_connection.h"

#include <QStringList>

namespace {

QString Concat(const QString &prefix, const QStringList &columns)
{
    QStringList parts;
    for (const QString &c : columns)
        parts << "COALESCE(CAST(" + prefix + c + " AS TEXT),'')";
    // A separator no keyword holds, so no match spans two columns.
    return parts.join(QStringLiteral("||char(1)||"));
}

QString Exists(TDbConnection &c, const QString &type, const QString &name)
{
    TAqApi q(c);
    q.SetSql(QStringLiteral("SELECT name FROM sqlite_master WHERE type = :type AND name = :name")).Bind(":type", type).Bind(":name", name).Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

void TradeSearchIndexRun(TDbConnection &c, const QString &sql) { TAqApi(c).SetSql(sql).ExecSql(); }

struct TIndexDef {
    QString Index;      // the fts5 table
    QString Table;      // the indexed table
    QString Key;        // its integer key (the index's rowid)
    QString Values;     // the index columns' values over a row alias "%1"
    QString Columns;    // the index's own columns
    QStringList Watched;
};

QList<TIndexDef> Definitions()
{
    using namespace TradeSearchIndex;
    return {
        {QString::fromLatin1(TradeIndex), QStringLiteral("top_trade"), QStringLiteral("top_trade_id"),
         Concat(QStringLiteral("%1."), IndexedTradeColumns()) + ',' + Concat(QStringLiteral("%1."), ReceiverColumns()),
         QStringLiteral("doc,recv"), IndexedTradeColumns() + ReceiverColumns()},
        {QString::fromLatin1(LineIndex), QStringLiteral("top_order"), QStringLiteral("top_order_id"), Concat(QStringLiteral("%1."), LineColumns()),
         QStringLiteral("doc"), LineColumns()},
    };
}

// Whether the index's update trigger watches the columns this definition names (an older index also
// watched the audit memo).
bool CurrentForm(TDbConnection &c, const TIndexDef &d)
{
    TAqApi q(c);
    q.SetSql(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = :name")).Bind(":name", d.Index + QStringLiteral("_au")).Open();
    return !q.Eof() && q.Data().Field(0).AsString().contains("UPDATE OF " + d.Watched.join(u',') + ',' + d.Key + " ON");
}

} // namespace

const QStringList &TradeSearchIndex::TradeColumns()
{
    static const QStringList columns = QStringLiteral(
        "top_xuhao,top_tid,top_buyer_message,top_seller_memo,top_seller_nick,top_buyer_nick,top_receiver_state,"
        "top_receiver_city,top_receiver_district,top_receiver_town,top_receiver_zip,top_buyer_email,top_target_id,"
        "top_company_name,top_out_sid,top_exception_memo,top_company_reason,top_gift_item_name,top_invoice_info,"
        "top_custom_memo,top_agent_nick,top_day_no,top_template_name").split(u',');
    return columns;
}

const QStringList &TradeSearchIndex::IndexedTradeColumns()
{
    static const QStringList columns = [] {
        QStringList all = TradeColumns();
        all.removeAll(QString::fromLatin1(MemoColumn));
        return all;
    }();
    return columns;
}

const QStringList &TradeSearchIndex::LineColumns()
{
    static const QStringList columns = QStringLiteral(
        "top_title,top_sku_properties_name,top_item_meal_name,top_outer_iid,top_outer_sid,top_short_title,"
        "top_sku_short_title").split(u',');
    return columns;
}

const QStringList &TradeSearchIndex::ReceiverColumns()
{
    static const QStringList columns{QStringLiteral("top_search_recv_name"), QStringLiteral("top_search_recv_phone"),
                                     QStringLiteral("top_search_recv_mobile"), QStringLiteral("top_search_recv_addr")};
    return columns;
}

namespace {

QString SearchIndexPgText(const QString &alias, const QStringList &columns)
{
    QStringList parts;
    for (const QString &col : columns)
        parts << "COALESCE(CAST(" + alias + col + " AS TEXT),'')";
    return '(' + parts.join(QStringLiteral("||chr(1)||")) + ')';
}

const char *const SearchIndexPgTrade = "top_trade_words_trgm";
const char *const SearchIndexPgLine = "top_order_words_trgm";

bool SearchIndexPgExists(TDbConnection &c, const char *name)
{
    TAqApi q(c);
    q.SetSql(QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname = :name")).Bind(":name", QString::fromLatin1(name)).Open();
    return !q.Eof();
}

bool SearchIndexPgPrepare(TDbConnection &c)
{
    if (SearchIndexPgExists(c, SearchIndexPgTrade) && SearchIndexPgExists(c, SearchIndexPgLine))
        return true;
    try {
        TradeSearchIndexRun(c, QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
    } catch (const EDatabaseError &) {
        // Without pg_trgm (or the right to add it) the search scans.
        return false;
    }
    TradeSearchIndexRun(c, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON top_trade USING gin (%2 gin_trgm_ops)")
               .arg(QString::fromLatin1(SearchIndexPgTrade), TradeSearchIndex::PgTradeText()));
    TradeSearchIndexRun(c, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON top_order USING gin (%2 gin_trgm_ops)")
               .arg(QString::fromLatin1(SearchIndexPgLine), TradeSearchIndex::PgLineText()));
    return true;
}

} // namespace

QString TradeSearchIndex::PgTradeText(const QString &alias)
{
    return SearchIndexPgText(alias, TradeColumns() + ReceiverColumns());
}

QString TradeSearchIndex::PgLineText(const QString &alias)
{
    return SearchIndexPgText(alias, LineColumns());
}

bool TradeSearchIndex::IsOwnTable(const QString &name)
{
    for (const char *index : {TradeIndex, LineIndex}) {
        const QLatin1String own(index);
        if (name.compare(own, Qt::CaseInsensitive) == 0 || name.startsWith(QString(own) + u'_', Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool TradeSearchIndex::Ready(TDbConnection &c)
{
    if (!c.Dialect().IsSqlite())
        return SearchIndexPgExists(c, SearchIndexPgTrade) && SearchIndexPgExists(c, SearchIndexPgLine);
    for (const TIndexDef &d : Definitions())
        if (Exists(c, QStringLiteral("table"), d.Index).isEmpty() || Exists(c, QStringLiteral("trigger"), d.Index + QStringLiteral("_ai")).isEmpty())
            return false;
    return true;
}

bool TradeSearchIndex::Prepare(TDbConnection &c)
{
    if (!c.Dialect().IsSqlite())
        return SearchIndexPgPrepare(c);
    // The audit marks tens of thousands of orders in one run; the memo it writes is found through its
    // own index (a few distinct texts), so that no mark re-indexes the order's text.
    TradeSearchIndexRun(c, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON top_trade (%2)")
                               .arg(QString::fromLatin1(MemoIndex), QString::fromLatin1(MemoColumn)));
    for (const TIndexDef &d : Definitions()) {
        const QString insertTrigger = d.Index + QStringLiteral("_ai");
        if (!Exists(c, QStringLiteral("table"), d.Index).isEmpty() && !Exists(c, QStringLiteral("trigger"), insertTrigger).isEmpty() &&
            CurrentForm(c, d))
            continue;
        TDbTransaction t(c);
        try {
            // An index of an older form (one that held the audit memo) is built again in this one.
            if (!CurrentForm(c, d))
                TradeSearchIndexRun(c, "DROP TABLE IF EXISTS " + d.Index);
            TradeSearchIndexRun(c, "CREATE VIRTUAL TABLE IF NOT EXISTS " + d.Index + " USING fts5(" + d.Columns +
                       ", tokenize='trigram')");
        } catch (const EDatabaseError &) {
            // An SQLite without trigram or contentless deletes: the search scans.
            return false;
        }
        for (const QString &sql : RefillStatements(d.Index))
            TradeSearchIndexRun(c, sql);
        for (const char *suffix : {"_ai", "_au", "_ad"})
            TradeSearchIndexRun(c, "DROP TRIGGER IF EXISTS " + d.Index + QLatin1String(suffix));
        const QString add = "INSERT INTO " + d.Index + "(rowid," + d.Columns + ") VALUES (new." + d.Key + ',' + d.Values.arg("new") + ");";
        const QString drop = "DELETE FROM " + d.Index + " WHERE rowid = old." + d.Key + ';';
        TradeSearchIndexRun(c, "CREATE TRIGGER " + d.Index + "_ai AFTER INSERT ON " + d.Table + " BEGIN " + add + " END");
        TradeSearchIndexRun(c, "CREATE TRIGGER " + d.Index + "_au AFTER UPDATE OF " + d.Watched.join(u',') + ',' + d.Key + " ON " + d.Table +
                   " BEGIN " + drop + ' ' + add + " END");
        TradeSearchIndexRun(c, "CREATE TRIGGER " + d.Index + "_ad AFTER DELETE ON " + d.Table + " BEGIN " + drop + " END");
        t.Commit();
    }
    return true;
}

QStringList TradeSearchIndex::RefillStatements(const QString &index)
{
    for (const TIndexDef &d : Definitions()) {
        if (d.Index == index)
            return {"DELETE FROM " + d.Index,
                    "INSERT INTO " + d.Index + "(rowid," + d.Columns + ") SELECT " + d.Key + ',' + d.Values.arg(d.Table) + " FROM " + d.Table};
    }
    return {};
}

bool TradeSearchIndex::Narrows(const QString &text)
{
    return text.toUcs4().size() >= 3;
}

QString TradeSearchIndex::MatchText(const QString &columns, const QString &text)
{
    return '{' + columns + "} : \"" + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}
