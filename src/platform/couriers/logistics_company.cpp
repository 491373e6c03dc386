/*
 * Keeps one courier's data and gives the default behaviour that marketplace courier classes
 * override. The list form of Recv runs the virtual single-order Recv once per order on worker
 * threads, so an override of the latter must bear parallel calls. The short name and the keywords
 * are made on first read under FLazyLock, the keywords from the short name.
 */
#include "platform/couriers/logistics_company.h"

#include "platform/orders/order_list.h"
#include "runtime/workers.h"

TBaseLogisticsCompany::TBaseLogisticsCompany(qint64 id, const QString &code, const QString &internalCode,
                                             const QString &fullName)
    : FCode(code), FId(id), FFullName(fullName), FInternalCode(internalCode)
{
}

QString TBaseLogisticsCompany::DeriveShortName(const QString &fullName)
{
    // Each ending is two characters long, which the fixed cut of 2 below relies on: 某某快递 gives 某某.
    static const char16_t *const endings[] = {u"快递", u"快运", u"速递", u"速运", u"物流"};
    for (const char16_t *ending : endings)
        if (fullName.endsWith(QString::fromUtf16(ending)))
            return fullName.left(fullName.size() - 2);
    // Counted in UTF-32, because cutting a QString after three units could split a surrogate pair.
    const QList<uint> characters = fullName.toUcs4();
    if (characters.size() < 3)
        return fullName;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), 3);
}

QString TBaseLogisticsCompany::GetShortName() const
{
    std::lock_guard guard(FLazyLock);
    // The derived name is stored, so a later SetFullName does not change it; setting an empty
    // short name makes the next read derive it again.
    if (FShortName.isEmpty())
        FShortName = DeriveShortName(FFullName);
    return FShortName;
}

void TBaseLogisticsCompany::SetShortName(const QString &value)
{
    std::lock_guard guard(FLazyLock);
    FShortName = value;
}

QString TBaseLogisticsCompany::GetSendCode() const
{
    return FSendCode.isEmpty() ? FCode : FSendCode;
}

TOrderRecvTestResult TBaseLogisticsCompany::CanRecv(const IOrderItemPtr &)
{
    return TOrderRecvTestResult{};
}

bool TBaseLogisticsCompany::Recv(const IOrderItemPtr &)
{
    return false;
}

void TBaseLogisticsCompany::Recv(const IOrderItemsPtr &orders)
{
    if (!orders || orders->GetCount() == 0)
        return;
    // The jobs hold a raw this, so WaitFor must end before the method returns. What each single
    // Recv answers is not collected.
    TJobGroup group;
    for (int i = 0; i < orders->GetCount(); ++i) {
        const IOrderItemPtr order = orders->GetItems(i);
        group.Add([this, order](TJob &) { Recv(order); });
    }
    group.Run();
    group.WaitFor();
}

QStringList &TBaseLogisticsCompany::GetKeywords()
{
    // Read before the lock is taken: GetShortName locks the same non-recursive mutex and would
    // deadlock inside the guard.
    const QString shortName = GetShortName();
    std::lock_guard guard(FLazyLock);
    if (!FKeywords) {
        FKeywords = std::make_unique<QStringList>(QStringList{FFullName});
        if (shortName != FFullName)
            FKeywords->append(shortName);
    }
    return *FKeywords;
}

int TBaseLogisticsCompany::IndexOfBrand(const QString &brandCode) const
{
    for (int i = 0; i < int(FMaxPackages.size()); ++i)
        if (FMaxPackages[i].BrandCode.compare(brandCode, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qint32 TBaseLogisticsCompany::GetMaxPackages(const QString &brandCode) const
{
    const int index = IndexOfBrand(brandCode);
    return index < 0 ? DefaultMaxPackages : FMaxPackages[index].MaxPackages;
}

void TBaseLogisticsCompany::SetMaxPackages(const QString &brandCode, qint32 value)
{
    // Going through the case-insensitive search keeps one entry per brand: setting "ab" after "AB"
    // changes the first entry.
    const int index = IndexOfBrand(brandCode);
    if (index >= 0)
        FMaxPackages[index].MaxPackages = value;
    else
        FMaxPackages.push_back({brandCode, value});
}
