/*
 * Answers requests for web addresses from files on disk and downloads what is not there yet. Each
 * address has a body file and a type file beside it, and the type file doubles as the mark that
 * the item is complete. Fetch looks in the store first, then queues the callback in FPending; the
 * first caller for an address starts the download, whose completion stores the body and hands the
 * item to the waiting callbacks.
 */
#include "runtime/download_cache.h"

#include "runtime/app_paths.h"
#include "runtime/codec.h"
#include "runtime/crypto.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

const QString LogTag = QStringLiteral("下载缓存");
const QString TypeSuffix = QStringLiteral(".type");

QString ReadType(const QString &path)
{
    QFile f(path + TypeSuffix);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed write does not leave
// a half-written file at path.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

} // namespace

TDownloadCache::TDownloadCache(const QString &folder, THttpPool *pool) : FFolder(folder), FPool(pool) {}

TDownloadCache &TDownloadCache::Shared()
{
    static TDownloadCache cache(TAppPaths::CacheDir() + QStringLiteral("/Downloads"));
    return cache;
}

QString TDownloadCache::PathOf(const QString &url) const
{
    // Hashing gives a file name of fixed length without characters from the address; addresses
    // that differ in any character are separate items.
    return FFolder + u'/' + HexUpper(Sha1(url.toUtf8()));
}

bool TDownloadCache::Contains(const QString &url) const
{
    return QFile::exists(PathOf(url) + TypeSuffix) && QFile::exists(PathOf(url));
}

TDownloadCacheItem TDownloadCache::Stored(const QString &url) const
{
    TDownloadCacheItem item;
    item.Url = url;
    if (Contains(url)) {
        item.File = PathOf(url);
        item.ContentType = ReadType(item.File);
    }
    return item;
}

void TDownloadCache::Forget(const QString &url)
{
    std::lock_guard lock(FLock);
    // The mark goes first, so an interruption between the two removals leaves an item that no
    // longer counts as stored.
    QFile::remove(PathOf(url) + TypeSuffix);
    QFile::remove(PathOf(url));
}

TDownloadCacheItem TDownloadCache::Store(const QString &url, const QByteArray &body, const QString &contentType)
{
    TDownloadCacheItem item;
    item.Url = url;
    const QString path = PathOf(url);
    std::lock_guard<std::mutex> lock(FLock);
    // The type file is written last: an item counts as stored once it is there.
    QFile::remove(path + TypeSuffix);
    if (QDir().mkpath(FFolder) && WriteFile(path, body) && WriteFile(path + TypeSuffix, contentType.toUtf8())) {
        item.File = path;
        item.ContentType = contentType;
    } else {
        TLog::Warning(LogTag, QStringLiteral("无法保存 %1 到 %2").arg(url, path));
    }
    return item;
}

void TDownloadCache::Fetch(const QString &url, TDone done)
{
    const TDownloadCacheItem stored = Stored(url);
    if (stored.Ok()) {
        done(stored);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        // first is true only for the caller that created the entry; later callers just leave their
        // callback for the running download.
        auto [at, first] = FPending.try_emplace(url);
        at->second.push_back(std::move(done));
        if (!first)
            return;
    }
    THttpRequest request;
    request.method = "GET";
    request.url = url;
    THttpPool &pool = FPool ? *FPool : THttpPool::Shared();
    // The callback keeps this, so the cache must outlive its downloads.
    pool.SendAsync(request, [this, url](const THttpReply &reply) {
        TDownloadCacheItem item;
        item.Url = url;
        if (reply.status == 200)
            item = Store(url, reply.body, QString::fromLatin1(reply.Header("Content-Type")).trimmed());
        else
            TLog::Warning(LogTag, QStringLiteral("下载 %1 失败:%2 %3").arg(url).arg(reply.status).arg(reply.statusText));
        // Runs after a failure too, or the waiting callbacks would never be answered and later
        // requests would join a dead entry.
        Finish(url, item);
    });
}

void TDownloadCache::Finish(const QString &url, const TDownloadCacheItem &item)
{
    std::vector<TDone> waiting;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto at = FPending.find(url);
        if (at == FPending.end())
            return;
        // The callbacks are taken out under the lock but run after it is released, so one may call
        // Fetch or Forget on this cache without deadlocking.
        waiting.swap(at->second);
        FPending.erase(at);
    }
    for (const TDone &done : waiting)
        done(item);
}
