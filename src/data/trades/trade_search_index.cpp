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
    // Over a row alias "%1": whether the row has words to find at all (empty: every row has).
    QString Filled;
};

// The order's text without the columns a waybill run writes.
QStringList OrderDocColumns()
{
    QStringList columns = TradeSearchIndex::IndexedTradeColumns();
    for (const QString &c : TradeSearchIndex::WaybillColumns())
        columns.removeAll(c);
    return columns;
}

// A row whose columns are all empty or 0 (an unprinted order's waybill columns: the day number is 0) holds
// nothing a keyword of three characters finds.
QString AnyFilled(const QStringList &columns)
{
    QStringList any;
    for (const QString &c : columns)
        any << "COALESCE(CAST(%1." + c + " AS TEXT),'') NOT IN ('','0')";
    return '(' + any.join(QStringLiteral(" OR ")) + ')';
}

QList<TIndexDef> Definitions()
{
    using namespace TradeSearchIndex;
    const QStringList doc = OrderDocColumns();
    return {
        {QString::fromLatin1(TradeIndex), QStringLiteral("top_trade"), QStringLiteral("top_trade_id"),
         Concat(QStringLiteral("%1."), doc) + ',' + Concat(QStringLiteral("%1."), ReceiverColumns()), QStringLiteral("doc,recv"),
         doc + ReceiverColumns(), QString()},
        // A waybill number, its day number, template and courier are written to every order a run prints:
        // each such write re-indexes only these few words, not the order's messages and receiver. An
        // order not yet printed has none of them and no entry.
        {QString::fromLatin1(WaybillIndex), QStringLiteral("top_trade"), QStringLiteral("top_trade_id"),
         Concat(QStringLiteral("%1."), WaybillColumns()), QStringLiteral("doc"), WaybillColumns(), AnyFilled(WaybillColumns())},
        {QString::fromLatin1(LineIndex), QStringLiteral("top_order"), QStringLiteral("top_order_id"), Concat(QStringLiteral("%1."), LineColumns()),
         QStringLiteral("doc"), LineColumns(), QString()},
    };
}

// A page of stored orders writes its rows with the index's own work put off: the triggers only note each
// row's key in the table's page list, and the page's end indexes the noted rows in one statement per
// index, so FTS5 takes a page's texts in one go instead of one row at a time. The page is open while the
// order list holds the row of key 0, written inside the page's transaction (no other connection ever sees
// it). A row new in the page is marked fresh: it has nothing in the index to take out first.
//
// An insert notes the row through one of two small triggers: in the page list, or outside a page in the
// table's list of rows added, whose own trigger indexes the row at once. A trigger run costs in proportion
// to the statements in it even when its condition fails, and a statement that reads the table it writes
// (INSERT … SELECT … WHERE EXISTS) costs a temporary table each time: so the triggers every insert of a
// page runs are small, with plain VALUES, and decide by their WHEN.
struct TIndexedTable {
    QString Table;
    QString Key;
    QString List;     // the page list: key, fresh
    QString Added;    // the rows added outside a page, indexed as they arrive
    QString Trigger;  // the name its insert and delete triggers begin with
};

QList<TIndexedTable> IndexedTables()
{
    return {{QStringLiteral("top_trade"), QStringLiteral("top_trade_id"), QStringLiteral("top_trade_words_page"),
             QStringLiteral("top_trade_words_added"), QStringLiteral("top_trade_words")},
            {QStringLiteral("top_order"), QStringLiteral("top_order_id"), QStringLiteral("top_order_words_page"),
             QStringLiteral("top_order_words_added"), QStringLiteral("top_order_words")}};
}

// The trigger every insert into the table runs.
QString InsertTriggerOf(const QString &table)
{
    for (const TIndexedTable &t : IndexedTables())
        if (t.Table == table)
            return t.Trigger + QStringLiteral("_ai");
    return QString();
}

QString PageOpen()
{
    return QStringLiteral("EXISTS (SELECT 1 FROM top_trade_words_page WHERE id = 0)");
}

QList<TIndexDef> DefinitionsOf(const QString &table)
{
    QList<TIndexDef> defs;
    for (const TIndexDef &d : Definitions())
        if (d.Table == table)
            defs << d;
    return defs;
}

// The columns of the table that some index of it holds, with its key.
QStringList WatchedOf(const QString &table)
{
    QStringList watched;
    for (const TIndexDef &d : DefinitionsOf(table))
        for (const QString &c : d.Watched)
            if (!watched.contains(c))
                watched << c;
    return watched;
}

// The statement that gives rows of the table their entries in the index: the row's values under alias,
// from the rows of from ("" inside a trigger), where condition holds ("" for every row).
QString AddEntries(const TIndexDef &d, const QString &alias, const QString &from, const QString &condition)
{
    QStringList where;
    if (!d.Filled.isEmpty())
        where << d.Filled.arg(alias);
    if (!condition.isEmpty())
        where << condition;
    return "INSERT INTO " + d.Index + "(rowid," + d.Columns + ") SELECT " + alias + '.' + d.Key + ',' + d.Values.arg(alias) +
           (from.isEmpty() ? QString() : " FROM " + from) + (where.isEmpty() ? QString() : " WHERE " + where.join(QStringLiteral(" AND ")));
}

struct TTriggerDef {
    QString Name;
    QString Sql;
};

// Every trigger of the index with the statement that makes it, as SQLite keeps it in its schema.
QList<TTriggerDef> Triggers()
{
    QList<TTriggerDef> triggers;
    for (const TIndexedTable &t : IndexedTables()) {
        const QList<TIndexDef> defs = DefinitionsOf(t.Table);
        triggers.append({t.Trigger + QStringLiteral("_ai"), "CREATE TRIGGER " + t.Trigger + "_ai AFTER INSERT ON " + t.Table + " WHEN NOT " +
                                                               PageOpen() + " BEGIN INSERT OR IGNORE INTO " + t.Added + " (id) VALUES (new." +
                                                               t.Key + "); END"});
        triggers.append({t.List + QStringLiteral("_ai"), "CREATE TRIGGER " + t.List + "_ai AFTER INSERT ON " + t.Table + " WHEN " + PageOpen() +
                                                            " BEGIN INSERT OR IGNORE INTO " + t.List + " (id, fresh) VALUES (new." + t.Key +
                                                            ", 1); END"});
        QString indexed, dropped;
        for (const TIndexDef &d : defs) {
            indexed += AddEntries(d, QStringLiteral("r"), d.Table + " r", "r." + d.Key + " = new.id") + "; ";
            dropped += "DELETE FROM " + d.Index + " WHERE rowid = old." + d.Key + "; ";
        }
        triggers.append({t.Added + QStringLiteral("_ai"), "CREATE TRIGGER " + t.Added + "_ai AFTER INSERT ON " + t.Added + " BEGIN " + indexed +
                                                             "DELETE FROM " + t.Added + " WHERE id = new.id; END"});
        // A deleted row leaves the index at once, page or not.
        triggers.append({t.Trigger + QStringLiteral("_ad"), "CREATE TRIGGER " + t.Trigger + "_ad AFTER DELETE ON " + t.Table + " BEGIN " + dropped + "END"});
        // A change outside a page re-indexes only the index whose columns it wrote (a waybill run leaves
        // the order's other words alone).
        for (const TIndexDef &d : defs)
            triggers.append({d.Index + QStringLiteral("_au"),
                             "CREATE TRIGGER " + d.Index + "_au AFTER UPDATE OF " + d.Watched.join(u',') + ',' + d.Key + " ON " + d.Table +
                                 " WHEN NOT " + PageOpen() + " BEGIN DELETE FROM " + d.Index + " WHERE rowid = old." + d.Key + "; " +
                                 AddEntries(d, QStringLiteral("new"), QString(), QString()) + "; END"});
        // Inside a page a change lists the row; a changed key takes the old one's words out too.
        triggers.append({t.List + QStringLiteral("_au"),
                         "CREATE TRIGGER " + t.List + "_au AFTER UPDATE OF " + WatchedOf(t.Table).join(u',') + ',' + t.Key + " ON " + t.Table +
                             " WHEN " + PageOpen() + " BEGIN INSERT OR IGNORE INTO " + t.List + " (id, fresh) VALUES (new." + t.Key +
                             ", 0), (old." + t.Key + ", 0); END"});
    }
    return triggers;
}

// Triggers of older forms of the index that this form no longer has.
const QStringList &RetiredTriggers()
{
    static const QStringList names{QStringLiteral("top_trade_words_waybill_ai"), QStringLiteral("top_trade_words_waybill_ad")};
    return names;
}

QString TriggerSql(TDbConnection &c, const QString &name)
{
    TAqApi q(c);
    q.SetSql(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = :name")).Bind(":name", name).Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

// Whether the index's rows are what its triggers would have written: its table is there and triggers
// kept it up to date over the columns this definition names (an older index also held the audit memo; a
// table the schema upgrade rebuilt lost its triggers, and its index missed what came since).
bool ContentCurrent(TDbConnection &c, const TIndexDef &d)
{
    return !Exists(c, QStringLiteral("table"), d.Index).isEmpty() && !TriggerSql(c, InsertTriggerOf(d.Table)).isEmpty() &&
           TriggerSql(c, d.Index + QStringLiteral("_au")).contains("UPDATE OF " + d.Watched.join(u',') + ',' + d.Key + " ON");
}

// FTS5 merges its segments as pages arrive. With its default of merging every four of a level, a row's
// entry is written again some six times over a shop's life of orders; sixteen a level halves that, for a
// few more segments to look in at a search. Crisis merges wait for more, so the merging stays spread over
// the writes.
const QList<QPair<QString, int>> &MergeSettings()
{
    static const QList<QPair<QString, int>> settings{{QStringLiteral("automerge"), 16}, {QStringLiteral("crisismerge"), 64}};
    return settings;
}

void SetMerging(TDbConnection &c, const QString &index)
{
    for (const auto &[name, value] : MergeSettings()) {
        TAqApi q(c);
        q.SetSql("SELECT v FROM " + index + "_config WHERE k = :k").Bind(":k", name).Open();
        if (!q.Eof() && q.Data().Field(0).AsInt64() == value)
            continue;
        q.Close();
        TAqApi set(c);
        set.SetSql("INSERT INTO " + index + '(' + index + ", rank) VALUES (:name, :value)").Bind(":name", name).Bind(":value", value).ExecSql();
    }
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

void TradeSearchIndex::ForgetTable(TDbConnection &c, const QString &table)
{
    if (!c.Dialect().IsSqlite())
        return;
    for (const TIndexedTable &t : IndexedTables())
        if (t.Table.compare(table, Qt::CaseInsensitive) == 0)
            TradeSearchIndexRun(c, "DROP TRIGGER IF EXISTS " + t.Added + "_ai");
}

bool TradeSearchIndex::Ready(TDbConnection &c)
{
    if (!c.Dialect().IsSqlite())
        return SearchIndexPgComplete(c);
    for (const TIndexDef &d : Definitions())
        if (Exists(c, QStringLiteral("table"), d.Index).isEmpty() || Exists(c, QStringLiteral("trigger"), InsertTriggerOf(d.Table)).isEmpty())
            return false;
    return true;
}

namespace {

// What a page's end runs: for each table's list, every index of the table takes the listed rows out (those
// that were there before the page) and in again as they are now, in one statement each; then the lists
// are emptied, the page's mark with them.
QStringList PageEndStatements()
{
    QStringList statements;
    for (const TIndexedTable &l : IndexedTables()) {
        for (const TIndexDef &d : DefinitionsOf(l.Table)) {
            statements << "DELETE FROM " + d.Index + " WHERE rowid IN (SELECT id FROM " + l.List + " WHERE id > 0 AND fresh = 0)";
            // Each listed key looked up in the table (a join lets the planner walk the whole table instead).
            statements << AddEntries(d, QStringLiteral("r"), d.Table + " r",
                                     "r." + d.Key + " IN (SELECT id FROM " + l.List + " WHERE id > 0)");
        }
    }
    for (const TIndexedTable &l : IndexedTables())
        statements << "DELETE FROM " + l.List;
    return statements;
}

// Whether the index is there with the triggers of this form, page lists and all.
bool PageFormReady(TDbConnection &c)
{
    for (const TIndexDef &d : Definitions())
        if (Exists(c, QStringLiteral("table"), d.Index).isEmpty())
            return false;
    for (const TIndexedTable &l : IndexedTables())
        if (Exists(c, QStringLiteral("table"), l.List).isEmpty() || Exists(c, QStringLiteral("table"), l.Added).isEmpty())
            return false;
    for (const TTriggerDef &trigger : Triggers())
        if (TriggerSql(c, trigger.Name) != trigger.Sql)
            return false;
    return true;
}

} // namespace

TSearchIndexPage::TSearchIndexPage(TDbConnection &connection) : FConnection(connection) {}

TSearchIndexPage::~TSearchIndexPage() = default;

void TSearchIndexPage::Open()
{
    FOpened = false;
    if (FReady < 0)
        FReady = FConnection.Dialect().IsSqlite() && PageFormReady(FConnection) ? 1 : 0;
    if (FReady == 0)
        return;
    if (!FOpen) {
        FOpen = std::make_unique<TAqApi>(FConnection);
        FOpen->SetSql(QStringLiteral("INSERT OR IGNORE INTO top_trade_words_page (id, fresh) VALUES (0, 0)"));
        for (const QString &sql : PageEndStatements()) {
            FEnd.push_back(std::make_unique<TAqApi>(FConnection));
            FEnd.back()->SetSql(sql);
        }
    }
    FOpen->ExecSql();
    FOpened = true;
}

void TSearchIndexPage::Close()
{
    if (!FOpened)
        return;
    FOpened = false;
    for (const std::unique_ptr<TAqApi> &statement : FEnd)
        statement->ExecSql();
}

bool TradeSearchIndex::Prepare(TDbConnection &c)
{
    // The audit marks tens of thousands of orders in one run; the memo it writes is found through its
    // own index (a few distinct texts), so that no mark re-indexes the order's text.
    TradeSearchIndexRun(c, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON top_trade (%2)")
                               .arg(QString::fromLatin1(MemoIndex), QString::fromLatin1(MemoColumn)));
    if (!c.Dialect().IsSqlite())
        return SearchIndexPgPrepare(c);
    TDbTransaction t(c);
    for (const TIndexDef &d : Definitions()) {
        if (ContentCurrent(c, d)) {
            SetMerging(c, d.Index);
            continue;
        }
        try {
            // An index of an older form (one that held the audit memo), or one that missed writes, is built
            // again.
            TradeSearchIndexRun(c, "DROP TABLE IF EXISTS " + d.Index);
            TradeSearchIndexRun(c, "CREATE VIRTUAL TABLE " + d.Index + " USING fts5(" + d.Columns + ", tokenize='trigram')");
        } catch (const EDatabaseError &) {
            // An SQLite without trigram or contentless deletes: the search scans.
            return false;
        }
        for (const QString &sql : RefillStatements(d.Index))
            TradeSearchIndexRun(c, sql);
        SetMerging(c, d.Index);
    }
    for (const TIndexedTable &l : IndexedTables()) {
        TradeSearchIndexRun(c, "CREATE TABLE IF NOT EXISTS " + l.List + " (id INTEGER PRIMARY KEY, fresh INTEGER NOT NULL)");
        TradeSearchIndexRun(c, "CREATE TABLE IF NOT EXISTS " + l.Added + " (id INTEGER PRIMARY KEY)");
    }
    // The lists are empty outside a page; should one hold rows all the same, they are indexed now.
    for (const QString &sql : PageEndStatements())
        TradeSearchIndexRun(c, sql);
    for (const QString &name : RetiredTriggers())
        TradeSearchIndexRun(c, "DROP TRIGGER IF EXISTS " + name);
    for (const TTriggerDef &trigger : Triggers()) {
        if (TriggerSql(c, trigger.Name) == trigger.Sql)
            continue;
        TradeSearchIndexRun(c, "DROP TRIGGER IF EXISTS " + trigger.Name);
        TradeSearchIndexRun(c, trigger.Sql);
    }
    t.Commit();
    return true;
}

QStringList TradeSearchIndex::RefillStatements(const QString &index)
{
    for (const TIndexDef &d : Definitions()) {
        if (d.Index == index)
            return {"DELETE FROM " + d.Index, AddEntries(d, d.Table, d.Table, QString())};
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
