// download_cache.h — files fetched from web addresses kept in the data folder (goods pictures, say): a
// later request for the same address is answered from the store without the network, and the content
// type of the answer is kept with the file.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

class THttpPool;

struct TDownloadCacheItem {
    QString Url;
    QString File;         // the stored file; empty when the download failed
    QString ContentType;  // as the server named it ("image/jpeg"); empty when it named none
    bool Ok() const { return !File.isEmpty(); }
};

class TDownloadCache {
public:
    using TDone = std::function<void(const TDownloadCacheItem &)>;

    // folder: where the files go (created on the first store); pool: the exchanges (the shared pool when
    // null).
    explicit TDownloadCache(const QString &folder, THttpPool *pool = nullptr);
    // The program's cache, under <data>/Caches/Downloads.
    static TDownloadCache &Shared();

    bool Contains(const QString &url) const;
    // The stored item of url; not Ok when none is stored.
    TDownloadCacheItem Stored(const QString &url) const;
    // done gets the item: at once from the store, else after the download, on a worker thread. Requests for
    // an address already on the wire wait for that download. A failed download is logged here and done
    // gets an item that is not Ok; nothing is stored then.
    void Fetch(const QString &url, TDone done);
    // Drops the stored answer of url (a file that turned out damaged): the next Fetch downloads it again.
    void Forget(const QString &url);
    // Puts bytes in the store as the answer of url.
    TDownloadCacheItem Store(const QString &url, const QByteArray &body, const QString &contentType);

private:
    QString PathOf(const QString &url) const;
    void Finish(const QString &url, const TDownloadCacheItem &item);

    const QString FFolder;
    THttpPool *FPool;
    mutable std::mutex FLock;  // guards FPending and the writing of files
    std::map<QString, std::vector<TDone>> FPending;
};
