/*
 * Answers calls that script in a web page makes to the program, by function name and JSON
 * arguments. Call first compares the page's origin with the accepted ones, then turns the
 * arguments into text where needed and passes them to one method; replies go back as strings. The
 * methods reach the database, the local settings, the workers and spreadsheet files, and each puts
 * its own limits on what a page may name. FChosen links two of them: BrowseFile records the file
 * the user picked, and ExcelToJson reads only recorded files.
 */
#include "settings/js_helper.h"

#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"
#include "data/connection/sql_dialect.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "runtime/date_time.h"
#include "runtime/log.h"
#include "runtime/spreadsheet_reader.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"
#include "settings/execute_sql_controller.h"
#include "ui/message_dialog.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString JsTag = QStringLiteral("WebView");

// The tables a page may count, and whose columns "custom" may name.
const QStringList CountTables{QStringLiteral("top_trade"), QStringLiteral("top_order"), QStringLiteral("top_consumer"),
                              QStringLiteral("top_item"), QStringLiteral("top_item_sku"), QStringLiteral("top_shop")};

// Turns a JSON value into one that can be bound to an SQL parameter. Booleans become 1 or 0, whole
// numbers stay 64-bit integers and fractions stay floating point; whatever is left is bound as
// text.
QVariant BoundValue(const TJson &value)
{
    if (value.IsNull())
        return QVariant();
    if (value.IsBool())
        return value.AsBool() ? 1 : 0;
    if (value.IsInt())
        return value.AsInt64();
    if (value.IsDouble())
        return value.AsFloat();
    return value.AsString();
}

// Reduces an address to scheme, lower-case host and port so that two pages can be compared as
// plain text. Anything but https, a missing host or embedded user information gives an empty
// string, which callers must treat as no origin.
QString Origin(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || !url.userInfo().isEmpty() ||
        url.host().isEmpty())
        return QString();
    // A missing port counts as 443, and 443 is left out of the result, so both spellings compare
    // equal; port 8443 stays as a :8443 suffix.
    const int port = url.port(443);
    return QStringLiteral("https://") + url.host().toLower() + (port == 443 ? QString() : u':' + QString::number(port));
}

// Column names are sent once and rows as plain arrays in the same order, for example
// {"fields":["id","name"],"rows":[[1,"a"],[2,null]]}.
TJson RowsJson(const TDataSet &data)
{
    TJson result = TJson::Object();
    TJson fields = TJson::Array();
    for (const QString &name : data.FieldNames())
        fields.Add(name);
    TJson rows = TJson::Array();
    for (int row = 0; row < data.RecordCount(); ++row) {
        TJson cells = TJson::Array();
        for (int column = 0; column < data.FieldCount(); ++column) {
            const QVariant v = data.Value(row, column);
            // Null has to be tested first, because a null QVariant can still carry a type and
            // would come out as 0 or an empty text. Types not named here, dates among them, are
            // sent as text.
            if (v.isNull())
                cells.Add(TJson(nullptr));
            else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                cells.Add(TJson(v.toLongLong()));
            else if (v.typeId() == QMetaType::Double)
                cells.Add(TJson(v.toDouble()));
            else
                cells.Add(TJson(v.toString()));
        }
        rows.Add(cells);
    }
    result.Add("fields", fields);
    result.Add("rows", rows);
    return result;
}

// The error form of a statement's reply: code is -1 and hint holds the reason, where RunStatement
// gives code 0 on success.
TJson Failure(const QString &hint)
{
    TJson result = TJson::Object();
    result.Add("code", -1);
    result.Add("hint", hint);
    return result;
}

} // namespace

TJsHelper::TJsHelper(TDbConnection &connection) : FConnection(connection) {}

// Pairs each function name with its number of arguments. A name listed here without a branch in
// Call, such as Rest or HashConsumer, is logged there and answered with an empty string.
const QList<QPair<QString, int>> &TJsHelper::Functions()
{
    static const QList<QPair<QString, int>> functions{
        {QStringLiteral("CurrentUserName"), 0}, {QStringLiteral("GetToken"), 2},     {QStringLiteral("GetShops"), 0},
        {QStringLiteral("TokenExpired"), 2},    {QStringLiteral("Rest"), 3},         {QStringLiteral("Publish"), 3},
        {QStringLiteral("CloseBrowser"), 0},    {QStringLiteral("ExportData"), 1},   {QStringLiteral("OpenUrlForCookie"), 3},
        {QStringLiteral("Signal"), 2},          {QStringLiteral("ExcelToJson"), 2},  {QStringLiteral("EnumWaybillSubscribes"), 3},
        {QStringLiteral("OpenUrl"), 1},         {QStringLiteral("BrowseFile"), 3},   {QStringLiteral("RowCount"), 1},
        {QStringLiteral("OpenDataSet"), 1},     {QStringLiteral("ExecuteSQL"), 1},   {QStringLiteral("RegisterReload"), 1},
        {QStringLiteral("UpsertConsumer"), 15}, {QStringLiteral("HashConsumer"), 7}, {QStringLiteral("ConsumerId"), 7},
        {QStringLiteral("ReadSetting"), 1},     {QStringLiteral("WriteSetting"), 2}, {QStringLiteral("CurrentToken"), 0},
    };
    return functions;
}

// Builds the list anew on each call, so a changed setting counts from the next page call on.
QStringList TJsHelper::TrustedOrigins()
{
    QStringList origins;
    if (TLocalSettings *settings = TLocalSettings::Current()) {
        const TJson listed = settings->ItemByPath(QStringLiteral("WebView.TrustedOrigins"));
        for (int i = 0; i < listed.Count(); ++i) {
            // Entries go through the same reduction as the page's address, so a path or upper-case
            // host in the setting does not prevent a match. Entries that give no origin are
            // dropped.
            const QString origin = Origin(QUrl(listed[i].AsString()));
            if (!origin.isEmpty())
                origins << origin;
        }
        // A configured array replaces the built-in hosts even when it is empty, which then admits
        // no outside page.
        if (listed.IsArray())
            return origins;
    }
    for (const QString &host : VendorHosts())
        origins << QStringLiteral("https://") + host << QStringLiteral("https://www.") + host;
    return origins;
}

// The program's own pages pass without a look at their address. Others need an exact match of host
// and port, so a subdomain is not covered by its parent's entry.
bool TJsHelper::IsTrusted(const TJsCaller &caller)
{
    if (caller.OwnPage)
        return true;
    const QString origin = Origin(caller.Page);
    return !origin.isEmpty() && TrustedOrigins().contains(origin);
}

// Gives the page a reply of the kind it expects from that function: a failure object for
// statements, a number for the count, otherwise an empty text.
QString TJsHelper::Refused(const QString &name)
{
    if (name == QLatin1String("ExecuteSQL") || name == QLatin1String("OpenDataSet"))
        return Failure(QStringLiteral("页面来源不受信任")).ToString();
    if (name == QLatin1String("RowCount"))
        return QStringLiteral("0");
    return QString();
}

QString TJsHelper::Call(const QString &name, const TJson &args, const TJsCaller &caller)
{
    // This check must stay ahead of every branch, since the methods below do not ask again who is
    // calling.
    if (!IsTrusted(caller)) {
        TLog::Warning(JsTag, QStringLiteral("不受信任的页面调用 %1：%2").arg(name, caller.Page.toString().left(200)));
        return Refused(name);
    }
    // An object where text is expected arrives as "{}", "undefined" as empty.
    const auto text = [&args](int index) {
        const TJson &value = args[index];
        if (value.IsObject())
            return QStringLiteral("{}");
        if (value.IsNull())
            return QString();
        // Numbers, booleans and arrays are written out as JSON, so 5 arrives as the text 5.
        const QString s = value.IsString() ? value.AsString() : value.ToString();
        return s == QLatin1String("undefined") ? QString() : s;
    };
    if (name == QLatin1String("CurrentUserName"))
        return TVlmHelper::GetCurrent().GetUserName();
    if (name == QLatin1String("CurrentToken"))
        return TVlmHelper::GetCurrent().GetAccessToken();
    if (name == QLatin1String("GetShops"))
        return GetShops();
    if (name == QLatin1String("Signal"))
        return Signal(text(0), text(1));
    if (name == QLatin1String("OpenUrl")) {
        PostOpenUrl(text(0));
        return QString();
    }
    if (name == QLatin1String("BrowseFile"))
        return BrowseFile(text(0), text(1), text(2));
    if (name == QLatin1String("ExcelToJson"))
        return ExcelToJson(text(0), text(1));
    // A query may be an object or JSON text. The object is written out here because text() would
    // reduce it to {} and lose the table and filter.
    if (name == QLatin1String("RowCount"))
        return RowCount(args[0].IsObject() ? args[0].ToString() : text(0));
    // This and ExecuteSQL get the raw JSON argument, because a statement may be an object with its
    // own parameters.
    if (name == QLatin1String("OpenDataSet"))
        return OpenDataSet(args[0]);
    if (name == QLatin1String("ExecuteSQL"))
        return ExecuteSQL(args[0]);
    if (name == QLatin1String("ReadSetting"))
        return ReadSetting(text(0));
    // The result of the write is dropped, so a page gets the same empty reply whether or not the
    // setting was stored.
    if (name == QLatin1String("WriteSetting")) {
        WriteSetting(text(0), text(1));
        return QString();
    }
    TLog::Debug(JsTag, QStringLiteral("页面调用 %1：此版本不提供").arg(name));
    return QString();
}

// Passes a named signal to the workers, with parsed data if there is a payload. The payload has to
// be JSON text: an object passed directly has already become {} in Call. The reply is empty in
// every case.
QString TJsHelper::Signal(const QString &name, const QString &payload)
{
    if (name.isEmpty())
        return QString();
    if (payload.isEmpty()) {
        Workers().Signal(name);
        return QString();
    }
    TJson data;
    // Text that does not parse stops the signal altogether, so receivers never see it without its
    // data. The message is shown only if a handler is set, and cut to 300 characters for the log.
    if (!data.TryParse(payload.toUtf8())) {
        const QString message = payload + QStringLiteral(" 不是有效的JSON字符串");
        TLog::Warning(JsTag, message.left(300));
        if (ShowMessage)
            ShowMessage(message);
        return QString();
    }
    Workers().Signal(name, data);
    return QString();
}

// Counts the rows of one listed table that fit a named filter, for example
// {"table":"top_order","filter":"custom","custom":{...}}. The filter picks a fixed condition and
// the values to bind to it. A filter name not handled below leaves the condition empty, and the
// whole table is counted.
QString TJsHelper::RowCount(const QString &queryJson)
{
    TJson query;
    if (!query.TryParse(queryJson.toUtf8()) || !query.IsObject())
        return QStringLiteral("0");
    const QString table = query.ValueByName(QStringLiteral("table"), QStringLiteral("top_trade")).toLower();
    // The table name is joined into the SQL text, as a name cannot be bound, so it must be one of
    // the listed tables.
    if (!CountTables.contains(table)) {
        TLog::Warning(JsTag, QStringLiteral("RowCount 不统计表 %1").arg(table.left(60)));
        return QStringLiteral("0");
    }
    const QString filter = query.ValueByName(QStringLiteral("filter")).toLower();
    // The start of the current day, so the "today" filters count from midnight and not over the
    // last 24 hours.
    const TDateTime today = TDateTime::FromDate(TDateTime::Now().ToQDateTime().date());
    TAqApi q(FConnection);
    QString where;
    // Each placeholder written into the condition needs its entry here; the entries are bound
    // after the SQL text has been set.
    QList<QPair<QString, QVariant>> values;
    if (filter == QLatin1String("unprint")) {
        where = QStringLiteral("top_print_logistics_status = 0 AND top_status = :status AND top_exception_status = 0");
        values << qMakePair(QStringLiteral(":status"), QVariant(QStringLiteral("WAIT_SELLER_SEND_GOODS")));
    } else if (filter == QLatin1String("printed")) {
        where = QStringLiteral("top_print_logistics_status = 1 AND top_print_logistics_time >= :today");
        values << qMakePair(QStringLiteral(":today"), TSqlDialect::DateTimeToDb(today));
    } else if (filter == QLatin1String("presend")) {
        where = QStringLiteral("top_print_logistics_status = 1 AND top_status = :status AND top_exception_status = 0");
        values << qMakePair(QStringLiteral(":status"), QVariant(QStringLiteral("WAIT_SELLER_SEND_GOODS")));
    } else if (filter == QLatin1String("exception")) {
        where = QStringLiteral("top_exception_status = 1");
    } else if (filter == QLatin1String("sent")) {
        where = QStringLiteral("top_status = :status AND top_consign_time >= :today");
        values << qMakePair(QStringLiteral(":status"), QVariant(QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")))
               << qMakePair(QStringLiteral(":today"), TSqlDialect::DateTimeToDb(today));
    } else if (filter == QLatin1String("logisticsexception")) {
        TIniApi ini;
        // Turns a timeout in hours into a point in the past: the default 24 gives 24 * 3600 =
        // 86400 seconds before now. Rows with an earlier time have waited longer than allowed.
        const auto cut = [&ini](const char *key) {
            const qint64 seconds = qint64(ini.ReadInteger(QStringLiteral("Logistics"), QString::fromLatin1(key), 24)) * 3600;
            return TSqlDialect::DateTimeToDb(TDateTime::FromQDateTime(TDateTime::Now().ToQDateTime().addSecs(-seconds)));
        };
        where = QStringLiteral(
            "(top_state % 16 IN (7, 8, 9)"
            " OR (top_state % 16 = 0 AND top_accept_time >= :since AND top_accept_time <= :accept)"
            " OR (top_state % 16 IN (3, 8) AND top_last_step_time > :since AND top_last_step_time <= :transit)"
            " OR (top_state % 16 = 5 AND top_last_step_time <= :sign))");
        // The condition above takes top_state modulo 16, so 21 counts as 5 and falls under the
        // :sign limit. :since appears twice in the text but is bound once by name; it keeps rows
        // with older times out of the accept and transit terms.
        values << qMakePair(QStringLiteral(":since"), TSqlDialect::DateTimeToDb(TDateTime::FromDate(QDate(2019, 1, 1))))
               << qMakePair(QStringLiteral(":accept"), cut("AcceptTimeout"))
               << qMakePair(QStringLiteral(":transit"), cut("TransitTimeout"))
               << qMakePair(QStringLiteral(":sign"), cut("SignTimeout"));
    } else if (filter == QLatin1String("custom")) {
        // Column → value pairs of the table, compared for equality; a condition written as SQL text is
        // not taken from a page.
        const TJson *custom = query.Find(QStringLiteral("custom"));
        // An empty text is let through and acts like no condition.
        if (custom && custom->IsString() && !custom->AsString().isEmpty()) {
            TLog::Warning(JsTag, QStringLiteral("RowCount 不接受 SQL 文本条件"));
            return QStringLiteral("0");
        }
        if (custom && custom->IsObject() && !custom->IsEmpty()) {
            TAqApi probe(FConnection);
            // The condition 1 = 0 returns no rows, only the table's column names, against which
            // the page's names are checked.
            probe.SetSql(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE 1 = 0")).Open();
            const QStringList columns = probe.Data().FieldNames();
            QStringList terms;
            for (int i = 0; i < custom->Count(); ++i) {
                const QString column = custom->NameAt(i).toLower();
                // Column names are joined into the SQL text too, so each must be a real column.
                // One unknown name ends the count with 0 rather than dropping that term, which
                // would count too many rows.
                if (!columns.contains(column, Qt::CaseInsensitive)) {
                    TLog::Warning(JsTag, QStringLiteral("RowCount 没有列 %1").arg(column.left(60)));
                    return QStringLiteral("0");
                }
                // Parameters are numbered by position: two pairs give a = :v0 AND b = :v1, with
                // the values bound separately.
                const QString param = QStringLiteral(":v%1").arg(i);
                terms << column + QStringLiteral(" = ") + param;
                values << qMakePair(param, BoundValue((*custom)[i]));
            }
            where = terms.join(QStringLiteral(" AND "));
        }
    }
    try {
        q.SetSql(QStringLiteral("SELECT COUNT(*) num FROM ") + table + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
        for (const auto &[name, value] : values)
            q.Bind(name, value);
        q.Open();
        // The count goes back as text, since every reply is a string.
        return QString::number(q.FieldByName(QStringLiteral("num")).AsInteger());
    } catch (const EDatabaseError &e) {
        TLog::Error(JsTag, QStringLiteral("RowCount：%1").arg(e.Message()));
        return QStringLiteral("0");
    }
}

// Lets the user pick a file and returns its absolute path, or an empty text if the dialog is
// cancelled. A page can only suggest title and filter; the choice itself is what admits the file
// to ExcelToJson.
QString TJsHelper::BrowseFile(const QString &title, const QString &filter, const QString &options)
{
    const QStringList flags = options.toLower().split(u',', Qt::SkipEmptyParts);
    QString chosen = AskOpenFileName(DialogParent, title, filter);
    if (chosen.isEmpty())
        return QString();
    chosen = QFileInfo(chosen).absoluteFilePath();
    // Entries are added and not replaced, so files picked earlier remain readable through this
    // helper.
    FChosen.insert(chosen);
    Q_UNUSED(flags);
    return chosen;
}

// Returns an object with sheet names as keys and rows of cell texts as values, such as
// {"Sheet1":[["a","b"],["c","d"]]}. An empty sheet argument means all sheets; a name that fits
// none gives an empty object.
QString TJsHelper::ExcelToJson(const QString &fileName, const QString &sheet)
{
    // BrowseFile stores paths made absolute in the same way, so the two must stay alike for the
    // lookup to match.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    // A page reads only a file the user chose for it.
    if (!FChosen.contains(path)) {
        TLog::Warning(JsTag, QStringLiteral("ExcelToJson 只读取用户选择的文件：%1").arg(fileName.left(200)));
        return QString();
    }
    TSpreadsheetReader reader;
    if (!reader.Open(path)) {
        if (ShowMessage)
            ShowMessage(reader.Error());
        return QString();
    }
    TJson result = TJson::Object();
    for (int index = 0; index < reader.SheetNames().size(); ++index) {
        const QString name = reader.SheetNames().at(index);
        if (!sheet.isEmpty() && name != sheet)
            continue;
        TSpreadsheetRows rows;
        // One unreadable sheet discards the whole result, so the page never takes part of a
        // workbook for all of it.
        if (!reader.ReadSheet(index, rows)) {
            if (ShowMessage)
                ShowMessage(reader.Error());
            return QString();
        }
        TJson list = TJson::Array();
        for (const QStringList &row : rows) {
            TJson cells = TJson::Array();
            for (const QString &cell : row)
                cells.Add(cell);
            list.Add(cells);
        }
        result.Add(name, list);
    }
    return result.ToString();
}

// Checks a statement and loads it into the query without running it. On a forbidden word it fills
// error, returns false and leaves the query untouched. Database errors are left to the caller,
// which is why RunStatement calls it inside its try block.
bool TJsHelper::Prepare(const QString &statementText, const TJson &values, TAqApi &query, QString &error)
{
    // The dialect is passed along because the check depends on the database in use.
    const QString word = TExecuteSqlController::ForbiddenWord(statementText, FConnection.Dialect());
    if (!word.isEmpty()) {
        error = TExecuteSqlController::RefusedMessage;
        return false;
    }
    query.SetSql(statementText);
    // Names in the params object come without the colon: {"id":7} binds 7 to :id. If params is not
    // an object, the loop does not run.
    for (int i = 0; values.IsObject() && i < values.Count(); ++i)
        query.Bind(u':' + values.NameAt(i), BoundValue(values[i]));
    return true;
}

// Accepts a bare SQL text or an object with sql and params. Refusals and database errors both
// become a failure object, so the page can always test code; the result key is present only when
// rows were asked for.
QString TJsHelper::RunStatement(const TJson &statement, bool withRows)
{
    const QString sql = statement.IsObject() ? statement.ValueByName(QStringLiteral("sql")) : statement.AsString();
    const TJson params = statement.IsObject() ? statement[QStringLiteral("params")] : TJson();
    TAqApi query(FConnection);
    QString error;
    try {
        if (!Prepare(sql, params, query, error))
            return Failure(error).ToString(true);
        if (withRows)
            query.Open();
        else
            query.ExecSql();
    } catch (const EDatabaseError &e) {
        return Failure(e.Message()).ToString(true);
    }
    TJson result = TJson::Object();
    result.Add("code", 0);
    if (withRows)
        result.Add("result", RowsJson(query.Data()));
    return result.ToString(true);
}

// Groups shops by kind and then by seller nick, as {kind: {nick: {"name": ..., "status":
// "Running"}}}. The status is a constant and not read from the table.
QString TJsHelper::GetShops()
{
    TJson result = TJson::Object();
    try {
        TAqApi q(FConnection);
        q.SetSql(QStringLiteral("SELECT top_shop_kind, top_seller_nick, top_shop_name FROM top_shop "
                                "ORDER BY top_shop_kind, top_seller_nick"))
            .Open();
        for (; !q.Eof(); q.Next()) {
            TJson shop = TJson::Object();
            shop.Add("name", q.FieldByName(QStringLiteral("top_shop_name")).AsString());
            shop.Add("status", QStringLiteral("Running"));
            result.ForcePath(q.FieldByName(QStringLiteral("top_shop_kind")).AsString())
                .Set(q.FieldByName(QStringLiteral("top_seller_nick")).AsString(), shop);
        }
    } catch (const EDatabaseError &e) {
        // The result lives outside the try block, so shops gathered before an error are still
        // returned.
        TLog::Error(JsTag, QStringLiteral("GetShops：%1").arg(e.Message()));
    }
    return result.ToString();
}

// Reads one top-level entry of the settings document. A name with a dot is refused, so nested
// values can be had only as part of their parent, which is returned as JSON text. Unknown names
// give an empty text.
QString TJsHelper::ReadSetting(const QString &name)
{
    TLocalSettings *settings = TLocalSettings::Current();
    if (!settings || name.isEmpty() || name.contains(u'.'))
        return QString();
    const TJson item = settings->Document()[name];
    if (item.IsNull())
        return QString();
    return item.IsString() ? item.AsString() : item.ToString();
}

// Decides by name alone which settings a page may change. The first group covers whole sections:
// network and network.timeout are refused, networking is not. The other words are refused anywhere
// in the path and in any case, so Print.HostName is refused because of host. New settings that
// pages must not touch need a name or section caught here.
bool TJsHelper::IsWritableSetting(const QString &path)
{
    static const QRegularExpression guarded(
        QStringLiteral("^(gateway|webview|network|upgrade|httpengine|push|shop\\.authorize)(\\.|$)|"
                       "ssl|cert|verify|host|url|origin|proxy|password|token|secret|key"),
        QRegularExpression::CaseInsensitiveOption);
    return !path.isEmpty() && !guarded.match(path).hasMatch();
}

// Unlike ReadSetting, this accepts dotted paths. It returns false, with nothing changed, when no
// settings are loaded or the path is guarded.
bool TJsHelper::WriteSetting(const QString &path, const QString &value)
{
    TLocalSettings *settings = TLocalSettings::Current();
    if (!settings)
        return false;
    if (!IsWritableSetting(path)) {
        TLog::Warning(JsTag, QStringLiteral("页面不能修改设置 %1").arg(path.left(100)));
        return false;
    }
    // The value is stored as a JSON string, so 5 becomes the text "5" and not a number.
    settings->SetByPath(path, TJson(value));
    settings->SaveLocalSettings();
    return true;
}
