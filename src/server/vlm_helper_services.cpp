// vlm_helper_services.cpp — the vendor's own services on the "core-v4" gateway: the account's settings,
// the area table, upgrades, templates, name resolution, the public IP and the exception reports.
#include "server/vlm_helper.h"

#include "data/query/database_provider.h"
#include "platform/areas/area_loader.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/exception_trace.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "runtime/log_mask.h"
#include "server/push_channel.h"

#include <QHash>
#include <QSet>
#include <QtEndian>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

// Without a source of its own the report names the registered push connection's client.
QString RegisteredPushClientId()
{
    // The local pointer keeps the channel alive during the call, even if another one is registered
    // meanwhile.
    const IPushChannelPtr channel = IPushChannel::Current();
    return channel ? channel->ClientId() : QString();
}

const QString LogTag = QStringLiteral("服务");
const QString Core = QStringLiteral("core-v4");
const QString AppCode = QStringLiteral("VLM");
// Also the end test of ReinitAreas: a page with fewer entries is the last one.
constexpr int AreaPageSize = 500;
// 600,000 ms, so ten minutes between a load and the next.
constexpr qint64 SettingsReloadMs = 600 * 1000;
// Counted in UTF-16 units, as QString::left does.
constexpr int MaxControlText = 512;

// Guards the two sources below. ReportException copies them under it and calls them after letting
// go.
std::mutex ReportSourcesLock;
std::shared_ptr<IActiveUiSource> ActiveUiSource;
std::function<QString()> PushClientIdSource;

// An optional parameter that goes only with a value.
THttpPair Optional(const QString &key, const QString &value) { return HttpPair(key, value, false, true); }

// The area one level up; empty for a province (its parent is the root "000000").
QString ParentAreaCode(const QString &code)
{
    const QString parent = TAreaLoader::ParentCodeOf(code);
    return parent == QLatin1String("000000") ? QString() : parent;
}

// Children of an area with this code sit at 2 plus its leading groups that are not "00".
TAreaItemLevel ChildLevel(const QString &parentCode)
{
    // "000000" has no filled group and gives 2, "440000" gives 3, "440300" gives 4 and "440305"
    // gives 5. A short code is padded first, so "44" counts as "440000". The loop stops at the
    // first "00", so later groups do not matter.
    const QString code = parentCode.leftJustified(6, u'0').left(6);
    int level = 2;
    for (int group = 0; group < 3 && code.mid(group * 2, 2) != QLatin1String("00"); ++group)
        ++level;
    return TAreaItemLevel(level);
}

// Turns a null text into an empty one, so that a missing zip or alias is bound as '' and not as a
// null value.
QString NotNull(const QString &text) { return text.isNull() ? QStringLiteral("") : text; }

// Base 65, most significant digit first; zero is "-".
QString Base65(quint64 value)
{
    // 65 digits plus the closing zero byte make the 66 asserted below. Reordering them would
    // change the ids already reported for known errors.
    static const char Digits[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz|";
    static_assert(sizeof(Digits) == 66);
    QString text;
    // The test comes last so that 0 still yields one digit. 64 gives "|" and 65 gives "0-".
    // Nothing is padded: the length varies from 1 to 11 characters.
    do {
        text.prepend(QLatin1Char(Digits[value % 65]));
        value /= 65;
    } while (value != 0);
    return text;
}

// A reply whose data and success flag the client replaced after reading the raw answer.
class TRewrittenResponse : public IVlmResponse {
public:
    // Works on a copy of the original envelope, so the reply it wraps stays untouched. On failure
    // only the flag is changed there, and the envelope keeps its raw data while GetData returns
    // what was passed in. The body uses the members because the parameters have been moved from.
    TRewrittenResponse(IVlmResponsePtr original, TJson data, bool success)
        : FOriginal(std::move(original)), FData(std::move(data)), FSuccess(success)
    {
        FResponse = FOriginal->GetResponse();
        FResponse.Set(QStringLiteral("flag"), TJson(FSuccess));
        if (FSuccess)
            FResponse.Set(QStringLiteral("data"), FData);
    }
    IVlmRequestPtr GetRequest() const override { return FOriginal->GetRequest(); }
    int GetCode() const override { return FOriginal->GetCode(); }
    QString GetMessage() const override { return FOriginal->GetMessage(); }
    IVlmHelpPtr GetHelp() const override { return FOriginal->GetHelp(); }
    QString GetHelpText() const override { return FOriginal->GetHelpText(); }
    // Printed from the rewritten envelope, so the text shows the new flag and not the one the
    // server sent.
    QString GetErrorText() const override { return QString::fromUtf8(FResponse.ToUtf8(true)); }
    TJson GetData() const override { return FData; }
    TJson GetResponse() const override { return FResponse; }
    TDateTime GetServerTime() const override { return FOriginal->GetServerTime(); }
    bool GetSuccess() const override { return FSuccess; }
    // Flag and envelope have to change together, otherwise GetErrorText would contradict
    // GetSuccess.
    void SetSuccess(bool success) override
    {
        FSuccess = success;
        FResponse.Set(QStringLiteral("flag"), TJson(FSuccess));
    }
    int GetHttpStatus() const override { return FOriginal->GetHttpStatus(); }
    QString GetStatusText() const override { return FOriginal->GetStatusText(); }
    quint32 GetUsedTime() const override { return FOriginal->GetUsedTime(); }
    QString GetClientIp() const override { return FOriginal->GetClientIp(); }
    IVlmResponsePtr CheckSuccess(const TVlmRequestCallback &callback) override
    {
        // CheckReply needs a shared pointer, so it gets a copy of this reply. If the callback
        // changes the success flag, it does so on that copy and not on this object.
        return CheckReply(std::make_shared<TRewrittenResponse>(*this), callback);
    }
    IVlmResponsePtr CheckSuccess(const TVlmRequestEvent &handler, qintptr tag) override
    {
        return CheckReply(std::make_shared<TRewrittenResponse>(*this), handler, tag);
    }

private:
    IVlmResponsePtr FOriginal;
    TJson FData;
    TJson FResponse;
    bool FSuccess;
};

// Adds every county of rows that "top_area" lacks, in one statement both databases run: the values
// are bound, never pasted into the text, since the names come from the server.
int InsertMissingCounties(IDBProvider &provider, const std::vector<RAreaRow> &rows)
{
    QString values;
    TDbParams params;
    // Counties share their province, city, empty zips and aliases: each distinct text is bound once
    // (SQLite looks parameter names up one by one, so fewer names prepare much faster).
    QHash<QString, QString> names;
    // Returns the placeholder for a text, adding a parameter only for a new one. Two counties of
    // one city with empty zip and alias have twelve cells but need just seven parameters:
    // province, city, the empty text, two names and two codes.
    auto bind = [&](const QString &text) {
        const QString value = NotNull(text);
        auto it = names.constFind(value);
        if (it == names.cend()) {
            // The size is read before the append, so the number in the name is the parameter's
            // index.
            it = names.insert(value, QStringLiteral(":p%1").arg(params.size()));
            params.append({*it, value});
        }
        return *it;
    };
    QSet<QString> seen;
    int n = 0;
    for (const RAreaRow &row : rows) {
        // The first row with an id wins. NOT EXISTS sees only rows already in the table, so two
        // equal ids within the statement would both be inserted.
        if (seen.contains(row.TargetId))
            continue;
        seen.insert(row.TargetId);
        ++n;
        if (!values.isEmpty())
            values += u',';
        // A county directly under its province has no city; its own name then fills the city
        // column.
        values += u'(' + bind(row.State) + u',' + bind(row.City.isEmpty() ? row.District : row.City) + u',' +
                  bind(row.District) + u',' + bind(row.TargetId) + u',' + bind(row.Zip) + u',' + bind(row.Alias) + u')';
    }
    // VALUES without a row is not valid SQL.
    if (n == 0)
        return 0;
    // VALUES names its columns column1, column2 ... in SQLite and PostgreSQL alike.
    const QString sql =
        QStringLiteral("INSERT INTO top_area (top_xuanzhong,top_state,top_city,top_district,top_target_id,top_zip,"
                       "top_company_names,top_judge_mode,top_admin_memo,top_rural_company,top_ems_gekou,"
                       "top_ems_kind,top_ems_code,top_lock_uid,top_alias) "
                       "SELECT 0,v.column1,v.column2,v.column3,v.column4,v.column5,'','','','','','','','',v.column6 "
                       "FROM (VALUES %1) AS v "
                       "WHERE NOT EXISTS (SELECT 1 FROM top_area a WHERE a.top_target_id=v.column4)")
            .arg(values);
    return provider.ExecuteSQL(sql, TIsolationLevel::ilReadCommitted, params);
}

}  // namespace

// ---- settings

void TVlmHelper::LoadServerSettings()
{
    // Failures are logged and not passed on, so a sign-in goes through without the settings.
    // FServerSettings then keeps what it had.
    try {
        const IVlmResponsePtr reply = Rest(QStringLiteral("UserSettingsGet"), THttpPairs(), Core);
        if (!reply->GetSuccess()) {
            TLog::Error(LogTag, QStringLiteral("加载服务器设置失败，使用默认设置：%1").arg(reply->GetMessage()));
            return;
        }
        const TJson data = reply->GetData();
        const TJson *settings = data.IsObject() ? data.Find(QStringLiteral("settings")) : nullptr;
        // The settings arrive either as an object or as a string holding JSON; without either
        // there is nothing to load.
        if (!settings || !(settings->IsString() || settings->IsObject()))
            return;
        // Parsed and checked in a local copy, so that a damaged text cannot replace working
        // settings.
        TJson loaded = *settings;
        if (settings->IsString()) {
            QString error;
            if (!loaded.TryParse(settings->StringValue().toUtf8(), &error))
                RaiseShopError(-1, error);
        }
        // Text such as "[1]" parses well but has no named entries. The error raised here ends in
        // the catch below.
        if (!loaded.IsObject())
            RaiseShopError(-1, QStringLiteral("设置不是 JSON 对象"));
        {
            std::lock_guard lock(FLock);
            FServerSettings = std::move(loaded);
        }
        // Sent after the lock is released, so a listener may read the settings at once.
        Workers().Signal(QStringLiteral("System.Settings.ServerReady"));
        // One pending reload at most: a sign-in's load replaces the one a previous load scheduled.
        std::lock_guard lock(FLock);
        // 0 means that no reload is pending.
        if (FSettingsReloadJob != 0)
            Workers().ClearJob(FSettingsReloadJob);
        // The id is stored while FLock is held, and the job takes the same lock before clearing
        // it, so the job cannot clear it before it is written.
        FSettingsReloadJob = Workers().Delay(
            [this](TJob &) {
                {
                    std::lock_guard jobLock(FLock);
                    // Cleared before the reload, so that the nested LoadServerSettings does not
                    // cancel the job it is running in. The inner block releases FLock first,
                    // because the load takes it again.
                    FSettingsReloadJob = 0;
                }
                LoadServerSettings();
            },
            SettingsReloadMs, this);
    } catch (const std::exception &e) {
        TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("加载服务器设置失败，使用默认设置：%1").arg(ExceptionMessage(e))));
    }
}

// Puts right three entries of the wrong type, then sends the whole settings object. A failure is
// only logged; the caller does not learn of it.
void TVlmHelper::SaveServerSettings()
{
    try {
        TJson settings;
        {
            std::lock_guard lock(FLock);
            // number tells which type is expected: a number if true, a boolean otherwise.
            struct TRule {
                const char *path;
                bool number;
                TJson fallback;
            };
            const TRule rules[] = {
                {"Trade.Poller.Interval", true, TJson(3)},
                {"Trade.Ks.fetchInterval", true, TJson(30)},
                {"Ych.RiskCheck", false, TJson(false)},
            };
            for (const TRule &rule : rules) {
                const QString path = QString::fromLatin1(rule.path);
                const TJson *value = FServerSettings.ItemByPath(path);
                // Only an entry that is present with the wrong type is replaced; a missing one
                // stays missing. A poller interval stored as the text "5" becomes the number 3.
                // The correction is made in FServerSettings, so later readers see it too.
                if (value && (rule.number ? !value->IsNumber() : !value->IsBool()))
                    FServerSettings.ForcePath(path) = rule.fallback;
            }
            // A copy is sent so that the lock is not held during the request, which may renew the
            // session and need FLock itself.
            settings = FServerSettings;
        }
        const IVlmResponsePtr reply =
            Rest(QStringLiteral("UserSettingsSet"),
                 {Optional(QStringLiteral("userName"), GetUserName()),
                  HttpPair(QStringLiteral("settings"), QString::fromUtf8(settings.ToUtf8()), true, false, true)},
                 Core);
        // Turns a refused reply into an exception, so both kinds of failure are logged in the
        // catch.
        reply->EnsureSuccess();
    } catch (const std::exception &e) {
        TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("保存服务器端设备失败:%1").arg(ExceptionMessage(e))));
    }
}

// Returns a copy; changing it has no effect until it is handed to SetServerSettings.
TJson TVlmHelper::GetServerSettings() const
{
    std::lock_guard lock(FLock);
    return FServerSettings;
}

QString TVlmHelper::GetServerSettings(const QString &namePath, const QString &defaultValue) const
{
    std::lock_guard lock(FLock);
    return FServerSettings.ValueByPath(namePath, defaultValue);
}

// Anything but an object becomes an empty object, since the path lookups expect one. The change
// stays local until SaveServerSettings is called.
void TVlmHelper::SetServerSettings(const TJson &settings)
{
    std::lock_guard lock(FLock);
    FServerSettings = settings.IsObject() ? settings : TJson::Object();
}

// ---- plain calls

IVlmResponsePtr TVlmHelper::GetAreas(int page, int pageSize)
{
    // ReinitAreas counts pages from 1.
    return Rest(QStringLiteral("AreaBatchGet"),
                {HttpPair(QStringLiteral("page"), page), HttpPair(QStringLiteral("pageSize"), pageSize, false, true)},
                Core);
}

IVlmResponsePtr TVlmHelper::GetTableSchemas(int page, int pageSize)
{
    return Rest(QStringLiteral("UpgradeTablesGet"),
                {Optional(QStringLiteral("ver"), BuildTime()), HttpPair(QStringLiteral("page"), page),
                 HttpPair(QStringLiteral("pageSize"), pageSize, false, true)},
                Core);
}

IVlmResponsePtr TVlmHelper::GetTableIndexes(int page, int pageSize)
{
    return Rest(QStringLiteral("UpgradeTableIndexesGet"),
                {Optional(QStringLiteral("ver"), BuildTime()), HttpPair(QStringLiteral("page"), page),
                 HttpPair(QStringLiteral("pageSize"), pageSize, false, true)},
                Core);
}

// Hands the reply back unchecked; NeedUpdate tests its success flag itself.
IVlmResponsePtr TVlmHelper::GetUpdates()
{
    TLog::Debug(LogTag, QStringLiteral("正在获取更新内容……"));
    THttpPair hardware = HttpPair(QStringLiteral("hardEnvInfo"), GetHardwareInfos());
    hardware.Required = false;  // goes only with content
    const IVlmResponsePtr reply =
        Rest(QStringLiteral("UpgradeGet"), {Optional(QStringLiteral("ver"), BuildTime()), hardware}, Core);
    TLog::Debug(LogTag, QStringLiteral("获取更新内容完成"));
    return reply;
}

// Both filters are left out when empty, so the request then carries the paging alone.
IVlmResponsePtr TVlmHelper::GetWaybillTemplates(const QString &code, const QString &fields, int page, int pageSize)
{
    THttpPairs params{HttpPair(QStringLiteral("page"), page), HttpPair(QStringLiteral("pageSize"), pageSize)};
    if (!fields.isEmpty())
        params.push_back(HttpPair(QStringLiteral("fields"), fields));
    if (!code.isEmpty())
        params.push_back(HttpPair(QStringLiteral("code"), code));
    return Rest(QStringLiteral("WaybillTemplateListGet"), params, Core);
}

IVlmResponsePtr TVlmHelper::GetLogisticsCover(const QString &cpCode, int page, int pageSize)
{
    return Rest(QStringLiteral("LogisticsCoverGet"),
                {Optional(QStringLiteral("cpCode"), cpCode), HttpPair(QStringLiteral("page"), page),
                 HttpPair(QStringLiteral("pageSize"), pageSize, false, true)},
                Core);
}

namespace {
// Shared by the three template calls below. A number as text is never empty, so the page goes
// along although it is marked optional.
THttpPairs TemplatePage(int page, int pageSize)
{
    return {Optional(QStringLiteral("page"), QString::number(page)),
            HttpPair(QStringLiteral("pageSize"), pageSize, false, true)};
}
}  // namespace

IVlmResponsePtr TVlmHelper::GetInvoiceTemplates(int page, int pageSize)
{
    return Rest(QStringLiteral("InvoiceTemplateGet"), TemplatePage(page, pageSize), Core);
}

IVlmResponsePtr TVlmHelper::GetPurchaseTemplates(int page, int pageSize)
{
    return Rest(QStringLiteral("PurchaseTemplateGet"), TemplatePage(page, pageSize), Core);
}

IVlmResponsePtr TVlmHelper::GetSaleTemplates(int page, int pageSize)
{
    return Rest(QStringLiteral("SaleTemplateGet"), TemplatePage(page, pageSize), Core);
}

IVlmResponsePtr TVlmHelper::GetNotifications()
{
    return Rest(QStringLiteral("NotificationGet"), THttpPairs(), Core);
}

// The answer goes to the callback alone, so without one no request is made.
void TVlmHelper::GetAds(const QString &category, const TVlmRequestCallback &callback)
{
    if (!callback)
        return;
    Rest(QStringLiteral("AdListGet"), {Optional(QStringLiteral("category"), category)}, Core, callback);
}

// Needs a session as well as a callback. Sub-accounts ask under the seller's name: "seller:clerk"
// sends "seller", and a name without a colon is sent whole.
void TVlmHelper::GetModules(const TVlmRequestCallback &callback)
{
    if (!callback || GetAccessToken().isEmpty())
        return;
    const QString seller = GetUserName().section(u':', 0, 0);
    Rest(QStringLiteral("BetaModulesGet"),
         {Optional(QStringLiteral("userName"), seller), Optional(QStringLiteral("pid"), AppCode),
          Optional(QStringLiteral("ver"), QStringLiteral("1"))},
         Core, callback);
}

IVlmResponsePtr TVlmHelper::AddLogisticsNodeUser(const QString &nodeName, const QString &cpCode,
                                                 const QString &nodeUser, const QString &nodePassword)
{
    // All four values are required and none may be empty, unlike the optional filters of the calls
    // above.
    return Rest(QStringLiteral("WaybillPrintShopAdd"),
                {HttpPair(QStringLiteral("nodeUser"), nodeUser, true, false, true),
                 HttpPair(QStringLiteral("nodePassword"), nodePassword, true, false, true),
                 HttpPair(QStringLiteral("nodeName"), nodeName, true, false, true),
                 HttpPair(QStringLiteral("cpCode"), cpCode, true, false, true)},
                Core);
}

// Describes program and system with the same values ReportException sends, so that an answer can
// be matched to the reported error.
IVlmResponsePtr TVlmHelper::GetExceptionSolutions(const QString &errorId, const TVlmRequestCallback &callback)
{
    return Rest(QStringLiteral("ExceptionSolutionGet"),
                {Optional(QStringLiteral("errorId"), errorId), Optional(QStringLiteral("appCode"), AppCode),
                 Optional(QStringLiteral("appVer"), BuildTime()), Optional(QStringLiteral("osVer"), GetOSVersion()),
                 Optional(QStringLiteral("osName"), GetOSName())},
                Core, callback);
}

// ---- areas

int TVlmHelper::GetAreas(const TAreaItemPtr &parent)
{
    // No parent means the children of the root, the provinces.
    const TAreaItemPtr target = parent ? parent : TAreaItem::Root();
    QString code = target->GetCode();
    // The service expects the root's code spelled out; an empty value is not allowed by the
    // parameter below.
    if (code.isEmpty())
        code = QStringLiteral("000000");
    try {
        const IVlmResponsePtr reply =
            Rest(QStringLiteral("AreaGet"), {HttpPair(QStringLiteral("parentCode"), code, true, false, true)}, Core);
        if (!reply->GetSuccess())
            return 0;
        const TJson list = reply->GetData();
        if (!list.IsArray())
            return 0;
        // Taken from the parent's code, so it is the same for the whole list: under "440000" the
        // children get level 3.
        const TAreaItemLevel level = ChildLevel(code);
        // Cleared only once a valid list is there, so a failed call leaves the old children in
        // place. It returns 0, just as an empty list does.
        target->Clear();
        for (int i = 0; i < list.Count(); ++i) {
            const TJson &item = list[i];
            const TAreaItemPtr child = target->Add(item.ValueByName(QStringLiteral("code")),
                                                   item.ValueByName(QStringLiteral("name")), level);
            child->SetZipCode(item.ValueByName(QStringLiteral("zip")));
            const QString shortName = item.ValueByName(QStringLiteral("shortName"));
            if (!shortName.isEmpty())
                child->SetShortName(shortName);
            // A comma-separated list whose empty parts are dropped: "a,,b" adds two aliases.
            for (const QString &alias : item.ValueByName(QStringLiteral("usedName")).split(u',', Qt::SkipEmptyParts))
                child->AddAlias(alias);
        }
        return target->GetCount();
    } catch (const std::exception &e) {
        TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("获取下级行政区域失败:%1").arg(ExceptionMessage(e))));
        return 0;
    }
}

// Loads the full area table page by page, adds missing counties to the database and then replaces
// the tree in memory. Unlike the call for a single parent, it lets errors through to the caller.
// It returns what the insert reports, or 0 when canceled or left without areas.
int TVlmHelper::ReinitAreas(IDBProvider &provider, IProgressView *progress)
{
    // Stands in when no view is given, so the code below need not test for null.
    TPlainProgressView silent;
    IProgressView &view = progress ? *progress : silent;
    view.SetCaption(QStringLiteral("更新行政区划信息"));
    view.SetHint(QStringLiteral("正在获取行政区域数据……"));

    // Pages need not come parents first: every record is kept and the tree is built after the last page.
    std::vector<RAreaRecord> records;
    // 1,200 areas come as 500, 500 and 200, and the third page ends the loop. With exactly 1,000
    // an empty third page does. Canceling takes effect before the next page is asked for.
    for (int page = 1; !view.GetCanceled(); ++page) {
        const IVlmResponsePtr reply = GetAreas(page, AreaPageSize);
        reply->EnsureSuccess();
        const TJson list = reply->GetData();
        view.SetHint(QStringLiteral("正在处理 %1 页的数据……").arg(page));
        // Counts the raw entries, including those skipped for a missing code; counting kept
        // records could end the paging too early.
        const int count = list.IsArray() ? list.Count() : 0;
        for (int i = 0; i < count; ++i) {
            const TJson &item = list[i];
            RAreaRecord record;
            record.Code = item.ValueByName(QStringLiteral("code"));
            if (record.Code.isEmpty())
                continue;
            record.Name = item.ValueByName(QStringLiteral("name"));
            record.ShortName = item.ValueByName(QStringLiteral("shortName"));
            record.Zip = item.ValueByName(QStringLiteral("zip"));
            record.UsedName = item.ValueByName(QStringLiteral("usedName"));
            record.ParentCode = ParentAreaCode(record.Code);
            records.push_back(std::move(record));
        }
        view.SetProgress(int(records.size() / 41));
        if (count < AreaPageSize)
            break;
    }
    // Catches a cancel during the last page as well. Nothing has been written up to here;
    // afterwards canceling has no effect.
    if (view.GetCanceled())
        return 0;

    QStringList missing;
    // Records whose parent is not among them are left out of the tree and listed in missing. The
    // warning names at most five.
    const TAreaItemPtr root = TAreaLoader::BuildTree(records, &missing);
    if (!missing.isEmpty())
        TLog::Warning(LogTag, QStringLiteral("%1 个行政区域的上级不存在，已跳过，如 %2")
                                  .arg(missing.size())
                                  .arg(missing.mid(0, 5).join(u' ')));
    // An empty result must not replace the tree in use.
    if (root->GetCount() == 0)
        return 0;
    view.SetHint(QStringLiteral("正在保存数据……"));
    // The database comes first: if the insert throws, the old tree stays in use.
    const int added = InsertMissingCounties(provider, TAreaLoader::CountyRows(root));
    TAreaItem::SetRoot(root);
    return added;
}

// ---- upgrades and small services

bool TVlmHelper::NeedUpdate()
{
    // Errors and refused replies count as no update, so a caller is not held up by a failing
    // service.
    try {
        const IVlmResponsePtr reply = GetUpdates();
        if (!reply->GetSuccess())
            return false;
        const TJson updates = reply->GetData();
        if (!updates.IsArray() || updates.IsEmpty())
            return false;
        // Compares texts, which gives the right order only while both use the same layout with the
        // year in front. Only the first entry is looked at, so the newest is expected there.
        if (updates[0].ValueByName(QStringLiteral("datetime")) <= BuildTime())
            return false;
        // A newer date alone is not enough: at least one entry must name a type.
        for (int i = 0; i < updates.Count(); ++i)
            if (!updates[i].ValueByName(QStringLiteral("type")).isEmpty())
                return true;
    } catch (const std::exception &e) {
        TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("获取更新内容失败:%1").arg(ExceptionMessage(e))));
    }
    return false;
}

THttpPairs TVlmHelper::DnsGet(const QString &hosts, const QString &method)
{
    THttpPairs result;
    // One request per host, so that one failing name does not cost the others. The result has one
    // entry per host in the same order, and a caller can match them by position.
    for (const QString &host : hosts.split(u',')) {
        THttpPair entry;
        try {
            const IVlmResponsePtr reply =
                Rest(QStringLiteral("DnsGet"), {Optional(QStringLiteral("method"), method), Optional(QStringLiteral("hosts"), host)},
                     Core);
            if (reply->GetSuccess()) {
                const TJson data = reply->GetData();
                // Set only for an accepted reply. An entry with a key but no value means the
                // service answered without an address; an empty key means the question itself
                // failed.
                entry.Key = host;
                // The address comes as a plain string or as a list, of which the first is taken.
                if (data.IsString())
                    entry.Value = data.StringValue();
                else if (data.IsArray() && !data.IsEmpty())
                    entry.Value = data[0].AsString();
            }
        } catch (const std::exception &e) {
            TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("解析 %1 失败:%2").arg(host, ExceptionMessage(e))));
        }
        result.push_back(std::move(entry));
    }
    return result;
}

QString TVlmHelper::GetWanIp()
{
    // The usual case, answered without taking the ask lock. Without an access token the held
    // address is returned even if empty, since the request needs a session.
    if (const QString held = HeldWanIp(); !held.isEmpty() || GetAccessToken().isEmpty())
        return held;
    // Lets one thread ask at a time. The others wait here and then find the address in the second
    // check, so several callers at start-up cause one request.
    std::lock_guard ask(FWanIpAskLock);
    if (const QString held = HeldWanIp(); !held.isEmpty())
        return held;
    try {
        const IVlmResponsePtr reply = Rest(QStringLiteral("VlmUserWanIp"), THttpPairs(), Core);
        if (reply->GetSuccess()) {
            const TJson data = reply->GetData();
            // Accepts a bare string as well as an object with "clientIp".
            SetWanIp(data.IsString() ? data.StringValue() : data.ValueByName(QStringLiteral("clientIp")));
        }
    } catch (const std::exception &e) {
        TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("获取公网 IP 失败:%1").arg(ExceptionMessage(e))));
    }
    // After a failure this is still empty, so the next call asks again.
    return HeldWanIp();
}

// Asks a separate address instead of the gateway and translates its answer into a reply of the
// usual form, so callers can treat it like the other services.
IVlmResponsePtr TVlmHelper::GetLogisitcsUsage(const QString &nodeName, const QString &nodeUser)
{
    const TVlmRequestPtr request = NewUrlRequest(Config().logisticsUsageUrl, QString());
    request->GetParams() << QStringLiteral("top_version=8") << QStringLiteral("top_wangdian_name=") + nodeName
                         << QStringLiteral("top_type=ChaShengYu") << QStringLiteral("top_uid=") + nodeUser;
    const IVlmResponsePtr reply = request->Execute();
    // A failed request is returned as it came; only an answer that arrived is rewritten.
    if (!reply->GetSuccess())
        return reply;
    const TJson raw = reply->GetData();
    // The service reports its own failure in "status", inside a reply that otherwise succeeded.
    // That becomes the success flag here, and a missing status counts as failure.
    if (!raw.BoolByName(QStringLiteral("status"), false))
        return std::make_shared<TRewrittenResponse>(reply, raw, false);
    TJson usage = TJson::Array();
    const TJson &info = raw[QStringLiteral("info")];
    for (int i = 0; i < info.Count(); ++i) {
        const TJson &item = info[i];
        // Placeholder entries without content are left out, so the result may be shorter than the
        // list received.
        if (!item.IsObject() || item.IsEmpty())
            continue;
        TJson entry = TJson::Object();
        // Renames the service's fields: a top_count of 120 with a top_day_used of 5 becomes remain
        // 120 and used 5.
        entry.Add(QStringLiteral("cpCode"), item.ValueByName(QStringLiteral("top_jiekou_company")));
        entry.Add(QStringLiteral("remain"), TJson(item.IntByName(QStringLiteral("top_count"))));
        entry.Add(QStringLiteral("used"), TJson(item.IntByName(QStringLiteral("top_day_used"))));
        usage.Add(std::move(entry));
    }
    return std::make_shared<TRewrittenResponse>(reply, std::move(usage), true);
}

void TVlmHelper::ReportStatics(const QString &, const QString &, const QString &, double) {}

void TVlmHelper::ReportWaybillPrinted(const QString &, const QString &, const QString &, const QString &) {}

void TVlmHelper::ReportWaybillCanceled(const QString &, const QString &, const QString &, const QString &) {}

bool TVlmHelper::GetShopData(qint64, TJson &)
{
    return false;
}

// ---- exception reports

QString TVlmHelper::ExceptionErrorStack(const QStringList &stackLines)
{
    // Drops the first word of each line, so "0x12 Foo::Run" becomes "Foo::Run". What stands there
    // therefore does not affect the error id built from this text.
    QString stack;
    for (const QString &line : stackLines) {
        if (line.trimmed().isEmpty())
            continue;
        const int blank = line.indexOf(u' ');
        // A line without a blank leaves just a line break; ExceptionErrorId drops such empty lines
        // when it splits the text.
        stack += (blank < 0 ? QString() : line.mid(blank + 1)) + QStringLiteral("\r\n");
    }
    return stack;
}

// Gives equal errors equal ids: the MD5 of the first three remaining stack lines plus the class
// name. Deeper lines do not count, so one error reached by different paths may keep its id.
// Message texts are left out as well.
QString TVlmHelper::ExceptionErrorId(const QStringList &stackLines, const QString &className)
{
    const QStringList lines = ExceptionErrorStack(stackLines).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QString key = QStringList(lines.mid(0, 3)).join(QString()) + className;
    const QByteArray digest = Md5(key.toUtf8());
    // The 16 digest bytes are read as two 64-bit numbers. The fixed byte order keeps the id the
    // same on each kind of processor. Together they give at most 22 characters.
    const quint64 first = qFromLittleEndian<quint64>(digest.constData());
    const quint64 second = qFromLittleEndian<quint64>(digest.constData() + 8);
    return Base65(first) + Base65(second);
}

QString TVlmHelper::ExceptionClassName(const std::exception &e)
{
    // Through the reference typeid yields the class that was actually thrown, not std::exception.
    const char *mangled = typeid(e).name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // If demangling fails, the raw name is used. The text is copied into the QString before the
    // buffer is released.
    const QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    // The demangler allocates with malloc, so free is the matching call; it accepts null.
    std::free(plain);
    return name;
}

// May be called at any time, also with null; reports then name no window.
void TVlmHelper::SetActiveUiSource(std::shared_ptr<IActiveUiSource> source)
{
    std::lock_guard lock(ReportSourcesLock);
    ActiveUiSource = std::move(source);
}

// An empty function brings back the default, the client id of the registered push channel.
void TVlmHelper::SetPushClientIdSource(std::function<QString()> source)
{
    std::lock_guard lock(ReportSourcesLock);
    PushClientIdSource = std::move(source);
}

// Describes the exception, sends the report and returns the error id. The id also comes back when
// sending failed; it is empty when reporting is switched off. Standard exceptions raised on the
// way are logged and not passed on, so it can be called from a catch block.
QString TVlmHelper::ReportException(const std::exception &e)
{
    if (!Switches().ReportException)
        return QString();
    QString className, message, errorId, errorStack;
    try {
        className = ExceptionClassName(e);
        message = ExceptionMessage(e);
        // Without a captured trace the id comes from the class name alone.
        QStringList lines;
        if (const auto *trace = dynamic_cast<const IExceptionTrace *>(&e))
            lines = trace->StackTrace();
        errorStack = ExceptionErrorStack(lines);
        errorId = ExceptionErrorId(lines, className);
    } catch (const std::exception &inner) {
        TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("无法报告异常信息：%1,原始异常信息：(%2)%3")
                                                .arg(ExceptionMessage(inner), className, message)));
    }
    try {
        // Local copies keep both sources alive and let them run without the lock, so a source may
        // itself replace one.
        std::shared_ptr<IActiveUiSource> uiSource;
        std::function<QString()> clientIdSource;
        {
            std::lock_guard lock(ReportSourcesLock);
            uiSource = ActiveUiSource;
            clientIdSource = PushClientIdSource;
        }
        // Filled inside the call below, which works on this function's locals by reference; that
        // is why it has to wait for the end.
        THttpPairs params;
        // The window data belongs to the GUI thread, whichever thread reports.
        RunInMainThreadAndWait([&] {
            TActiveUiState ui;
            if (uiSource)
                ui = uiSource->ActiveUi();
            // Tells a missing window or control from one whose name or caption is merely empty.
            const QString none = QStringLiteral("<None>");
            // A password field's text never leaves the machine.
            const QString controlText = ui.CtrlIsPassword ? QString() : ui.CtrlText.left(MaxControlText);
            // Each value is required. allowEmpty marks those that may well be blank, such as the
            // user name before a sign-in or the stack without a trace.
            auto text = [](const char *key, const QString &value, bool allowEmpty = false) {
                return HttpPair(QString::fromLatin1(key), value, true, allowEmpty, true);
            };
            params = {
                text("errorId", errorId),
                text("errorMsg", message),
                text("errorStack", errorStack, true),
                text("clientId", clientIdSource ? clientIdSource() : RegisteredPushClientId()),
                text("userName", GetUserName(), true),
                text("clientTime", TClock::Current().Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                text("lanIp", GetLocalIp()),
                text("osVer", GetOSVersion()),
                text("osName", GetOSName()),
                text("appCode", AppCode),
                text("appVer", BuildTime()),
                text("formClass", ui.HasWindow ? ui.FormClass : none),
                text("formName", ui.HasWindow ? ui.FormName : none, true),
                text("formCaption", ui.HasWindow ? ui.FormCaption : none, true),
                text("ctrlClass", ui.HasControl ? ui.CtrlClass : none),
                text("ctrlName", ui.HasControl ? ui.CtrlName : none, true),
                text("ctrlText", ui.HasControl ? controlText : none, true),
            };
        });
        // Sent after the GUI part has returned, so a report from a worker thread does not block
        // the windows during the request.
        Rest(QStringLiteral("ExceptionLogAdd"), params, Core)->EnsureSuccess();
    } catch (const std::exception &sendError) {
        TLog::Error(LogTag, TLogMask::Scrub(QStringLiteral("报告异常日志失败:%1").arg(ExceptionMessage(sendError))));
    }
    return errorId;
}
