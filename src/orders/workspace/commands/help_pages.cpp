/*
 * Builds the addresses of the support pages and the video page, letting the local settings
 * override the built-in defaults. Null settings or a blank value fall back to those defaults.
 */
#include "orders/workspace/commands/help_pages.h"

#include "platform/helpers/local_settings.h"
#include "platform/privacy/quorant_aes128.h"

#include <QUrl>

namespace HelpPages {

QString PageUrl(const TLocalSettings *settings, const QString &page, const QString &userId)
{
    QString host = settings ? settings->ValueByPath(QStringLiteral("Help.SupportHost"), DefaultSupportHost).trimmed()
                            : DefaultSupportHost;
    if (host.isEmpty())
        host = DefaultSupportHost;
    // The page paths begin with a slash, so one left on the host would be doubled.
    while (host.endsWith(u'/'))
        host.chop(1);
    const QString hidden = TQuorantAes128::encryptByStaticSecret(userId);
    // Percent-encoding keeps reserved characters of the cipher text from being read as query
    // syntax.
    return host + page + QStringLiteral("?userName=") + QString::fromLatin1(QUrl::toPercentEncoding(hidden));
}

QString VideoUrl(const TLocalSettings *settings)
{
    const QString url = settings ? settings->ValueByPath(QStringLiteral("Help.VideoUrl"), DefaultVideoUrl).trimmed() : QString();
    return url.isEmpty() ? DefaultVideoUrl : url;
}

} // namespace HelpPages
