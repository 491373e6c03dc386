// split_address.cpp — the split form of an address.
#include "platform/split_address.h"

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

void TSplitAddress::From(const QString &province, const QString &city, const QString &county,
                         const QString &detail)
{
    // The empty texts overwrite an earlier township and village, so no part of an older address
    // remains.
    From(province, city, county, QString(), QString(), detail);
}

void TSplitAddress::Assign(const TSplitAddress &source)
{
    if (&source == this)
        return;
    From(source.FProvince, source.FCity, source.FCounty, source.FTownship, source.FVillage, source.FDetail);
    // An id already computed travels with the copy; an empty one makes GetId compute it anew.
    FHashId = source.FHashId;
    FEnabled = source.FEnabled;
    FPriority = source.FPriority;
}

QString TSplitAddress::GetFullAddress() const
{
    // The blank is added even when the province is empty, and the trimming below takes it off
    // again: city "B" and detail "C" give " B C", then "B C". Blanks inside stay.
    QString text = FProvince + u' ';
    for (const QString *part : {&FCity, &FCounty, &FTownship, &FVillage})
        if (!part->isEmpty())
            text += *part + u' ';
    text += FDetail;
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return text.mid(b, e - b);
}

QString TSplitAddress::GetId() const
{
    if (FHashId.isEmpty()) {
        // Runs two base-131 hashes over the bytes of each character in FDetail, high byte first in
        // one and low byte first in the other, both wrapping at 32 bits. Detail "A" (0x0041) gives
        // 0x41 and 65 * 131 = 0x2143, hence "0000004100002143". The other address parts do not
        // enter, and the result is kept for later calls.
        quint32 swapped = 0, stored = 0;
        for (QChar c : FDetail) {
            const quint8 low = quint8(c.unicode() & 0xFF), high = quint8(c.unicode() >> 8);
            swapped = swapped * 131 + high;
            swapped = swapped * 131 + low;
            stored = stored * 131 + low;
            stored = stored * 131 + high;
        }
        FHashId = QStringLiteral("%1%2").arg(swapped, 8, 16, QLatin1Char('0')).arg(stored, 8, 16, QLatin1Char('0')).toUpper();
    }
    return FHashId;
}
