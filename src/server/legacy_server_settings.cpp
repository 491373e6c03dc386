#include "server/legacy_server_settings.h"

#include "platform/cipher_settings.h"

#include <QHash>

#include <mutex>

namespace {

// Built-in defaults; the legacy server checks signatures made with these same texts.
const char kUrls[] = "https://api.velmora.net:8003/,https://api2.velmora.net:8003/";
const char kCallSignPrefix[] =
    "eCnWJHOY6UF2EkNqdM5QdDG2tXKAU6ucPQ0BKBi1MwijCFmIS3WTKWAdhgDoMn9HUZygx0ccKdWCNks0V7xiXbwkj9BClC21WECyIn7IKaezkRlTosCjxmYN7GLUz7raV";
const char kCallSignSuffix[] =
    "HPhlV0laZto5L8FYEeqi5m4DGF95DhboL3h8hlKQ2qWiDLnAzfLeApNlRKURMIEmn6FmRHVwSkeKULYqNsM3lUVSjUC4knq8PDPAcwE85ItaYwIrFUnIO02tIG8mSulkVB";
const char kLoginSignPrefix[] =
    "H5Ei0TzLDvstRFjg0UNczg6e9ubda8u9iivKA0Tr521SF4ymSrUkT7lz6DMPluYapAaOOYuWTG3id0QnZeq8UuB862HZc4zAs3zV0";
const char kLoginSignSuffix[] =
    "CZerEegEdklRv8o6j5mvwBk3b1Ntlbd42aS1qShvcLqD83s7cDHdmfZZ0IQtb5G9epObrntoaqDmW4Z4eXTL9e2feEnQ1xpbyTwcNHdqD5frWQjXqQUXK5W";
const char kUpdateSignText[] = "0nIo5w4VP19mvtJKAcPqoY8l2r5oP55W";

std::mutex OverridesLock;
QHash<QString, QString> Overrides;

QString Default(const QString &name)
{
    static const QHash<QString, const char *> defaults{
        {QStringLiteral("LegacyServerUrls"), kUrls},
        {QStringLiteral("LegacyCallSignPrefix"), kCallSignPrefix},
        {QStringLiteral("LegacyCallSignSuffix"), kCallSignSuffix},
        {QStringLiteral("LegacyLoginSignPrefix"), kLoginSignPrefix},
        {QStringLiteral("LegacyLoginSignSuffix"), kLoginSignSuffix},
        {QStringLiteral("LegacyUpdateSignText"), kUpdateSignText},
    };
    return QString::fromLatin1(defaults.value(name, ""));
}

} // namespace

QString TLegacyServerSettings::Value(const QString &name)
{
    {
        std::lock_guard lock(OverridesLock);
        const auto it = Overrides.constFind(name);
        if (it != Overrides.cend())
            return *it;
    }
    return TCipherSettings::Value(name, Default(name));
}

void TLegacyServerSettings::SetOverride(const QString &name, const QString &value)
{
    std::lock_guard lock(OverridesLock);
    if (value.isEmpty())
        Overrides.remove(name);
    else
        Overrides.insert(name, value);
}

void TLegacyServerSettings::ClearOverrides()
{
    std::lock_guard lock(OverridesLock);
    Overrides.clear();
}

QStringList TLegacyServerSettings::Urls()
{
    QStringList urls;
    for (const QString &part : Value(QStringLiteral("LegacyServerUrls")).split(u',')) {
        QString url = part.trimmed();
        if (url.isEmpty())
            continue;
        if (!url.endsWith(u'/'))
            url += u'/';
        urls << url;
    }
    return urls;
}

QString TLegacyServerSettings::CallSignPrefix()
{
    return Value(QStringLiteral("LegacyCallSignPrefix"));
}

QString TLegacyServerSettings::CallSignSuffix()
{
    return Value(QStringLiteral("LegacyCallSignSuffix"));
}

QString TLegacyServerSettings::LoginSignPrefix()
{
    return Value(QStringLiteral("LegacyLoginSignPrefix"));
}

QString TLegacyServerSettings::LoginSignSuffix()
{
    return Value(QStringLiteral("LegacyLoginSignSuffix"));
}

QString TLegacyServerSettings::UpdateSignText()
{
    return Value(QStringLiteral("LegacyUpdateSignText"));
}
