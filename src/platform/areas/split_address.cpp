// split_address.cpp — the split form of an address.
#include "platform/areas/split_address.h"

#include "runtime/json.h"
#include "runtime/log.h"

#include <QFile>
#include <QIODevice>

TSplitAddress::TSplitAddress(const QString &province, const QString &city, const QString &county,
                             const QString &township, const QString &village, const QString &detail)
{
    From(province, city, county, township, village, detail);
}

TSplitAddress::TSplitAddress(const QString &province, const QString &city, const QString &county,
                             const QString &detail)
{
    From(province, city, county, detail);
}

// Sets the six parts only; Enabled, Priority and the owner keep what they held.
void TSplitAddress::From(const QString &province, const QString &city, const QString &county,
                         const QString &township, const QString &village, const QString &detail)
{
    FProvince = province;
    FCity = city;
    FCounty = county;
    FTownship = township;
    FVillage = village;
    FDetail = detail;
}

// Passes empty strings for township and village, so the four-part form clears whatever those two
// held before.
void TSplitAddress::From(const QString &province, const QString &city, const QString &county,
                         const QString &detail)
{
    From(province, city, county, QString(), QString(), detail);
}

void TSplitAddress::Assign(const TSplitAddress &source)
{
    if (&source == this)
        return;
    // From touches only the parts, so the key, Enabled and Priority are copied one by one; a new
    // field that is no part needs its own line here.
    From(source.FProvince, source.FCity, source.FCounty, source.FTownship, source.FVillage, source.FDetail);
    FHashId = source.FHashId;
    FEnabled = source.FEnabled;
    FPriority = source.FPriority;
}

QString TSplitAddress::GetFullAddress() const
{
    // The blank goes in even when the province is empty, since the trim below takes it off again.
    // Province "A", no city, county "B" and detail "C" grow as "A ", "A B ", "A B C".
    QString text = FProvince + u' ';
    for (const QString *part : {&FCity, &FCounty, &FTownship, &FVillage})
        if (!part->isEmpty())
            text += *part + u' ';
    text += FDetail;
    // Cuts blanks at the ends only, such as the trailing one an empty detail leaves; blanks inside
    // a part stay.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return text.mid(b, e - b);
}

// Computed on first need and kept in the mutable FHashId, so a non-empty key from SetId or
// FromJSON wins over the computed one. Two base-131 hashes run over the UTF-16 units of the
// detail, wrapping at 32 bits, and differ only in which byte of a unit goes first. Detail "A"
// (0x0041) gives swapped 65 (00000041) and stored 65 * 131 = 8515 (00002143), so the key is
// "0000004100002143".
QString TSplitAddress::GetId() const
{
    if (FHashId.isEmpty()) {
        quint32 swapped = 0, stored = 0;
        for (QChar c : FDetail) {
            const quint8 low = quint8(c.unicode() & 0xFF), high = quint8(c.unicode() >> 8);
            swapped = swapped * 131 + high;
            swapped = swapped * 131 + low;
            stored = stored * 131 + low;
            stored = stored * 131 + high;
        }
        // Padding each half to 8 digits fixes the key at 16 characters; an empty detail gives
        // sixteen zeros.
        FHashId = QStringLiteral("%1%2").arg(swapped, 8, 16, QLatin1Char('0')).arg(stored, 8, 16, QLatin1Char('0')).toUpper();
    }
    return FHashId;
}

QString TSplitAddress::ToJSON(const QStringList &excludedProperties) const
{
    TJson json = TJson::Object();
    auto put = [&](const char *name, TJson value) {
        const QString key = QString::fromLatin1(name);
        if (!excludedProperties.contains(key, Qt::CaseInsensitive))
            json.Add(key, std::move(value));
    };
    // The arguments are evaluated before put looks at the exclusions, so GetId fills FHashId even
    // when "Id" is left out.
    put("FullAddress", TJson(GetFullAddress()));
    put("Id", TJson(GetId()));
    put("Province", TJson(FProvince));
    put("City", TJson(FCity));
    put("County", TJson(FCounty));
    put("Township", TJson(FTownship));
    put("Village", TJson(FVillage));
    put("Detail", TJson(FDetail));
    put("Enabled", TJson(FEnabled));
    put("Priority", TJson(FPriority));
    return json.ToString();
}

bool TSplitAddress::FromJSON(const QString &json)
{
    TJson value;
    if (!value.TryParse(json.toUtf8()) || !value.IsObject())
        return false;
    auto text = [&](const char *name, QString &field) {
        if (const TJson *member = value.Find(QString::fromLatin1(name)))
            field = member->AsString();
    };
    // The parts first: a stored key stays, an address without one computes its own again.
    text("Province", FProvince);
    text("City", FCity);
    text("County", FCounty);
    text("Township", FTownship);
    text("Village", FVillage);
    if (const TJson *detail = value.Find(QStringLiteral("Detail"))) {
        FDetail = detail->AsString();
        FHashId.clear();
    }
    // Must come after the clear above, which would otherwise wipe the key just read.
    text("Id", FHashId);
    if (const TJson *enabled = value.Find(QStringLiteral("Enabled")))
        FEnabled = enabled->AsBool();
    if (const TJson *priority = value.Find(QStringLiteral("Priority")))
        FPriority = priority->AsInt();
    return true;
}

bool TSplitAddress::SaveToJSONStream(QIODevice &stream) const
{
    const QByteArray bytes = ToJSON().toUtf8();
    // Compares UTF-8 bytes, not characters; a short write or -1 counts as failure.
    return stream.write(bytes) == bytes.size();
}

bool TSplitAddress::LoadFromJSONStream(QIODevice &stream)
{
    return FromJSON(QString::fromUtf8(stream.readAll()));
}

bool TSplitAddress::SaveToJSONFile(const QString &fileName) const
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && SaveToJSONStream(file);
}

bool TSplitAddress::LoadFromJSONFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && LoadFromJSONStream(file);
}

void TSplitAddress::Log() const
{
    TLog::Debug(QStringLiteral("地址"), ToJSON());
}
