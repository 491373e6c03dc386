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

// The order's text without the columns a waybill run writes.
QStringList OrderDocColumns()
{
    QStringList columns = TradeSearchIndex::IndexedTradeColumns();
    for (const QString &c : TradeSearchIndex::WaybillColumns())
        columns.removeAll(c);
    return columns;
}

QList<TIndexDef> Definitions()
{
    using namespace TradeSearchIndex;
    const QStringList doc = OrderDocColumns();
    return {
        {QString::fromLatin1(TradeIndex), QStringLiteral("top_trade"), QStringLiteral("top_trade_id"),
         Concat(QStringLiteral("%1."), doc) + ',' + Concat(QStringLiteral("%1."), ReceiverColumns()), QStringLiteral("doc,recv"),
         doc + ReceiverColumns()},
        // A waybill number, its day number, template and courier are written to every order a run prints:
        // each such write re-indexes only these few words, not the order's messages and receiver.
        {QString::fromLatin1(WaybillIndex), QStringLiteral("top_trade"), QStringLiteral("top_trade_id"),
         Concat(QStringLiteral("%1."), WaybillColumns()), QStringLiteral("doc"), WaybillColumns()},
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

const QStringList &TradeSearchIndex::WaybillColumns()
{
    static const QStringList columns = QStringLiteral("top_company_name,top_out_sid,top_day_no,top_template_name").split(u',');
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

// The order's text, kept in a table of its own (TradeIndex: the order's key and its text) by triggers:
// an index over top_trade itself took a new entry for every new row version, and every audit mark or
// tick writes one. Only a change of the text itself rewrites the text's row now.
QString PgOrderText(const QString &alias)
{
    return SearchIndexPgText(alias, TradeSearchIndex::IndexedTradeColumns() + TradeSearchIndex::ReceiverColumns());
}

// The table, functions and triggers keeping the order's text, and its index; a function made again
// replaces the one before.
QStringList PgTextStatements()
{
    const QString words = QString::fromLatin1(TradeSearchIndex::TradeIndex);
    QStringList watched = TradeSearchIndex::IndexedTradeColumns() + TradeSearchIndex::ReceiverColumns();
    watched << QStringLiteral("top_trade_id");
    return {
        "CREATE TABLE IF NOT EXISTS " + words + " (top_trade_id BIGINT PRIMARY KEY, words TEXT NOT NULL)",
        // New orders arrive by the page: their texts go in one statement per statement.
        "CREATE OR REPLACE FUNCTION " + words + "_added() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN "
        "INSERT INTO " + words + " (top_trade_id, words) SELECT a.top_trade_id, " + PgOrderText(QStringLiteral("a.")) +
            " FROM added a ON CONFLICT (top_trade_id) DO UPDATE SET words = excluded.words; RETURN NULL; END $body$",
        "CREATE OR REPLACE FUNCTION " + words + "_changed() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN "
        "UPDATE " + words + " SET top_trade_id = NEW.top_trade_id, words = " + PgOrderText(QStringLiteral("NEW.")) +
            " WHERE top_trade_id = OLD.top_trade_id; "
            "IF NOT FOUND THEN INSERT INTO " + words + " (top_trade_id, words) VALUES (NEW.top_trade_id, " + PgOrderText(QStringLiteral("NEW.")) +
            ") ON CONFLICT (top_trade_id) DO UPDATE SET words = excluded.words; END IF; RETURN NULL; END $body$",
        "CREATE OR REPLACE FUNCTION " + words + "_dropped() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN "
        "DELETE FROM " + words + " w USING dropped d WHERE w.top_trade_id = d.top_trade_id; RETURN NULL; END $body$",
        "DROP TRIGGER IF EXISTS " + words + "_ai ON top_trade",
        "DROP TRIGGER IF EXISTS " + words + "_au ON top_trade",
        "DROP TRIGGER IF EXISTS " + words + "_ad ON top_trade",
        "CREATE TRIGGER " + words + "_ai AFTER INSERT ON top_trade REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION " +
            words + "_added()",
        // Fires only where the text changed: the audit's marks and the ticks leave it alone.
        "CREATE TRIGGER " + words + "_au AFTER UPDATE OF " + watched.join(u',') + " ON top_trade FOR EACH ROW WHEN (" +
            PgOrderText(QStringLiteral("OLD.")) + " IS DISTINCT FROM " + PgOrderText(QStringLiteral("NEW.")) +
            " OR OLD.top_trade_id IS DISTINCT FROM NEW.top_trade_id) EXECUTE FUNCTION " + words + "_changed()",
        "CREATE TRIGGER " + words + "_ad AFTER DELETE ON top_trade REFERENCING OLD TABLE AS dropped FOR EACH STATEMENT EXECUTE FUNCTION " +
            words + "_dropped()",
        "DELETE FROM " + words,
        "INSERT INTO " + words + " (top_trade_id, words) SELECT top_trade_id, " + PgOrderText(QString()) + " FROM top_trade",
        "CREATE INDEX IF NOT EXISTS " + QString::fromLatin1(SearchIndexPgTrade) + " ON " + words + " USING gin (words gin_trgm_ops)",
    };
}

// The parts of the index there are: the text index on its table, the line index, the three triggers.
bool SearchIndexPgComplete(TDbConnection &c)
{
    TAqApi q(c);
    q.SetSql(QStringLiteral("SELECT (SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND ((indexname = :trade AND "
                            "tablename = :words) OR (indexname = :line AND tablename = 'top_order'))), (SELECT COUNT(*) FROM pg_trigger "
                            "WHERE tgrelid = to_regclass('top_trade') AND tgname IN (:ai, :au, :ad))"))
        .Bind(":trade", QString::fromLatin1(SearchIndexPgTrade))
        .Bind(":words", QString::fromLatin1(TradeSearchIndex::TradeIndex))
        .Bind(":line", QString::fromLatin1(SearchIndexPgLine))
        .Bind(":ai", QString::fromLatin1(TradeSearchIndex::TradeIndex) + QStringLiteral("_ai"))
        .Bind(":au", QString::fromLatin1(TradeSearchIndex::TradeIndex) + QStringLiteral("_au"))
        .Bind(":ad", QString::fromLatin1(TradeSearchIndex::TradeIndex) + QStringLiteral("_ad"))
        .Open();
    return !q.Eof() && q.Data().Field(0).AsInt64() == 2 && q.Data().Field(1).AsInt64() == 3;
}

bool SearchIndexPgPrepare(TDbConnection &c)
{
    if (SearchIndexPgComplete(c))
        return true;
    try {
        TradeSearchIndexRun(c, QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
    } catch (const EDatabaseError &) {
        // Without pg_trgm (or the right to add it) the search scans.
        return false;
    }
    TDbTransaction t(c);
    // The older form indexed top_trade's own columns under the same name.
    TradeSearchIndexRun(c, QStringLiteral("DROP INDEX IF EXISTS %1").arg(QString::fromLatin1(SearchIndexPgTrade)));
    for (const QString &sql : PgTextStatements())
        TradeSearchIndexRun(c, sql);
    TradeSearchIndexRun(c, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON top_order USING gin (%2 gin_trgm_ops)")
               .arg(QString::fromLatin1(SearchIndexPgLine), TradeSearchIndex::PgLineText()));
    t.Commit();
    return true;
}

} // namespace

QString TradeSearchIndex::PgTradeCondition(const QStringList &patterns)
{
    QStringList any;
    for (const QString &pattern : patterns)
        any << QStringLiteral("w.words ILIKE ") + pattern;
    return QStringLiteral("top_trade_id IN (SELECT w.top_trade_id FROM %1 w WHERE %2)")
        .arg(QString::fromLatin1(TradeIndex), any.join(QStringLiteral(" OR ")));
}

QString TradeSearchIndex::PgLineText(const QString &alias)
{
    return SearchIndexPgText(alias, LineColumns());
}

bool TradeSearchIndex::IsOwnTable(const QString &name)
{
    for (const char *index : {TradeIndex, WaybillIndex, LineIndex}) {
        const QLatin1String own(index);
        if (name.compare(own, Qt::CaseInsensitive) == 0 || name.startsWith(QString(own) + u'_', Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool TradeSearchIndex::Ready(TDbConnection &c)
{
    if (!c.Dialect().IsSqlite())
        return SearchIndexPgComplete(c);
    for (const TIndexDef &d : Definitions())
        if (Exists(c, QStringLiteral("table"), d.Index).isEmpty() || Exists(c, QStringLiteral("trigger"), d.Index + QStringLiteral("_ai")).isEmpty())
            return false;
    return true;
}

bool TradeSearchIndex::Prepare(TDbConnection &c)
{
    // The audit marks tens of thousands of orders in one run; the memo it writes is found through its
    // own index (a few distinct texts), so that no mark re-indexes the order's text.
    TradeSearchIndexRun(c, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON top_trade (%2)")
                               .arg(QString::fromLatin1(MemoIndex), QString::fromLatin1(MemoColumn)));
    if (!c.Dialect().IsSqlite())
        return SearchIndexPgPrepare(c);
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

QString TradeSearchIndex::SqliteTradeCondition(const QString &patterns, const QString &waybillPattern)
{
    return QStringLiteral("(top_trade_id IN (SELECT rowid FROM %1 WHERE %1 MATCH %2) OR top_trade_id IN (SELECT rowid FROM %3 WHERE %3 MATCH %4))")
        .arg(QString::fromLatin1(TradeIndex), patterns, QString::fromLatin1(WaybillIndex), waybillPattern);
}
