/*
 * Keeps downloaded pictures as files and serves them without making the caller wait. CachedFile
 * returns a path only when a fresh file is there; otherwise it starts a background download and
 * returns an empty string, so a later call can find the picture. AddressOf turns a stored picture
 * path into the address to pass to CachedFile. The set of running downloads is shared with the
 * reply callbacks and guarded by FLock.
 */
#include "print_engine/data/picture_cache.h"

#include "platform/helpers/local_settings.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>

TPictureCache &TPictureCache::Shared()
{
    static TPictureCache cache(TAppPaths::CacheDir() + QStringLiteral("/Pictures"));
    return cache;
}

TPictureCache::TPictureCache(const QString &folder) : FFolder(folder)
{
}

QString TPictureCache::FileFor(const QString &url) const
{
    // The hash covers the whole address, so the same picture under another host or query gets its
    // own file.
    return FFolder + u'/' +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".img");
}

bool TPictureCache::Holds(const QString &url) const
{
    const QFileInfo file(FileFor(url));
    // An expired file stays on disk but no longer counts; a successful download overwrites it.
    return file.exists() && file.size() > 0 &&
           file.lastModified().secsTo(QDateTime::currentDateTime()) < MaxAgeSeconds;
}

QString TPictureCache::CachedFile(const QString &url)
{
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")) ||
        address.host().isEmpty())
        return QString();
    if (Holds(url))
        return FileFor(url);
    Fetch(url);
    return QString();
}

int TPictureCache::Pending() const
{
    std::lock_guard lock(FLock);
    return int(FFetching.size());
}

void TPictureCache::Fetch(const QString &url)
{
    {
        std::lock_guard lock(FLock);
        // Checking and inserting under one lock keeps two callers from downloading the same
        // address at once. The lock is released before the send, because the callback takes it
        // too.
        if (FFetching.contains(url))
            return;
        FFetching.insert(url);
    }
    THttpRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = url;
    // The callback uses this, so the cache must outlive its running requests.
    THttpPool::Shared().SendAsync(request, [this, url](const THttpReply &reply) {
        // Only a picture is kept: an error page would print as the placeholder for a week.
        if (reply.status == 200 && !QImage::fromData(reply.body).isNull()) {
            QDir().mkpath(FFolder);
            // QSaveFile puts the file in place only on commit, so a failed or short write leaves
            // no partial picture for Holds to accept.
            QSaveFile file(FileFor(url));
            if (file.open(QIODevice::WriteOnly) && file.write(reply.body) == reply.body.size())
                file.commit();
        } else {
            TLog::Warning(QStringLiteral("打印"), QStringLiteral("商品图片下载失败（%1）：%2").arg(reply.status).arg(url));
        }
        std::lock_guard lock(FLock);
        // Runs after success and failure alike; without it a failed address could not be requested
        // again.
        FFetching.remove(url);
    });
}

QStringList TPictureCache::JdImageHosts()
{
    QStringList hosts;
    if (TLocalSettings *settings = TLocalSettings::Current())
        hosts = settings->ValueByPath(QStringLiteral("Print.JdImageHosts")).split(u',', Qt::SkipEmptyParts);
    for (QString &host : hosts)
        host = host.trimmed();
    // Needed after trimming: "a, ,b" splits into three parts, and the blank one only becomes empty
    // once trimmed. The list returned is never empty, which AddressOf relies on when it picks a
    // host.
    hosts.removeAll(QString());
    if (hosts.isEmpty())
        hosts = QStringLiteral("img10.360buyimg.com,img11.360buyimg.com,img12.360buyimg.com,img13.360buyimg.com,"
                               "img14.360buyimg.com,img20.360buyimg.com,img30.360buyimg.com")
                    .split(u',');
    return hosts;
}

QString TPictureCache::AddressOf(const QString &picPath) const
{
    if (picPath.startsWith(QLatin1String("jfs/"))) {
        const QStringList hosts = JdImageHosts();
        // Cached files depend on the host, so each host is checked before a random one is picked;
        // otherwise a picture already held could be downloaded again under another host.
        for (const QString &host : hosts) {
            const QString address = QStringLiteral("http://") + host + QStringLiteral("/imgzone/") + picPath;
            if (Holds(address))
                return address;
        }
        return QStringLiteral("http://") + hosts[QRandomGenerator::global()->bounded(int(hosts.size()))] +
               QStringLiteral("/imgzone/") + picPath;
    }
    const QUrl address(picPath);
    if (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"))
        return picPath;
    // Any other path gives an empty address, which CachedFile rejects without a request.
    return QString();
}
