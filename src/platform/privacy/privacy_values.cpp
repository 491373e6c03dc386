/*
 * Holds a receiver's fields and derives from them the hash that identifies equal receivers. The
 * chosen parts are joined in a fixed order, digested with MD5 and written in base 93. The result
 * is cached in the record, and the methods that replace or reset the fields clear it.
 */
#include "platform/privacy/privacy_values.h"

#include "platform/helpers/base_converter.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/helpers/str_api.h"
#include "runtime/crypto.h"
#include "runtime/log.h"

#include <QtEndian>

namespace {

bool Has(TPrivacyHashSettings settings, TPrivacyHashSetting s)
{
    return InEnumSet(settings, s);
}

bool PrivacyValuesIsMarker(const QString &text)
{
    return TSimpleComplexSearch::IsUnchanged(text);
}

} // namespace

TPrivacyHashSettings ReceiverHashSettingsFor(const QString &shopKind)
{
    if (shopKind.compare(QStringLiteral("Jop"), Qt::CaseInsensitive) == 0)
        return HashSettings({TPrivacyHashSetting::hsName, TPrivacyHashSetting::hsMobile, TPrivacyHashSetting::hsPhone,
                             TPrivacyHashSetting::hsAddress});
    return HashSettings({TPrivacyHashSetting::hsName, TPrivacyHashSetting::hsAddress});
}

TPrivacyValues TPrivacyValues::Create(const QString &name, const QString &mobile, const QString &phone,
                                      const QString &address)
{
    TPrivacyValues values;
    values.Name = name;
    values.Mobile = mobile;
    values.Phone = phone;
    values.Address = address;
    return values;
}

void TPrivacyValues::Values(const QString &name, const QString &mobile, const QString &phone,
                            const QString &address)
{
    Name = name;
    Mobile = mobile;
    Phone = phone;
    Address = address;
    // The cached hash belongs to the old values; without this GetHash would go on returning it.
    Hash.clear();
}

void TPrivacyValues::ResetUnchanged()
{
    for (QString *field : {&Name, &Mobile, &Phone, &Address}) {
        if (PrivacyValuesIsMarker(*field))
            field->clear();
    }
    Hash.clear();
}

QString TPrivacyValues::GetHash(const QString &prov, const QString &city, const QString &county,
                                const QString &township, const QString &privacyKey, TPrivacyHashSettings settings)
{
    // The cache is checked before the arguments are looked at. Code that assigns a field directly
    // must clear Hash itself, or the old hash comes back.
    if (!Hash.isEmpty())
        return Hash;
    QString text;
    // The parts are joined without separators in the order name, mobile, phone, address. Changing
    // the order or adding a separator would change the hashes, which would no longer match those
    // computed before.
    if (Has(settings, TPrivacyHashSetting::hsName))
        text += Name;
    if (Has(settings, TPrivacyHashSetting::hsMobile))
        text += Mobile;
    if (Has(settings, TPrivacyHashSetting::hsPhone))
        text += Phone;
    if (Has(settings, TPrivacyHashSetting::hsAddress)) {
        text += prov + city + county + township;
        // A privacyKey "abc-123" contributes "abc", and one without "-" contributes its whole
        // text; the detail address is then left out.
        text += privacyKey.isEmpty() ? Address : privacyKey.section(u'-', 0, 0);
    }
    const QByteArray digest = Md5(text.toUtf8());
    // The 16 digest bytes are read as two little-endian numbers whatever the host's byte order: a
    // from bytes 0 to 7, b from bytes 8 to 15. As the high half, b is written first.
    const quint64 a = qFromLittleEndian<quint64>(digest.constData());
    const quint64 b = qFromLittleEndian<quint64>(digest.constData() + 8);
    Hash = GetBase93Converter().Encode(b) + GetBase93Converter().Encode(a);
    // The level is tested first so that the masking and formatting are done only when the line
    // will be logged.
    if (TLog::IsEnabled(TLogLevel::Debug))
        TLog::Debug(QStringLiteral("地址哈希"), QStringLiteral("地址哈希值:%1=>%2").arg(TStrApi::MaskPrivacy(text), Hash));
    return Hash;
}

QString TPrivacyValues::GetHash(const QString &name, const QString &mobile, const QString &phone,
                                const QString &prov, const QString &city, const QString &county,
                                const QString &township, const QString &address, const QString &privacyKey,
                                TPrivacyHashSettings settings)
{
    // A fresh record has an empty cache, so this form computes the hash anew on each call.
    TPrivacyValues values = Create(name, mobile, phone, address);
    return values.GetHash(prov, city, county, township, privacyKey, settings);
}
