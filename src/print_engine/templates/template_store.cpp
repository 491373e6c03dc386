/*
 * Lists the server's print templates and brings the files of one into the local template folder.
 * IsTemplateCode is applied wherever a code becomes part of a path or a URL. A download runs in a
 * fixed order: fetch from the store addresses in turn, check the content in memory, then save, so
 * refused content does not touch a file already there. ListServerTemplates logs a failed call and
 * returns what it has, whereas ListServerItems lets the error through to its caller.
 */
#include "print_engine/templates/template_store.h"

#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "report/report_engine.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

namespace {

const QString StoreLogTag = QStringLiteral("模板库");

} // namespace

bool IsTemplateCode(const QString &code)
{
    // Separators such as "/" and "\" and signs such as "?" fail the loop below, which matters
    // because the code also goes into URLs unescaped. "a.b" passes; ".a" and "a..b" do not.
    if (code.isEmpty() || code.size() > 100 || code.startsWith(u'.') || code.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : code)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-' && c != u'.')
            return false;
    return true;
}

QString TemplateFilePath(const QString &folder, const QString &code, const QString &extension)
{
    if (!IsTemplateCode(code))
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("模板编码不合法：%1").arg(code.left(100)));
    return QDir(TAppPaths::TemplateDir()).filePath(folder + u'/' + code + extension);
}

QList<TServerTemplateEntry> TTemplateStore::ListServerTemplates(const TFetchPage &fetch, const TPageRead &onPage)
{
    QList<TServerTemplateEntry> entries;
    for (int page = 1;; ++page) {
        TJson list;
        try {
            const IVlmResponsePtr reply = fetch(page, PageSize);
            const TJson data = reply ? reply->GetData() : TJson();
            const TJson *found = data.Find(QStringLiteral("templateList"));
            if (!found || !found->IsArray())
                break;
            // Copied, because found points into data, which ends with the try block.
            list = *found;
        } catch (const std::exception &e) {
            TLog::Error(StoreLogTag, QStringLiteral("读取云端模板列表失败：%1").arg(QString::fromUtf8(e.what())));
            break;
        }
        for (int i = 0; i < list.Count(); ++i) {
            const QString code = list[i].ValueByName(QStringLiteral("code"));
            if (!IsTemplateCode(code)) {
                TLog::Warning(StoreLogTag, QStringLiteral("云端模板编码不合法，已跳过：%1").arg(code.left(100)));
                continue;
            }
            entries.append({int(entries.size()) + 1, list[i].ValueByName(QStringLiteral("name")), code});
        }
        // Called before the size test, so that a short last page is reported too.
        if (onPage)
            onPage(entries);
        // The raw count decides, skipped entries included. 250 entries end after page 3 with its
        // 50; exactly 200 need an empty page 3.
        if (list.Count() < PageSize)
            break;
    }
    return entries;
}

void TTemplateStore::ListServerItems(const TFetchPage &fetch, const TItemsRead &onItem, const std::function<void(int page)> &onPage)
{
    for (int page = 1;; ++page) {
        if (onPage)
            onPage(page);
        const IVlmResponsePtr reply = fetch(page, PageSize);
        if (!reply)
            RaiseShopError(-1, QStringLiteral("读取云端模板列表失败：没有应答"));
        // An error reply must raise here; read as data it could pass for the empty page that ends
        // the listing.
        reply->CheckSuccess();
        const TJson data = reply->GetData();
        const TJson *list = data.IsArray() ? &data : data.Find(QStringLiteral("templateList"));
        // A short page does not end this listing: 250 entries take four requests, the last one
        // empty.
        if (!list || !list->IsArray() || list->Count() == 0)
            return;
        for (int i = 0; i < list->Count(); ++i) {
            const QString code = (*list)[i].ValueByName(QStringLiteral("code"));
            if (!IsTemplateCode(code)) {
                TLog::Warning(StoreLogTag, QStringLiteral("云端模板编码不合法，已跳过：%1").arg(code.left(100)));
                continue;
            }
            onItem((*list)[i]);
        }
    }
}

QStringList TTemplateStore::Mirrors()
{
    QStringList mirrors;
    if (const TLocalSettings *local = TLocalSettings::Current()) {
        const TJson configured = local->ItemByPath(QStringLiteral("Template.Store.Mirrors"));
        for (int i = 0; i < configured.Count(); ++i)
            if (!configured[i].StringValue().isEmpty())
                mirrors << configured[i].StringValue();
    }
    // Configured addresses replace the defaults rather than joining them. The result is never
    // empty, so callers make at least one attempt.
    if (mirrors.isEmpty())
        mirrors = {QStringLiteral("https://template.velmora.net/"), QStringLiteral("https://template2.velmora.net/")};
    return mirrors;
}

QByteArray TTemplateStore::Fetch(const QString &storePath, const QString &code, const QString &extension)
{
    if (!IsTemplateCode(code))
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("模板编码不合法：%1").arg(code.left(100)));
    const QStringList mirrors = Mirrors();
    QString failure;
    for (const QString &base : mirrors) {
        THttpRequest request;
        request.method = "GET";
        // Plain joining, so base and storePath must each end in "/".
        request.url = base + storePath + code + extension;
        const THttpReply reply = THttpPool::Shared().Send(request);
        if (reply.status == 200)
            return reply.body;
        // Any status but 200 moves on to the next address, a 404 included, unlike in
        // DownloadFiles.
        failure = reply.IsTransportError() ? THttpTransport::Text(reply.status)
                                           : QStringLiteral("HTTP %1 %2").arg(reply.status).arg(reply.statusText);
        TLog::Warning(StoreLogTag, QStringLiteral("从 %1 下载模板失败：%2").arg(request.url, failure));
    }
    RaiseShopError(-1000 - 404, QStringLiteral("下载模板 %1 失败：%2").arg(code, failure));
}

void TTemplateStore::CheckReportTemplate(const QByteArray &bytes, const QString &name)
{
    TReportEngine engine;
    engine.LoadFromText(bytes, name);  // raises for content of another report tool
}

QString TTemplateStore::Save(const QString &folder, const QString &code, const QByteArray &bytes, const QString &extension)
{
    const QString path = TemplateFilePath(folder, code, extension);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and commit() renames it, so until then a file of that
    // name keeps its old content. A short write counts as a failure, and the temporary is
    // discarded when file goes out of scope.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("无法保存模板文件 %1：%2").arg(path, file.errorString()));
    return path;
}

QStringList TTemplateStore::DownloadFiles(const QString &storePath, const QString &folder, const QString &code,
                                          const QStringList &extensions)
{
    if (!IsTemplateCode(code))
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("模板编码不合法：%1").arg(code.left(100)));
    const QStringList mirrors = Mirrors();
    for (int m = 0; m < mirrors.size(); ++m) {
        // Started afresh for each address, so the saved files come from one address and are not
        // mixed. With .png answering 200 and .fr3 answering 500, the picture is dropped and the
        // next address is asked for both.
        QList<QPair<QString, QByteArray>> found;
        QString failure;
        for (const QString &extension : extensions) {
            THttpRequest request;
            request.method = "GET";
            request.url = mirrors[m] + storePath + code + extension;
            const THttpReply reply = THttpPool::Shared().Send(request);
            if (reply.status == 200) {
                found.append({extension, reply.body});
                continue;
            }
            // A 404 sets no failure: if each file is missing, the result is an empty list, not an
            // error.
            if (reply.status == 404)
                continue;
            failure = reply.IsTransportError() ? THttpTransport::Text(reply.status) : QStringLiteral("HTTP %1 %2").arg(reply.status).arg(reply.statusText);
            TLog::Warning(StoreLogTag, QStringLiteral("从 %1 下载模板失败：%2").arg(request.url, failure));
            break;
        }
        if (!failure.isEmpty()) {
            if (m + 1 == mirrors.size())
                RaiseShopError(-1000 - 404, QStringLiteral("下载模板 %1 失败：%2").arg(code, failure));
            continue;
        }
        // Only our own content is kept: a report template in our format, a picture that is one.
        for (const auto &[extension, bytes] : found) {
            // Each file is checked before the first is saved, so a refused report keeps its
            // picture out as well. A refusal raises at once, without trying the next address.
            if (extension == QLatin1String(".fr3"))
                CheckReportTemplate(bytes, code + extension);
            else if (extension == QLatin1String(".png") && QImage::fromData(bytes).isNull())
                RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("模板 %1 的预览图片不是有效的图片，已拒绝").arg(code));
        }
        QStringList saved;
        for (const auto &[extension, bytes] : found)
            saved << Save(folder, code, bytes, extension);
        return saved;
    }
    return {};
}

QString TTemplateStore::DownloadReportTemplate(const QString &storePath, const QString &folder, const QString &code)
{
    // Fetch counts a 404 as a failure, so a report missing at each address raises here instead of
    // giving an empty result.
    const QByteArray bytes = Fetch(storePath, code);
    CheckReportTemplate(bytes, code + QStringLiteral(".fr3"));
    return Save(folder, code, bytes);
}
