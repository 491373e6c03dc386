/*
 * Implements the waybill template object, its lists and the file behind a template's custom area.
 * A template works out its provider from its extension values or code, the provider selects a
 * platform service, and that service's couriers yield the company. The company and the custom
 * template are created or looked up on first use and then kept in the template. The custom-area
 * side turns a template code into a file name, makes the file when it is missing and hands out an
 * address for it. The list functions walk entries in order and return the first match.
 */
#include "platform/waybill/waybill_template.h"

#include "platform/couriers/logistics_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/app_paths.h"
#include "runtime/crypto.h"
#include "runtime/http_pool.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

TBaseWaybillTemplate::TBaseWaybillTemplate(const QString &companyCode)
    : TBaseShopIdent(companyCode, QString(), false), FCode(companyCode)
{
}

IUserCustomTemplatePtr TBaseWaybillTemplate::GetCustomTemplate()
{
    // The object must already be held by a shared_ptr, or the factory receives a null parent. If
    // the factory returns null, nothing is kept and the next call runs it again.
    if (!FCustomTemplate && FCustomTemplateClass)
        FCustomTemplate = FCustomTemplateClass(std::dynamic_pointer_cast<IPrintTemplate>(weak_from_this().lock()));
    return FCustomTemplate;
}

QString TBaseWaybillTemplate::ProviderName() const
{
    const QString provider = FExts.ValueByName(QStringLiteral("Provider"));
    if (!provider.isEmpty())
        return provider;
    static const std::pair<const char *, const char *> prefixes[] = {
        {"C", "CaiNiao"}, {"Pdd", "Pdd"}, {"Jd", "JD"}, {"Jop", "JD"}};
    // Matching ignores case and the first prefix wins. A code such as "pdd_1" gives "Pdd", "jop5"
    // gives "JD", and any code starting with "c" gives "CaiNiao".
    for (const auto &[prefix, name] : prefixes)
        if (FCode.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return QLatin1String(name);
    return QString();
}

IShopPlatformServicePtr TBaseWaybillTemplate::GetPlatform() const
{
    // "Company" templates are a courier's own; the platform they name is only registered where a
    // courier platform exists, so they usually belong to none.
    static const std::pair<const char *, const char *> platforms[] = {
        {"CaiNiao", "Top"}, {"Pdd", "Pdd"}, {"JD", "Jop"}, {"Company", "Fake"}};
    const QString provider = ProviderName();
    // Unlike the prefixes, the provider is compared with case, so "cainiao" in the extension
    // values finds no platform. The two names can differ: provider "JD" leads to the service
    // registered as "Jop".
    for (const auto &[name, code] : platforms)
        if (provider == QLatin1String(name))
            return ShopPlatformServices().ByCode(QLatin1String(code));
    return nullptr;
}

ILogisticsCompanyPtr TBaseWaybillTemplate::GetCompany()
{
    if (FCompany || GetIdent().isEmpty())
        return FCompany;
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    if (!couriers)
        return nullptr;
    // The template's ident may be either kind of courier code, so the internal code is tried
    // second. A miss leaves FCompany null, and the next call searches again.
    FCompany = couriers->ByCode(GetIdent());
    if (!FCompany)
        FCompany = couriers->ByInternalCode(GetIdent());
    return FCompany;
}

int TBaseWaybillTemplate::GetPrintBatchSize() const
{
    // Depends on the declaration order of TWaybillType: the values 0 to 3, up to wtStandard_3Lite,
    // print 10 at a time and the later ones singly. A new enumerator's position therefore decides
    // its batch size.
    return quint8(FType) > quint8(TWaybillType::wtStandard_3Lite) ? 1 : 10;
}

QString TBaseWaybillTemplate::GetContent()
{
    THttpRequest request;
    request.method = "GET";
    request.url = FUrl;
    const THttpReply reply = THttpPool::Shared().Send(request);
    // The offset keeps the HTTP status readable in the error code: 404 raises -1404.
    if (reply.status < 200 || reply.status >= 300)
        RaiseShopError(-1000 - reply.status, reply.statusText.isEmpty() ? THttpTransport::Text(reply.status) : reply.statusText);
    return QString::fromUtf8(reply.body);
}

IPrintTemplatePtr TBasePrintTemplates::GetTemplates(int index) const
{
    return std::dynamic_pointer_cast<IPrintTemplate>(GetItems(index));
}

IPrintTemplatePtr TBasePrintTemplates::ByCode(const QString &code) const
{
    // Entries that are not print templates come back null from the cast and are skipped.
    for (int i = 0; i < GetCount(); ++i)
        if (const IPrintTemplatePtr item = GetTemplates(i))
            if (item->GetCode().compare(code, Qt::CaseInsensitive) == 0)
                return item;
    return nullptr;
}

IWaybillTemplatePtr TBaseWaybillTemplates::GetWaybillTemplates(int index) const
{
    return std::dynamic_pointer_cast<IWaybillTemplate>(GetItems(index));
}

TBaseUserCustomTemplate::TBaseUserCustomTemplate(const IPrintTemplatePtr &parent) : FParent(parent)
{
}

QString TBaseUserCustomTemplate::PrepareFile()
{
    const QString fileName = GetFileName();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // An existing file is left as it is, so the user's own design is not replaced by the default.
    if (!QFileInfo::exists(fileName))
        CreateDefaultFile();
    return fileName;
}

QString TBaseUserCustomTemplate::GetPath()
{
    return QFileInfo(GetFileName()).fileName();
}

QString TBaseUserCustomTemplate::GetUrl()
{
    static const QLatin1String letters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QString fileName = PrepareFile();
    QString nonce;
    for (int i = 0; i < 16; ++i)
        nonce += QChar(letters[int(RandomBelow(quint32(letters.size())))]);
    // The changing nonce makes the print component read the file again instead of its cached copy.
    return QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString() + QStringLiteral("?aonce=") + nonce;
}

QString CustomAreaTemplateDir()
{
    return TAppPaths::TemplateDir() + QStringLiteral("/TopLogisticsCompany");
}

QString CaiNiaoTemplateDir()
{
    const QString dir = TAppPaths::DataDir() + QStringLiteral("/CaiNiaoTemplate");
    QDir().mkpath(dir);
    return dir;
}

QString CustomAreaTemplateFile(const QString &folder, const QString &code, const QString &suffix)
{
    // With suffix ".xml", "a/b" becomes "a_b.xml", "../x" becomes "_.._x.xml" and an empty code
    // becomes "_.xml".
    QString name = code;
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c == QChar(0))
            c = u'_';
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(u'_');
    return folder + u'/' + name + suffix;
}

QString FirstStandardTemplateUrl(const IWaybillTemplatesPtr &templates)
{
    // The list pointer is tested in the loop condition, so a null list behaves like an empty one.
    for (int i = 0; templates && i < templates->GetCount(); ++i)
        if (const IWaybillTemplatePtr standard = templates->GetWaybillTemplates(i); standard && standard->GetBillType() != TWaybillType::wtCustom)
            return standard->GetUrl();
    return QString();
}

IWaybillTemplatePtr FindTemplateByUrl(const IWaybillTemplatesPtr &templates, const QString &url)
{
    for (int i = 0; templates && i < templates->GetCount(); ++i)
        if (const IWaybillTemplatePtr standard = templates->GetWaybillTemplates(i);
            standard && standard->GetUrl().compare(url, Qt::CaseInsensitive) == 0)
            return standard;
    return nullptr;
}
