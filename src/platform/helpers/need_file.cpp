/*
 * Makes sure a helper file is present in a wanted version, downloading and installing it when it
 * is not. NeedFile first trusts the existing file if its manifest matches its current hash and is
 * new enough. Otherwise it fetches the URL, compares the hash of the received bytes, and only then
 * touches the target folder. A ZIP is read and checked completely in memory before its first entry
 * is written, and replaced files are moved aside first. The manifest is written last, from the
 * file as it lies on disk, so that the next call can return without a download.
 */
#include "platform/helpers/need_file.h"

#include "platform/model/shop_exception.h"
#include "runtime/codec.h"
#include "runtime/crypto.h"
#include "runtime/http_pool.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

const QString NeedFileLogTag = QStringLiteral("下载文件");

QString ManifestName(const QString &fileName)
{
    return fileName + QStringLiteral(".manifest.json");
}

// Reads the whole file into memory; one that cannot be opened gives an empty string instead of an
// error.
QString FileSha256(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return HexUpper(Sha256(file.readAll()));
}

void SaveBytes(const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    // A short write counts as a failure as well, and without the commit QSaveFile leaves the
    // target untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        RaiseShopError(-1, QStringLiteral("保存文件 %1 失败:%2").arg(fileName, file.errorString()));
}

struct TEntry {
    QString Name;
    QByteArray Data;
};

// Reads the whole archive first, so nothing is written unless every entry is sound.
std::vector<TEntry> ReadArchive(const QByteArray &bytes, const QString &fileName)
{
    // QBuffer needs a modifiable array, and this one is declared before buffer and zip so that it
    // outlives both.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        RaiseShopError(-1, QStringLiteral("下载文件 %1 失败:压缩包已损坏").arg(fileName));
    std::vector<TEntry> entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        // The name is checked before the entry is read, and one bad name rejects the whole archive
        // rather than just that entry.
        if (!IsSafeArchiveEntry(name))
            RaiseShopError(-1, QStringLiteral("下载文件 %1 失败:压缩包含有不安全的路径 %2").arg(fileName, name));
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            RaiseShopError(-1, QStringLiteral("下载文件 %1 失败:压缩包已损坏").arg(fileName));
        TEntry item{name, entry.readAll()};
        entry.close();
        // The checksum of an entry is verified when it is closed, so the error is asked for after
        // close, not after readAll.
        if (entry.getZipError() != UNZ_OK)
            RaiseShopError(-1, QStringLiteral("下载文件 %1 失败:压缩包已损坏").arg(fileName));
        entries.push_back(std::move(item));
    }
    // goToNextFile returns false both at the end of the archive and on an error; this test tells
    // the two apart, so a broken directory does not pass as a shorter archive.
    if (zip.getZipError() != UNZ_OK)
        RaiseShopError(-1, QStringLiteral("下载文件 %1 失败:压缩包已损坏").arg(fileName));
    return entries;
}

} // namespace

bool VersionAtLeast(const QString &fileVersion, const QString &wanted)
{
    const QStringList have = fileVersion.split(u'.');
    const QStringList want = wanted.split(u'.');
    // Parts are compared as numbers, so "1.10" is newer than "1.9". "1.2" does not satisfy
    // "1.2.0", while extra parts of the file's version are ignored: "1.2.5" satisfies "1.2". A
    // part that is no number counts as 0.
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (i >= have.size())
            return false;
        const qint64 h = have.at(i).trimmed().toLongLong();
        const qint64 w = want.at(i).trimmed().toLongLong();
        if (h != w)
            return h > w;
    }
    return true;
}

bool ReadFileManifest(const QString &fileName, TFileManifest &manifest)
{
    QFile file(ManifestName(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TJson json;
    if (!json.TryParse(file.readAll()) || !json.IsObject())
        return false;
    manifest.Version = json.ValueByName(QStringLiteral("version"));
    // Upper case matches what FileSha256 returns, because NeedFile compares the two strings with
    // case.
    manifest.Sha256 = json.ValueByName(QStringLiteral("sha256")).toUpper();
    return true;
}

bool WriteFileManifest(const QString &fileName, const TFileManifest &manifest)
{
    TJson json = TJson::Object();
    json.Add(QStringLiteral("version"), manifest.Version);
    json.Add(QStringLiteral("sha256"), manifest.Sha256.toUpper());
    QSaveFile file(ManifestName(fileName));
    return file.open(QIODevice::WriteOnly) && file.write(json.ToUtf8(true)) >= 0 && file.commit();
}

bool IsSafeArchiveEntry(const QString &name)
{
    QString n = name;
    // Windows accepts both separators, so backslashes are unified first; otherwise "..\x" would
    // pass as a single harmless part.
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/') || (n.size() >= 2 && n.at(1) == u':'))
        return false;
    for (const QString &part : n.split(u'/')) {
        // Whole parts are compared, so a name such as "a..b" is still allowed.
        if (part == QStringLiteral(".."))
            return false;
    }
    return true;
}

bool MoveAside(const QString &fileName)
{
    // Nothing to move counts as success, so the caller can go straight on to write a new file.
    if (!QFile::exists(fileName))
        return true;
    const QString old = fileName + QStringLiteral(".old");
    // QFile::rename does not replace an existing file, so the earlier ".old" has to go first; if
    // it cannot be removed, the current file stays where it is.
    if (QFile::exists(old) && !QFile::remove(old))
        return false;
    return QFile::rename(fileName, old);
}

TFileCheckResults NeedFile(const QString &fileName, const QString &version, const QString &url,
                           const QString &sha256, const std::function<void()> &afterDownload,
                           const TNeedFileProgress &progress)
{
    const QFileInfo info(fileName);
    QDir().mkpath(info.absolutePath());
    if (info.exists()) {
        if (version.isEmpty())
            return fcrExists;
        TFileManifest manifest;
        // The file is hashed only after its manifest could be read. A file changed since then no
        // longer matches, so its recorded version is not believed and it is downloaded again.
        if (ReadFileManifest(fileName, manifest) && manifest.Sha256 == FileSha256(fileName) &&
            VersionAtLeast(manifest.Version, version))
            return fcrExists;
    }

    const QString title = QStringLiteral("下载文件");
    const auto show = [&](const QString &hint) {
        if (progress)
            progress(title, hint);
    };
    show(QStringLiteral("正在下载需要的文件 ") + info.fileName() + QStringLiteral(",请稍候..."));
    THttpRequest request;
    request.method = "GET";
    request.url = url;
    const THttpReply reply = THttpPool::Shared().Send(request);
    if (reply.status != 200)
        RaiseHttpStatusError(reply.status,
                             QStringLiteral("下载文件 ") + fileName + QStringLiteral(" 失败:") + reply.statusText);

    const QString actual = HexUpper(Sha256(reply.body));
    // An empty expected hash is refused too, so a caller that has no hash cannot install a
    // download. Case and surrounding spaces in the expected value do not matter.
    if (sha256.isEmpty() || actual.compare(sha256.trimmed(), Qt::CaseInsensitive) != 0) {
        TLog::Error(NeedFileLogTag, QStringLiteral("%1 的校验值 %2 与 %3 不符").arg(url, actual, sha256));
        RaiseShopError(-1, QStringLiteral("下载文件 %1 失败:文件校验不符，已拒绝").arg(fileName));
    }

    const QDir folder = info.absoluteDir();
    // The content decides, not the name: a body that starts with the signature of a ZIP entry is
    // unpacked, whatever the URL or fileName ends in.
    if (reply.body.startsWith("PK\x03\x04")) {
        show(QStringLiteral("正在解压，请稍候……"));
        const std::vector<TEntry> entries = ReadArchive(reply.body, fileName);
        for (const TEntry &entry : entries) {
            const QString target = folder.filePath(entry.Name);
            // An entry whose name ends in a separator is a folder; it is created and has no data
            // to save.
            if (entry.Name.endsWith(u'/') || entry.Name.endsWith(u'\\')) {
                folder.mkpath(entry.Name);
                continue;
            }
            // The old file is renamed before the new one is written, so its content is still there
            // under ".old" if saving then fails.
            if (!MoveAside(target))
                RaiseShopError(-1, QStringLiteral("无法替换文件 ") + target);
            SaveBytes(target, entry.Data);
        }
    } else {
        if (!MoveAside(fileName))
            RaiseShopError(-1, QStringLiteral("无法替换文件 ") + fileName);
        SaveBytes(fileName, reply.body);
    }
    // The hash is taken again from the file itself, because for an archive sha256 covers the ZIP
    // and not the file unpacked from it. An archive that does not contain fileName gets no
    // manifest.
    if (QFile::exists(fileName))
        WriteFileManifest(fileName, {version, FileSha256(fileName)});

    // Runs after a download, once the files and the manifest are in place; the early returns for
    // an existing file skip it.
    if (afterDownload) {
        show(QStringLiteral("正在初始化，请稍候……"));
        afterDownload();
    }
    return fcrExists | fcrDownloaded;
}
