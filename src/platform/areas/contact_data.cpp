// contact_data.cpp — the contact record and the keeping in step of its two address forms.
#include "platform/areas/contact_data.h"

#include "platform/areas/contact_parser.h"

// Keeps the one-line address of a contact and its split form in step. The text in FAddress is
// looked up in the area tree on demand, and the result is cached in FSplitAddress until the
// address changes. The first result fills the split form when that is first asked for; from then
// on changes made through the split setters are written back into the text.
void TContactData::SetAddress(const QString &value)
{
    if (value == FAddress)
        return;
    FAddress = value;
    FSplitAddress.clear();
}

void TContactData::SetAddress(const QString &province, const QString &city, const QString &county,
                              const QString &township, const QString &village, const QString &detail)
{
    // This may first look up the old text, whose parts From then overwrites; the cache is cleared
    // last because that lookup may have filled it.
    TSplitAddress *split = GetAddressEx();
    split->From(province, city, county, township, village, detail);
    FAddress = split->GetFullAddress();
    FSplitAddress.clear();
}

void TContactData::SetAddress(const QString &province, const QString &city, const QString &county,
                              const QString &detail)
{
    SetAddress(province, city, county, QString(), QString(), detail);
}

void TContactData::SetAddressByCode(const QString &areaCode, const QString &detail)
{
    QString parts[ailVillage + 1];
    // Climbs from the found area to the root and files each name under its level. An unknown code
    // leaves the parts empty and passes on the detail alone.
    for (IAreaItemPtr area = AreaRoot()->ByCode(areaCode); area; area = area->GetParent()) {
        const TAreaItemLevel level = area->GetLevel();
        if (level >= ailProvince && level <= ailVillage)
            parts[level] = area->GetFullName();
    }
    SetAddress(parts[ailProvince], parts[ailCity], parts[ailCounty], parts[ailTownship], parts[ailVillage],
               detail);
}

const TAreaLookupResults &TContactData::GetSplitAddress()
{
    // An empty cache stands for "not computed", so a text without any match is looked up again on
    // the next call.
    if (!FAddress.isEmpty() && FSplitAddress.empty())
        FSplitAddress = TAreaItem::FindByAddr(FAddress);
    return FSplitAddress;
}

TSplitAddress *TContactData::GetAddressEx()
{
    if (!FAddressEx) {
        FAddressEx = std::make_unique<TSplitAddress>();
        FAddressEx->SetOwner(this);
        const TAreaLookupResults &found = GetSplitAddress();
        if (!found.empty()) {
            const TAreaLookupResult &best = found.front();
            FAddressEx->From(best.GetProvince(), best.GetCity(), best.GetCounty(), best.GetTownship(),
                             best.GetVillage(), best.DetailAddr);
        }
    }
    return FAddressEx.get();
}

void TContactData::SetAddressEx(const TSplitAddress *value)
{
    if (value) {
        // Creates the form here instead of through GetAddressEx, which would look up a text about
        // to be replaced.
        if (!FAddressEx) {
            FAddressEx = std::make_unique<TSplitAddress>();
            FAddressEx->SetOwner(this);
        }
        FAddressEx->Assign(*value);
        FAddress = FAddressEx->GetFullAddress();
    } else {
        FAddressEx.reset();
        FAddress.clear();
    }
    FSplitAddress.clear();
}

void TContactData::Assign(TContactData *source)
{
    if (source == this)
        return;
    if (source) {
        // What other parts of the system attached to the source travels with it.
        TExtendableObject::Assign(*source);
        FName = source->FName;
        FNickName = source->FNickName;
        FPostCode = source->FPostCode;
        FPhone = source->FPhone;
        FMobile = source->FMobile;
        // Builds the source's split form if it has none yet, which is why source is not const; the
        // result is not null.
        const TSplitAddress *split = source->GetAddressEx();
        if (!FAddressEx) {
            FAddressEx = std::make_unique<TSplitAddress>();
            FAddressEx->SetOwner(this);
        }
        FAddressEx->Assign(*split);
        // Copied rather than rebuilt from the parts, since a text set on its own can differ from a
        // split form built earlier.
        FAddress = source->FAddress;
    } else {
        FName.clear();
        FNickName.clear();
        FPostCode.clear();
        FPhone.clear();
        FMobile.clear();
        FAddress.clear();
        // A split form that was not built yet stays unbuilt.
        if (FAddressEx)
            FAddressEx->From(QString(), QString(), QString(), QString(), QString(), QString());
    }
    FSplitAddress.clear();
}

void TContactData::Decode(const QString &text)
{
    // Parsing into a temporary keeps this record's id, e-mail and company; the copied fields are
    // replaced even where the text gave nothing.
    TContactData parsed;
    TContactParser::Parse(text, parsed);
    Assign(&parsed);
}

QString TContactData::ToString(const QString &prefix) const
{
    QString text;
    const std::pair<const char16_t *, const QString *> fields[] = {
        {u"姓名:", &FName},   {u"昵称:", &FNickName}, {u"邮编:", &FPostCode}, {u"电话:", &FPhone},
        {u"手机:", &FMobile}, {u"地址:", &FAddress},  {u"邮箱:", &FEmail},
    };
    for (const auto &[label, value] : fields)
        if (!value->isEmpty())
            text += prefix + QString::fromUtf16(label) + *value + u',';
    // Drops the separator after the last field, not a comma belonging to the value.
    if (text.endsWith(u','))
        text.chop(1);
    return text;
}
