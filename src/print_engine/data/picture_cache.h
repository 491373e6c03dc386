// picture_cache.h — marketplace pictures kept as local files for the print templates: a picture asked for
// that is not held (or is older than a week) is fetched in the background and is there for a later print;
// the file names are digests of the addresses, so an address never reaches a path. JD's relative picture
// paths are completed with one of the JD picture servers of the local settings.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>

class TPictureCache {
public:
    static constexpr qint64 MaxAgeSeconds = 7 * 24 * 3600;

    // The cache under the data folder's Caches/Pictures/.
    static TPictureCache &Shared();
    explicit TPictureCache(const QString &folder);

    // The local file of a current copy of the picture at url (http or https); otherwise empty, after
    // starting one fetch of it.
    QString CachedFile(const QString &url);
    // Whether a current copy is held, without fetching.
    bool Holds(const QString &url) const;
    QString FileFor(const QString &url) const;
    // Fetches still running (tests wait for them).
    int Pending() const;

    // A path as the marketplace gives it: a JD path ("jfs/…") becomes the address on the first JD server
    // whose copy is held, else on one chosen at random; an http(s) address stays; anything else is empty.
    QString AddressOf(const QString &picPath) const;
    // "Print.JdImageHosts" of config.settings (comma text), else the seven public JD picture servers.
    static QStringList JdImageHosts();

private:
    void Fetch(const QString &url);

    QString FFolder;
    mutable std::mutex FLock;
    QSet<QString> FFetching;  // guarded by FLock
};
