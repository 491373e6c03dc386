/*
 * Keeps the picture files that catalogue rows refer to by bare file name, in one folder per kind.
 * A stored name is checked before it becomes a path, and a name that fails gives an empty path.
 * Adding compares contents by digest to choose between the picture's own name and a numbered one,
 * then copies; releasing deletes. Both depend on the caller's count of rows naming a file, and an
 * empty count function is taken as no other user.
 */
#include "items/catalogue/item_pictures.h"

#include "platform/model/shop_exception.h"
#include "runtime/app_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray PictureDigest(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

[[noreturn]] void PictureFileError(const QString &what, const QString &file, const QString &reason)
{
    // The three texts are filled in one pass, so a percent sign in a file name is not taken as a
    // placeholder.
    RaiseShopError(-16, QStringLiteral("%1 %2 失败：%3").arg(what, file, reason));
}

} // namespace

QString TItemPictures::Folder(TItemPictureKind kind)
{
    return TAppPaths::DataDir() + (kind == TItemPictureKind::Item ? QStringLiteral("/Img/ItemImg/") : QStringLiteral("/Img/ItemSkuImg/"));
}

bool TItemPictures::IsSafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == u':')
            return false;
    return true;
}

QString TItemPictures::FileOf(TItemPictureKind kind, const QString &name)
{
    return IsSafeName(name) ? Folder(kind) + name : QString();
}

QString TItemPictures::ExistingFile(TItemPictureKind kind, const QString &name)
{
    const QString file = FileOf(kind, name);
    return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
}

QString TItemPictures::Add(TItemPictureKind kind, const QString &chosenFile, const TUsers &users)
{
    const QFileInfo chosen(chosenFile);
    const QString own = chosen.fileName();
    if (!IsSafeName(own) || !chosen.isFile())
        PictureFileError(QStringLiteral("复制图片"), chosenFile, QStringLiteral("不是有效的图片文件"));
    const QString folder = Folder(kind);
    if (!QDir().mkpath(folder))
        PictureFileError(QStringLiteral("创建图片目录"), folder, QStringLiteral("无法创建目录"));
    QString name = own;
    if (QFileInfo(folder + name).exists() && PictureDigest(folder + name) != PictureDigest(chosenFile) && users && users(name) > 0) {
        const QString base = chosen.completeBaseName(), suffix = chosen.suffix();
        for (int i = 1;; ++i) {
            // For a taken a.b.jpg this tries a.b(1).jpg, then a.b(2).jpg, and stops at the first
            // name that is free or already holds the same picture, so adding it again makes no
            // further copy.
            name = QStringLiteral("%1(%2)%3").arg(base).arg(i).arg(suffix.isEmpty() ? QString() : u'.' + suffix);
            if (!QFileInfo(folder + name).exists() || PictureDigest(folder + name) == PictureDigest(chosenFile))
                break;
        }
    }
    const QString target = folder + name;
    // Choosing the file already stored there needs no copy. A target that does not exist has an
    // empty canonical path and so does not match.
    if (QFileInfo(chosenFile).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return name;
    // Copied beside the target first, so that a failed copy leaves the old file as it was.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    QFile source(chosenFile);
    if (!source.copy(part))
        PictureFileError(QStringLiteral("复制图片"), chosenFile, source.errorString());
    // QFile::rename does not overwrite, so the old target has to go first.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        PictureFileError(QStringLiteral("复制图片"), target, QStringLiteral("无法写入文件"));
    }
    return name;
}

void TItemPictures::Release(TItemPictureKind kind, const QString &name, const TUsers &users)
{
    const QString file = ExistingFile(kind, name);
    // The count still includes the releasing row: 1 lets the file go, 2 keeps it.
    if (file.isEmpty() || (users && users(name) > 1))
        return;
    QFile f(file);
    if (!f.remove())
        PictureFileError(QStringLiteral("删除图片"), file, f.errorString());
}
