/*
 * Supplies the legacy server's addresses and signing texts by setting name. Every getter goes
 * through Value, which looks first in a process-wide table of overrides and then asks
 * TCipherSettings. Nothing is cached here, so a changed override applies from the next call.
 */
#include "server/legacy_server_settings.h"

#include "platform/privacy/cipher_settings.h"

#include <QHash>

#include <mutex>

namespace {

// Where the legacy server is, unless a deployment says otherwise; its signing texts come from the keys
// file, which the legacy server's simulator reads too.
const char kUrls[] = "https://api.velmora.net:8003/,https://api2.velmora.net:8003/";
const QString UrlsName = QStringLiteral("LegacyServerUrls");

// Guards Overrides, which all threads of the process share; hold it for every access.
std::mutex OverridesLock;
QHash<QString, QString> Overrides;

} // namespace

QString TLegacyServerSettings::Value(const QString &name)
{
    {
        // The inner block frees the lock before TCipherSettings is asked, so a slow read there
        // doesn't hold up other threads. The found value is copied while the lock is still held.
        std::lock_guard lock(OverridesLock);
        const auto it = Overrides.constFind(name);
        if (it != Overrides.cend())
            return *it;
    }
    // Only the addresses have a built-in default.
    if (name == UrlsName)
        return TCipherSettings::Value(name, QString::fromLatin1(kUrls));
    return TCipherSettings::Value(name);
}

void TLegacyServerSettings::SetOverride(const QString &name, const QString &value)
{
    std::lock_guard lock(OverridesLock);
    // Because empty means removal, an override can't force a setting to be empty.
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
    // Blank parts are dropped and a missing final slash is added: "a, ,b/" gives "a/" and "b/", in
    // the order written.
    for (const QString &part : Value(UrlsName).split(u',')) {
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
