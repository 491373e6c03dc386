/*
 * Picks the custom-area file for a template code by probing the disk: the program's own file
 * first, then the designer's, with .json tried before .xml when no extension is given.
 */
#include "print_engine/templates/custom_template_file.h"

#include "platform/waybill/waybill_template.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool Exists(const QString &path)
{
    return QFileInfo(path).isFile();
}

} // namespace

QString GetCustomTemplateFileName(const QString &templateCode, const QString &extension)
{
    // The Cainiao designer's file.
    QString designer = CustomAreaTemplateFile(CaiNiaoTemplateDir(), templateCode, extension);
    if (!Exists(designer) && extension.isEmpty()) {
        if (Exists(designer + QStringLiteral(".json")))
            designer += QStringLiteral(".json");
        else if (Exists(designer + QStringLiteral(".xml")))
            designer += QStringLiteral(".xml");
    }
    // The program's own file wins when it is there.
    QDir().mkpath(CustomAreaTemplateDir());
    const QString own = CustomAreaTemplateFile(CustomAreaTemplateDir(), templateCode, QStringLiteral(".custom") + extension);
    if (Exists(own))
        return own;
    if (Exists(designer))
        return designer;
    // With an extension given and neither file on disk, the program's path is returned, so code
    // "A1" with ".xml" gives "A1.custom.xml" and the path may have no file behind it.
    if (!extension.isEmpty())
        return own;
    if (Exists(own + QStringLiteral(".json")))
        return own + QStringLiteral(".json");
    if (Exists(own + QStringLiteral(".xml")))
        return own + QStringLiteral(".xml");
    return designer;
}
