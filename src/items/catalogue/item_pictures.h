// item_pictures.h — the picture files of the catalogue: an item's in <data>/Img/ItemImg/, a SKU's in
// <data>/Img/ItemSkuImg/; the tables keep only the file name. A name from a table or a marketplace is used
// only when it names a file inside its folder (no separators, no ".."), so a stored name can never make the
// program read, replace or delete a file elsewhere. A file two rows share stays until the last of them lets
// go of it, and a picture added under a name another row's different picture has is stored under a free
// name beside it.
#pragma once

#include <QString>

#include <functional>

enum class TItemPictureKind { Item, Sku };

class TItemPictures {
public:
    static QString Folder(TItemPictureKind kind);
    // A plain file name: not empty, no path separator, no "..", no leading dot, no control character.
    static bool IsSafeName(const QString &name);
    // The file of a stored name, empty for a name that is not safe.
    static QString FileOf(TItemPictureKind kind, const QString &name);
    // The same when the file exists.
    static QString ExistingFile(TItemPictureKind kind, const QString &name);

    // How many rows name a picture file (the users of a name).
    using TUsers = std::function<int(const QString &name)>;
    // Copies the chosen file into the folder and returns the name it is stored under: its own name, unless
    // a different file of that name is in use by another row (users counts the rows naming it), then a free
    // "name(1).ext". Raises the file error (code -16) when it cannot be copied; nothing is changed then.
    static QString Add(TItemPictureKind kind, const QString &chosenFile, const TUsers &users);
    // The row lets go of its picture: the file is deleted once no other row names it (users counts the
    // rows naming it, this one included). Raises the file error when it cannot be deleted.
    static void Release(TItemPictureKind kind, const QString &name, const TUsers &users);
};
