/*
 * Holds a marketplace's couriers in one vector, in the order they were added, and answers lookups
 * by scanning it from the front. Loading a file goes through Add, which builds each courier with
 * the virtual CreateCompany, so an adapter that overrides it gets its own class from both paths.
 * Couriers are shared pointers, so one handed out earlier outlives its removal from the list.
 */
#include "platform/couriers/logistics_service.h"

#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/log.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

const QString LogisticsLogTag = QStringLiteral("快递公司");

// With duplicates the courier added first wins. Entries are dereferenced unchecked, so a
// CreateCompany override must not return null.
ILogisticsCompanyPtr FirstMatch(const std::vector<ILogisticsCompanyPtr> &items,
                                const std::function<bool(const ILogisticsCompany &)> &matches)
{
    for (const ILogisticsCompanyPtr &company : items)
        if (matches(*company))
            return company;
    return nullptr;
}

} // namespace

ILogisticsCompanyPtr TBaseLogisticsService::CreateCompany(const QString &code, const QString &internalCode,
                                                          const QString &fullName, qint64 id)
{
    return std::make_shared<TBaseLogisticsCompany>(id, code, internalCode, fullName);
}

ILogisticsCompanyPtr TBaseLogisticsService::Add(qint64 id, const QString &code, const QString &internalCode,
                                                const QString &name)
{
    // Upper-casing here lets ByCode and Find compare with a plain == after upper-casing only the
    // query.
    ILogisticsCompanyPtr company = CreateCompany(code.toUpper(), internalCode, name, id);
    FItems.push_back(company);
    return company;
}

ILogisticsCompanyPtr TBaseLogisticsService::ByCode(const QString &code) const
{
    const QString upper = code.toUpper();
    return FirstMatch(FItems, [&](const ILogisticsCompany &c) { return c.GetCode() == upper; });
}

ILogisticsCompanyPtr TBaseLogisticsService::ByInternalCode(const QString &code) const
{
    const QString upper = code.toUpper();
    return FirstMatch(FItems, [&](const ILogisticsCompany &c) { return c.GetInternalCode() == upper; });
}

ILogisticsCompanyPtr TBaseLogisticsService::Find(const QString &code) const
{
    // Without this an empty code would match the first courier whose internal code is empty.
    if (code.isEmpty())
        return nullptr;
    // A snapshot, so that the passes see one list even if the adapter refills it meanwhile.
    const std::vector<ILogisticsCompanyPtr> items = FItems;
    // A whole pass per kind of code lets a stronger match win over list order: if the first
    // courier has send code "X" and the second has code "X", the second is found.
    const QString upper = code.toUpper();
    if (auto found = FirstMatch(items, [&](const ILogisticsCompany &c) { return c.GetCode() == upper; }))
        return found;
    if (auto found = FirstMatch(items, [&](const ILogisticsCompany &c) { return c.GetInternalCode() == upper; }))
        return found;
    // The base class answers its code when no send code is set, so for such couriers this pass
    // repeats the first; it adds those with a send code of their own.
    if (auto found = FirstMatch(items, [&](const ILogisticsCompany &c) { return c.GetSendCode() == upper; }))
        return found;
    return FirstMatch(items, [&](const ILogisticsCompany &c) { return c.GetAliasCodes().contains(code); });
}

ILogisticsCompanyPtr TBaseLogisticsService::ByName(const QString &name) const
{
    return FirstMatch(FItems, [&](const ILogisticsCompany &c) {
        // Both names of a courier are tried before the next one, so an earlier short name wins
        // over a later full name. Reading the short name may derive and store it.
        return c.GetFullName() == name || c.GetShortName() == name;
    });
}

ILogisticsCompanyPtr TBaseLogisticsService::ById(qint64 id) const
{
    return FirstMatch(FItems, [&](const ILogisticsCompany &c) { return c.GetId() == id; });
}

void TBaseLogisticsService::Delete(int index)
{
    // The check must come first, since erasing outside the vector is undefined. Couriers behind
    // the erased one move down by one index.
    CheckListIndex(index, GetCount());
    FItems.erase(FItems.begin() + index);
}

ILogisticsCompanyPtr TBaseLogisticsService::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}

void TBaseLogisticsService::LoadFromFile(const QString &fileName)
{
    // Only a missing file is passed over silently; one that exists but cannot be opened ends in
    // the log below.
    if (!QFileInfo::exists(fileName))
        return;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        TJsonParseError error;
        // Courier files come from editors and older tools in any of the system's text encodings.
        const TJson root = TJson::Parse(TSimpleComplexSearch::DecodeText(file.readAll()), &error);
        // Checked before the first Add, so a file that does not parse leaves the list as it was.
        // The list is not cleared either: loading the same file twice lists its couriers twice.
        if (!error.ok)
            throw std::runtime_error(error.message.toStdString());
        for (int i = 0; i < root.Count(); ++i) {
            const TJson &item = root[i];
            const ILogisticsCompanyPtr company =
                Add(item.IntByName(QStringLiteral("id")), item.ValueByName(QStringLiteral("code")),
                    item.ValueByName(QStringLiteral("cpCode")), item.ValueByName(QStringLiteral("name")));
            const QString shortName = item.ValueByName(QStringLiteral("shortName"));
            if (!shortName.isEmpty())
                company->SetShortName(shortName);
            const QString sendCode = item.ValueByName(QStringLiteral("sendCode"));
            // SetSendCode belongs to the base class and not to the interface, hence the cast; a
            // courier of an unrelated class is added without the file's send code.
            if (auto *base = dynamic_cast<TBaseLogisticsCompany *>(company.get()); base && !sendCode.isEmpty())
                base->SetSendCode(sendCode);
        }
    } catch (const std::exception &e) {
        TLog::Error(LogisticsLogTag, QStringLiteral("加载快递公司代码文件映射失败:%1").arg(ExceptionMessage(e)));
    }
}

ILogisticsServicePtr PlatformLogisticsService(const IShopItemPtr &shop)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    return platform ? platform->GetLogisticsService() : nullptr;
}
