/*
 * Reads the gateway's courier print templates, filters them for display and brings a chosen one to
 * this machine. LoadTemplateLibrary fills FTemplates through TTemplateStore, and
 * SearchMuban_btnClick derives from it the display list that row numbers index until the next
 * filter run. DownloadMuban_btnClick turns a row into an entry and hands it to XiaZaiMuBan, which
 * saves the files and then writes the table row. The setters for the keyword and the JD switch
 * change nothing on display until the filter runs.
 */
#include "print_engine/templates/server_logistics_company.h"

#include "data/couriers/logistics_company_api.h"
#include "platform/model/shop_exception.h"
#include "platform/session/progress_view.h"
#include "server/vlm_helper.h"
#include "print_engine/templates/template_store.h"
#include "report/report_templates.h"
#include "runtime/log.h"

namespace {

const QString LibraryTag = QStringLiteral("快递单模板库");

QString AsciiLower(QString text)
{
    for (QChar &c : text)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return text;
}

// Leading copies of prefix removed, ignoring case.
QString WithoutLeading(QString code, const QString &prefix)
{
    // A loop, so a repeated prefix goes too: "JopPayJopPayHot" gives "Hot". The prefix must not be
    // empty: that would match without removing anything, and the loop would not end.
    while (code.startsWith(prefix, Qt::CaseInsensitive))
        code.remove(0, prefix.size());
    return code;
}

} // namespace

TServerWaybillTemplate::TServerWaybillTemplate(const TJson &json)
    : FCode(json.ValueByName(QStringLiteral("code"))), FName(json.ValueByName(QStringLiteral("name"))),
      FCompanyCode(json.ValueByName(QStringLiteral("cpCode"))), FCompanyName(json.ValueByName(QStringLiteral("cpName"))),
      FCompanyShortName(json.ValueByName(QStringLiteral("cpShortName"))), FRegex(json.ValueByName(QStringLiteral("regex"))),
      FCreateMethod(int(json.IntByName(QStringLiteral("createMethod"), 0))), FExts(TJson::Object())
{
    // exts may arrive as an object or as a string holding the JSON of one. Anything else,
    // unparsable text included, leaves the empty object set above, so callers get an object either
    // way.
    if (const TJson *exts = json.Find(QStringLiteral("exts"))) {
        if (exts->IsObject()) {
            FExts = *exts;
        } else if (exts->IsString()) {
            TJson parsed;
            if (parsed.TryParse(exts->AsString().toUtf8()) && parsed.IsObject())
                FExts = parsed;
        }
    }
}

TServerLogisticsCompanyController::TServerLogisticsCompanyController(TEditorPrompts prompts, TDbConnection *connection)
    : FPrompts(std::move(prompts)), FConnection(connection)
{
}

void TServerLogisticsCompanyController::LoadTemplateLibrary(IProgressView *progress)
{
    if (progress)
        progress->ShowProgress(LibraryTag, QStringLiteral("正在下载模板列表……"));
    // Cleared before the first request, so after an error the list holds just what this run had
    // read.
    FTemplates.clear();
    try {
        TTemplateStore::ListServerItems(
            [](int page, int size) { return TVlmHelper::GetCurrent().GetWaybillTemplates(QString(), QString(), page, size); },
            [this](const TJson &item) { FTemplates.push_back(std::make_shared<TServerWaybillTemplate>(item)); },
            [progress](int page) {
                // The number of pages is not known in advance, so the bar cycles: page 1 shows 2,
                // page 98 shows 99, page 99 starts again at 0.
                if (progress)
                    progress->UpdateProgress((page + 1) % 100, QStringLiteral("正在下载第 %1 页数据……").arg(page));
            });
    } catch (...) {
        // Any exception, not just a shop error, must take the progress view down and refilter what
        // was read; the rethrow leaves the telling to the caller.
        if (progress)
            progress->Hide();
        SearchMuban_btnClick();
        throw;
    }
    if (progress)
        progress->Hide();
    TLog::Info(LibraryTag, QStringLiteral("云端快递单模板 %1 个").arg(FTemplates.size()));
    SearchMuban_btnClick();
}

void TServerLogisticsCompanyController::SearchMuban_btnClick()
{
    // Keyword and fields are both lowered for A to Z, so "sf" finds "SF". A keyword of blanks
    // trims to empty and switches the text test off.
    const QString keyword = AsciiLower(FKeyword.trimmed());
    FFilteredTemplates.clear();
    for (const IServerWaybillTemplatePtr &t : FTemplates) {
        const QString name = t->GetName();
        const QString code = t->GetCode();
        // The older JD templates are hidden unless asked for; the official ones always show.
        if (!FShowOldJd && name.contains(QStringLiteral("京东")) && (code.startsWith(QStringLiteral("Jd")) || code.startsWith(QStringLiteral("Jop"))) &&
            !name.endsWith(QStringLiteral("【京东官方】")))
            continue;
        if (!keyword.isEmpty()) {
            bool hit = false;
            for (const QString &text : {name, t->GetCompanyName(), code, t->GetCompanyCode(), t->GetCompanyShortName()})
                hit = hit || AsciiLower(text).contains(keyword);
            if (!hit)
                continue;
        }
        FFilteredTemplates.push_back(t);
    }
    FDisplayTemplates = FFilteredTemplates;
}

QStringList TServerLogisticsCompanyController::RowTexts(int row) const
{
    if (row < 0 || row >= int(FDisplayTemplates.size()))
        return {};
    const IServerWaybillTemplatePtr &t = FDisplayTemplates[size_t(row)];
    return {QString::number(row), t->GetName(), t->GetCompanyShortName(), t->GetCompanyName(), t->GetCompanyCode(), t->GetCode()};
}

QString TServerLogisticsCompanyController::TwinCode(const QString &code)
{
    // "JopPayHot" becomes "JopCodHot" and the other way round. A code with neither prefix gets
    // "JopPay" put in front.
    if (code.startsWith(QStringLiteral("JopPay")))
        return QStringLiteral("JopCod") + WithoutLeading(code, QStringLiteral("JopPay"));
    return QStringLiteral("JopPay") + WithoutLeading(code, QStringLiteral("JopCod"));
}

bool TServerLogisticsCompanyController::DownloadMuban_btnClick(int row)
{
    if (row < 0 || row >= int(FDisplayTemplates.size())) {
        FPrompts.Tell(QStringLiteral("请先选中要下载的模板"));
        return false;
    }
    // Copied, not referenced: the shared pointer keeps the entry alive even if a refilter replaces
    // the display list during the download.
    const IServerWaybillTemplatePtr t = FDisplayTemplates[size_t(row)];
    const auto download = [this](const IServerWaybillTemplatePtr &entry) {
        // The entry's create method travels as the companyId argument, in decimal text.
        XiaZaiMuBan(QString::number(entry->GetCreateMethod()), entry->GetCompanyCode(), entry->GetCompanyName(),
                    entry->GetCompanyShortName(), entry->GetCode(), entry->GetName(), entry->GetExts().ToString());
    };
    try {
        download(t);
        if (t->GetCode().startsWith(QStringLiteral("Jop"))) {
            // A JD template comes with its twin: cash on delivery and paid online.
            const QString twinCode = TwinCode(t->GetCode());
            IServerWaybillTemplatePtr twin = t;
            // Searches the whole library, not the shown rows, so a twin hidden by the filter is
            // still found.
            for (const IServerWaybillTemplatePtr &entry : FTemplates)
                if (entry->GetCode() == twinCode)
                    twin = entry;
            download(twin);
        }
    } catch (const EShopException &e) {
        FPrompts.Tell(e.Message());
        return false;
    }
    TLogisticsCompanyApi::GetJsonAll(true, FConnection);
    FPrompts.Tell(Downloaded);
    return true;
}

void TServerLogisticsCompanyController::XiaZaiMuBan(const QString &companyId, const QString &companyCode, const QString &companyName,
                                                    const QString &companyShortName, const QString &templateCode,
                                                    const QString &templateName, const QString &exts)
{
    // The files first: a download that fails leaves the table as it was.
    TTemplateStore::DownloadFiles(StorePath, QLatin1String(WaybillTemplateFolder), templateCode, {QStringLiteral(".png"), QStringLiteral(".fr3")});
    // The template name is the key: an existing row is updated, and the insert below with its
    // enabled flag and precedence is skipped.
    if (TLogisticsCompanyApi::CheckTemplateNameExisted(templateName, FConnection)) {
        TLogisticsCompanyApi::UpdateCompanyIdCodeNameShortNameTemplateCodeNameByTemplateName(
            companyId, companyCode, companyName, companyShortName, templateCode, templateName, exts, FConnection);
        TLog::Info(LibraryTag, QStringLiteral("模板 %1（%2）已更新").arg(templateName, templateCode));
        return;
    }
    // The JD couriers that need an account of their own start disabled.
    const bool disabled = !companyCode.isEmpty() && QStringLiteral("JopCodHot,JopPayHot,JopSelf,JopUserGet").contains(companyCode);
    // The flag goes in as 0 for a disabled courier and 1 otherwise. The test above looks for
    // companyCode inside the list, and an empty string is found in any string, hence its isEmpty
    // guard: without it a template with no courier code would start disabled.
    TLogisticsCompanyApi::Insert(companyId, companyCode, companyName, companyShortName, templateCode, templateName, disabled ? 0 : 1,
                                 TLogisticsCompanyApi::GetMaxTopCompanyPrecedenceJisYi(FConnection), QStringLiteral("BaoPiao"), exts,
                                 FConnection);
    TLog::Info(LibraryTag, QStringLiteral("模板 %1（%2）已下载").arg(templateName, templateCode));
}

void TServerLogisticsCompanyController::ForEachTemplate(
    const std::function<void(const IServerWaybillTemplatePtr &entry, bool &go)> &callback) const
{
    // The callback gets go by reference, and the entry on which it clears the flag is the last one
    // it sees. The walk covers the whole library, not the filtered rows.
    bool go = true;
    for (const IServerWaybillTemplatePtr &entry : FTemplates) {
        callback(entry, go);
        if (!go)
            return;
    }
}

// Fetches files and leaves the courier table alone. True does not mean that both files exist,
// because DownloadFiles leaves out one that answers 404. A shop error is logged and becomes false;
// other exceptions pass through.
bool DownloadLogisticsTemplate(const QString &templateCode)
{
    try {
        TTemplateStore::DownloadFiles(TServerLogisticsCompanyController::StorePath, QLatin1String(WaybillTemplateFolder), templateCode,
                                      {QStringLiteral(".png"), QStringLiteral(".fr3")});
        return true;
    } catch (const EShopException &e) {
        TLog::Warning(LibraryTag, QStringLiteral("下载模板 %1 失败：%2").arg(templateCode, e.Message()));
        return false;
    }
}
