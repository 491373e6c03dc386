/*
 * Reads and writes top_logistics_company, where each row ties a courier company to one of its
 * print templates. Lookups funnel into a few helpers: Exists for yes or no, FirstValue for one
 * column, JsonBy for one row as JSON and JoinDistinct for comma lists. Lists are mostly ordered by
 * top_company_precedence, lowest number first. GetJsonAll alone keeps its result, in a
 * process-wide text guarded by CacheLock; it lasts until the signal "Template.Logistics.Changed"
 * is raised or a caller asks for a fresh read. The writing methods do not touch that text
 * themselves.
 */
#include "data/couriers/logistics_company_api.h"

#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/connection/db_error.h"
#include "data/connection/db_signals.h"
#include "runtime/json.h"

#include <QSet>

#include <atomic>
#include <mutex>

namespace {

// Held only around access to CachedJsonAll, never while a query is being opened.
std::mutex CacheLock;
// An empty text means "nothing cached".
QString CachedJsonAll;  // guarded by CacheLock
// Atomic because GetJsonAll raises it without holding CacheLock.
std::atomic<int> JsonAllReadCount{0};
std::once_flag CacheResetRegistered;
// Only the address of this variable is used, as the owner under which the signal handler is
// registered; its value has no meaning.
int CacheResetOwner;

// Lets a caller on another thread or inside its own transaction pass its connection; null falls
// back to the main one.
TDbConnection &ConnOf(TDbConnection *connection)
{
    return connection ? *connection : TfrmClientDm::Instance().MainConnection();
}

// A string list's comma text: items with a blank, a comma or a double quote in double quotes (doubled).
QString LogisticsCompanyApiCommaText(const QStringList &items)
{
    QStringList out;
    // For example, the items ab, a b and a"b become ab,"a b","a""b". A list reader that knows this
    // quoting gets the same three items back.
    for (const QString &item : items) {
        if (item.contains(u' ') || item.contains(u',') || item.contains(u'"'))
            out << u'"' + QString(item).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            out << item;
    }
    return out.join(u',');
}

// The six values the template download writes, empty texts as '' on both backends.
TDbParams TemplateValues(const QString &companyId, const QString &companyCode, const QString &companyName,
                         const QString &companyShortName, const QString &templateCode, const QString &templateName)
{
    // A null QString and an empty one differ for the database: the first may be stored as NULL,
    // which a comparison with '' does not find. This turns null into a real empty text.
    const auto text = [](const QString &v) { return QVariant(v.isNull() ? QStringLiteral("") : v); };
    return {{QStringLiteral(":id"), text(companyId)},          {QStringLiteral(":code"), text(companyCode)},
            {QStringLiteral(":name"), text(companyName)},      {QStringLiteral(":short"), text(companyShortName)},
            {QStringLiteral(":tcode"), text(templateCode)},    {QStringLiteral(":tname"), text(templateName)}};
}

} // namespace

// Creating an object is enough to have the cache follow the signal.
TLogisticsCompanyApi::TLogisticsCompanyApi(TDbConnection *connection)
    : TMyTableComnApi(TTableNameEnum::top_logistics_company, connection)
{
    RegisterCacheReset();
}

void TLogisticsCompanyApi::RegisterCacheReset()
{
    // One registration serves every instance: each would only empty the same cache.
    std::call_once(CacheResetRegistered, [] {
        // The handler only empties the text; the next GetJsonAll reads the table again. It takes
        // the lock because the signal may be raised while another thread is copying the text.
        TDbSignals::Wait(QStringLiteral("Template.Logistics.Changed"), [] {
            std::lock_guard lock(CacheLock);
            CachedJsonAll.clear();
        }, &CacheResetOwner, false);
    });
}

// Adds a row without looking for an existing template of that name. CheckTemplateNameExisted
// answers that beforehand, and the Update method below serves templates already present.
void TLogisticsCompanyApi::Insert(const QString &companyId, const QString &companyCode, const QString &companyName,
                                  const QString &companyShortName, const QString &templateCode,
                                  const QString &templateName, int companyEnabled, int companyPrecedence,
                                  const QString &judgeMode, const QString &exts, TDbConnection *connection)
{
    TAqApi q(ConnOf(connection));
    q.SetSql(QStringLiteral(
                 "INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                 "top_company_short_name,top_template_code,top_template_name,top_company_enabled,"
                 "top_company_precedence,top_judge_mode,top_exts) VALUES (:id,:code,:name,:short,:tcode,:tname,"
                 ":enabled,:precedence,:judge,:exts)"))
        .Bind(TemplateValues(companyId, companyCode, companyName, companyShortName, templateCode, templateName))
        .Bind(QStringLiteral(":enabled"), companyEnabled)
        .Bind(QStringLiteral(":precedence"), companyPrecedence)
        .Bind(QStringLiteral(":judge"), judgeMode)
        .Bind(QStringLiteral(":exts"), exts);
    q.ExecSql();
}

// Refreshes a known template with downloaded values. Enabled, precedence and judge mode are left
// out, so the user's own choices on that row are kept.
void TLogisticsCompanyApi::UpdateCompanyIdCodeNameShortNameTemplateCodeNameByTemplateName(
    const QString &companyId, const QString &companyCode, const QString &companyName, const QString &companyShortName,
    const QString &templateCode, const QString &templateName, const QString &exts, TDbConnection *connection)
{
    TAqApi q(ConnOf(connection));
    // The placeholder :tname serves both the SET and the WHERE, so this statement cannot rename a
    // template; it changes only rows that already carry the name.
    q.SetSql(QStringLiteral("UPDATE top_logistics_company SET top_company_id = :id,top_company_code = :code,"
                            "top_company_name = :name,top_company_short_name = :short,top_template_code = :tcode,"
                            "top_template_name = :tname,top_exts=:exts WHERE top_template_name = :tname"))
        .Bind(TemplateValues(companyId, companyCode, companyName, companyShortName, templateCode, templateName))
        .Bind(QStringLiteral(":exts"), exts);
    q.ExecSql();
}

// Moves a courier to a new code. Every row with the old code is changed, and all of them receive
// the same template code and name.
void TLogisticsCompanyApi::MarkNewCompanyCodeTemplateCodeNameByOldCompanyCode(const QString &oldCode,
                                                                              const QString &newCode,
                                                                              const QString &templateCode,
                                                                              const QString &templateName)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_logistics_company SET top_company_code = :new,top_template_code = :tcode,"
                            "top_template_name = :tname WHERE top_company_code = :old"))
        .Bind(QStringLiteral(":new"), newCode)
        .Bind(QStringLiteral(":tcode"), templateCode)
        .Bind(QStringLiteral(":tname"), templateName)
        .Bind(QStringLiteral(":old"), oldCode);
    q.ExecSql();
}

// Gives the number that places a new row last: with a highest precedence of 7 it answers 8. The
// number is not reserved, so it should be used for the insert right away.
int TLogisticsCompanyApi::GetMaxTopCompanyPrecedenceJisYi(TDbConnection *connection)
{
    TAqApi q(ConnOf(connection));
    q.SetSql(QStringLiteral("SELECT MAX(top_company_precedence) AS top_company_precedence_max FROM top_logistics_company"));
    q.Open();
    return (q.Eof() ? 0 : q.FieldByName(QStringLiteral("top_company_precedence_max")).AsInteger()) + 1;
}

// Builds one item per row from format, drops repeats and joins the rest with commas in row order.
// Repeats are dropped here because PostgreSQL refuses SELECT DISTINCT with an ORDER BY column that
// is not selected.
QString TLogisticsCompanyApi::JoinDistinct(const QString &sql, const QString &format)
{
    TAqApi q(Conn());
    q.SetSql(sql);
    q.Open();
    QStringList items;
    for (; !q.Eof(); q.Next()) {
        // Fields are put in one after the other, so a "%2" inside a stored name stays as it is.
        QString item;
        // Fields are taken in the order of the SELECT; the digit after "%" only marks a place.
        // With "%1=%2" the row (EMS, Post) gives "EMS=Post", and "%2=%1" would give the same.
        int field = 0;
        for (int i = 0; i < format.size(); ++i) {
            if (format[i] == u'%' && i + 1 < format.size() && format[i + 1].isDigit()) {
                // More places than columns yield empty text instead of reading past the last
                // field.
                item += field < q.Data().FieldCount() ? q.Data().Field(field++).AsString() : QString();
                // Skips the digit as well. Only one digit belongs to a mark, so "%10" would give a
                // field followed by "0".
                ++i;
            } else {
                item += format[i];
            }
        }
        // Whole items are compared: a code that only stands inside an earlier one (EMS after GDEMS) is a
        // courier of its own and stays in the list.
        if (!items.contains(item))
            items << item;
    }
    return items.join(u',');
}

// A courier with several templates has several rows; its code appears once, at the place of its
// lowest precedence.
QString TLogisticsCompanyApi::GetCompanyCodeListStr()
{
    return JoinDistinct(QStringLiteral("SELECT top_company_code FROM top_logistics_company ORDER BY top_company_precedence"),
                         QStringLiteral("%1"));
}

QString TLogisticsCompanyApi::GetCompanyShortNameListStr()
{
    return JoinDistinct(
        QStringLiteral("SELECT top_company_short_name FROM top_logistics_company ORDER BY top_company_precedence"),
        QStringLiteral("%1"));
}

// Repeats are judged on the whole pair, so one code stored under two names gives two entries.
QString TLogisticsCompanyApi::GetCompanyCodeNameListStr()
{
    return JoinDistinct(QStringLiteral("SELECT top_company_code,top_company_name FROM top_logistics_company "
                                        "ORDER BY top_company_precedence"),
                         QStringLiteral("%1=%2"));
}

// Unlike the lists above, this one compares names without regard to case and quotes those that
// need it, so a name containing a comma remains one item.
QString TLogisticsCompanyApi::GetCompanyNameListStr(const QString &filter)
{
    QString sql = QStringLiteral("SELECT top_company_name FROM top_logistics_company");
    if (!filter.isEmpty()) {
        // The condition goes into the statement as it is: only the system's own one is taken.
        if (filter != QLatin1String(JdTemplateFilter))
            throw EDatabaseError(QStringLiteral("不支持的快递公司筛选条件"));
        sql += QStringLiteral(" where ") + filter;
    }
    TAqApi q(Conn());
    q.SetSql(sql + QStringLiteral(" ORDER BY top_company_precedence"));
    q.Open();
    QStringList names;
    QSet<QString> seen;
    for (; !q.Eof(); q.Next()) {
        const QString name = q.FieldByName(QStringLiteral("top_company_name")).AsString();
        // The first spelling in order of precedence is kept: "Abc" followed by "ABC" gives only
        // "Abc".
        if (seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        names << name;
    }
    return LogisticsCompanyApiCommaText(names);
}

// Takes the names as FirstColumnTexts delivers them, with no removal of repeats here.
QString TLogisticsCompanyApi::GetTemplateNameListStr()
{
    return FirstColumnTexts(
               QStringLiteral("SELECT top_template_name FROM top_logistics_company ORDER BY top_company_precedence"))
        .join(u',');
}

QString TLogisticsCompanyApi::GetTemplateNameListStrByCompanyCode(const QString &companyCode)
{
    return FirstColumnTexts(QStringLiteral("SELECT top_template_name FROM top_logistics_company WHERE "
                                           "top_company_code = :code ORDER BY top_company_precedence"),
                            {{QStringLiteral(":code"), companyCode}})
        .join(u',');
}

// Despite its name, this answers a single "code,name" pair: of the rows with one of the three EMS
// codes, the one with the lowest precedence. It is null when there is none.
QString TLogisticsCompanyApi::GetEmsCompanyCodeNameListStr()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_code,top_company_name FROM top_logistics_company WHERE "
                            "top_company_code = 'EMS' OR top_company_code = 'EYB' OR top_company_code = 'GDEMS' "
                            "ORDER BY top_company_precedence")
             + q.Dialect().Limit(1));
    q.Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString() + u',' + q.Data().Field(1).AsString();
}

// The statement must use :v as its only placeholder. Which column it selects does not matter,
// since only the presence of a row is tested.
bool TLogisticsCompanyApi::Exists(const QString &sql, const QString &value)
{
    TAqApi q(Conn());
    q.SetSql(sql).Bind(QStringLiteral(":v"), value);
    q.Open();
    return !q.Eof();
}

bool TLogisticsCompanyApi::CheckCompanyCodeExisted(const QString &companyCode)
{
    return Exists(QStringLiteral("SELECT top_logistics_company_id FROM top_logistics_company WHERE top_company_code = :v"),
                  companyCode);
}

bool TLogisticsCompanyApi::CheckCompanyNameExisted(const QString &companyName)
{
    return Exists(QStringLiteral("SELECT top_logistics_company_id FROM top_logistics_company WHERE top_company_name = :v"),
                  companyName);
}

bool TLogisticsCompanyApi::CheckTemplateCodeExisted(const QString &templateCode)
{
    return Exists(QStringLiteral("SELECT top_logistics_company_id FROM top_logistics_company WHERE top_template_code = :v"),
                  templateCode);
}

// Makes a temporary object on the given connection, so that the check sees the same database state
// as the writes the caller does there.
bool TLogisticsCompanyApi::CheckTemplateNameExisted(const QString &templateName, TDbConnection *connection)
{
    TLogisticsCompanyApi api(connection);
    return api.Exists(
        QStringLiteral("SELECT top_logistics_company_id FROM top_logistics_company WHERE top_template_name = :v"),
        templateName);
}

bool TLogisticsCompanyApi::CheckCompanyShortNameExist(const QString &shortName)
{
    return Exists(QStringLiteral("SELECT top_company_code FROM top_logistics_company WHERE top_company_short_name = :v"),
                  shortName);
}

// The column must be named as in the SELECT, because the field is looked up by that name. A
// missing row and an empty value both answer true to isEmpty.
QString TLogisticsCompanyApi::FirstValue(const QString &sql, const QString &column, const QString &value)
{
    TAqApi q(Conn());
    q.SetSql(sql).Bind(QStringLiteral(":v"), value);
    q.Open();
    return q.Eof() ? QString() : q.FieldByName(column).AsString();
}

// Generates one lookup method per use: find the row by Key, return Column. Both must be string
// literals, since the compiler glues them to the neighbouring pieces of SQL; a variable would not
// compile.
#define VELMORA_LC_BY(Name, Column, Key)                                                                       \
    QString TLogisticsCompanyApi::Name(const QString &value)                                                   \
    {                                                                                                          \
        return FirstValue(QStringLiteral("SELECT " Column " FROM top_logistics_company WHERE " Key " = :v"),   \
                          QStringLiteral(Column), value);                                                      \
    }
// This first use becomes GetCompanyCodeByCompanyName, which runs SELECT top_company_code FROM
// top_logistics_company WHERE top_company_name = :v. The statements set no order, so where several
// rows share a key the database decides which one answers.
VELMORA_LC_BY(GetCompanyCodeByCompanyName, "top_company_code", "top_company_name")
VELMORA_LC_BY(GetTemplateCodeByTemplateName, "top_template_code", "top_template_name")
VELMORA_LC_BY(GetTemplateNameByTemplateCode, "top_template_name", "top_template_code")
VELMORA_LC_BY(GetCompanyNameByTemplateName, "top_company_name", "top_template_name")
VELMORA_LC_BY(GetCompanyNameByCompanyCode, "top_company_name", "top_company_code")
VELMORA_LC_BY(GetCompanyCodeByTemplateName, "top_company_code", "top_template_name")
VELMORA_LC_BY(GetCompanyIdByTemplateName, "top_company_id", "top_template_name")
#undef VELMORA_LC_BY

QString TLogisticsCompanyApi::getJdTemplateCodeByCompanyName(const QString &companyName)
{
    // A company may have several templates; the condition on the code's beginning leaves only
    // those starting with "Jd".
    return FirstValue(QStringLiteral("SELECT top_template_code FROM top_logistics_company WHERE top_company_name = :v "
                                     "AND top_template_code LIKE 'Jd%'"),
                      QStringLiteral("top_template_code"), companyName);
}

QString TLogisticsCompanyApi::GetCompanyCodeNameListStrByTemplateName(const QString &templateName)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_code,top_company_name FROM top_logistics_company WHERE top_template_name = :v"))
        .Bind(QStringLiteral(":v"), templateName);
    q.Open();
    // The conditional covers the whole sum, so a missing row gives a null text and not a lone
    // comma.
    return q.Eof() ? QString() : q.Data().Field(0).AsString() + u',' + q.Data().Field(1).AsString();
}

// Of a company's templates, the one with the lowest precedence is taken. The limit has to follow
// the ORDER BY, otherwise an arbitrary row would be cut out.
QString TLogisticsCompanyApi::GetTemplateNameByCompanyName(const QString &companyName)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_template_name FROM top_logistics_company WHERE top_company_name = :v "
                            "ORDER BY top_company_precedence")
             + q.Dialect().Limit(1))
        .Bind(QStringLiteral(":v"), companyName);
    q.Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

// The column is joined into the statement and must be one of the fixed names passed below, while
// the value is bound. Only the first matching row is turned into JSON, with each field as text
// under its column name.
QString TLogisticsCompanyApi::JsonBy(const QString &column, const QString &value)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_id,top_company_code,top_company_name,top_template_code,"
                            "top_template_name FROM top_logistics_company WHERE ")
             + column + QStringLiteral(" = :v"))
        .Bind(QStringLiteral(":v"), value);
    q.Open();
    if (q.Eof())
        return QString();
    TJson json = TJson::Object();
    for (int c = 0; c < q.Data().FieldCount(); ++c)
        json.Add(q.Data().FieldNames().at(c), q.Data().Field(c).AsString());
    return json.ToString();
}

QString TLogisticsCompanyApi::GetJsonByCompanyCode(const QString &v) { return JsonBy(QStringLiteral("top_company_code"), v); }
QString TLogisticsCompanyApi::GetJsonByCompanyName(const QString &v) { return JsonBy(QStringLiteral("top_company_name"), v); }
QString TLogisticsCompanyApi::GetJsonByTemplateCode(const QString &v) { return JsonBy(QStringLiteral("top_template_code"), v); }
QString TLogisticsCompanyApi::GetJsonByTemplateName(const QString &v) { return JsonBy(QStringLiteral("top_template_name"), v); }

// GROUP BY folds the rows of a courier's several templates into one per code and name pair. No
// order is set, unlike in the comma lists. An empty table answers a null text, not "[]".
QString TLogisticsCompanyApi::GetCompanyCodeNameListJson()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_code,top_company_name FROM top_logistics_company "
                            "GROUP BY top_company_code,top_company_name"));
    q.Open();
    if (q.Eof())
        return QString();
    TJson list = TJson::Array();
    for (; !q.Eof(); q.Next()) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("top_company_code"), q.Data().Field(0).AsString());
        item.Add(QStringLiteral("top_company_name"), q.Data().Field(1).AsString());
        list.Add(item);
    }
    return list.ToString();
}

// Answers from the cache unless clearCache is set or nothing is cached. A read with clearCache
// also stores its result, so later callers profit from it. The cache does not note which
// connection filled it: a cached text is returned whatever connection is passed.
QString TLogisticsCompanyApi::GetJsonAll(bool clearCache, TDbConnection *connection)
{
    // Comes before the cache is used, so that a text stored below is already covered by the change
    // signal.
    RegisterCacheReset();
    {
        // The block ends the lock before the query starts, so a slow database does not hold up
        // other threads. Two threads that both find the cache empty therefore both read the table,
        // and the later one's text remains.
        std::lock_guard lock(CacheLock);
        if (!clearCache && !CachedJsonAll.isEmpty())
            return CachedJsonAll;
    }
    TAqApi q(ConnOf(connection));
    q.SetSql(QStringLiteral("SELECT top_company_code,top_company_name,top_company_short_name,top_template_code,"
                            "top_template_name,top_company_precedence,top_company_enabled,top_judge_mode "
                            "FROM top_logistics_company ORDER BY top_company_precedence"));
    // Counted before Open, so a read that finds no rows or fails is included; an answer from the
    // cache is not.
    ++JsonAllReadCount;
    q.Open();
    std::lock_guard lock(CacheLock);
    if (q.Eof())
        return CachedJsonAll;
    TJson list = TJson::Array();
    for (; !q.Eof(); q.Next()) {
        TJson item = TJson::Object();
        // These fields go in as text, the precedence too: a stored 3 becomes "3". Readers of the
        // JSON have to convert it before sorting by number.
        for (const char *name : {"top_company_code", "top_company_name", "top_company_short_name", "top_template_code",
                                 "top_template_name", "top_company_precedence"})
            item.Add(QString::fromLatin1(name), q.FieldByName(QString::fromLatin1(name)).AsString());
        // The only field that is written as a JSON boolean, so readers get true or false and not a
        // text.
        item.Add(QStringLiteral("top_company_enabled"), TJson(q.FieldByName(QStringLiteral("top_company_enabled")).AsBoolean()));
        item.Add(QStringLiteral("top_judge_mode"), q.FieldByName(QStringLiteral("top_judge_mode")).AsString());
        list.Add(item);
    }
    // Replaced as a whole and under the lock taken above, so other threads see either the old list
    // or the complete new one.
    CachedJsonAll = list.ToString();
    return CachedJsonAll;
}

// Shows how often the table was really read: two GetJsonAll calls with the second served from the
// cache raise it by 1.
int TLogisticsCompanyApi::JsonAllReads()
{
    return JsonAllReadCount.load();
}
