#include "settings/wind_api.h"

#include "platform/helpers/local_settings.h"
#include "server/vlm_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStandardPaths>

namespace {

// A desktop entry's Exec value: the path quoted, with the characters the format reserves escaped.
QString ExecQuoted(const QString &path)
{
    QString escaped = path;
    for (const QString &c : {QStringLiteral("\\"), QStringLiteral("\""), QStringLiteral("`"), QStringLiteral("$")})
        escaped.replace(c, QStringLiteral("\\") + c);
    escaped.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + escaped + u'"';
}

} // namespace

QString TWindApi::CreateLinkFile(const QString &programFile, const QString &desktopFolder)
{
    const QString folder =
        desktopFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : desktopFolder;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("Velmora软件.desktop"));
    const TLocalSettings *local = TLocalSettings::Current();
    const QString company = local ? local->ValueByPath(QStringLiteral("Help.CompanyName"), QStringLiteral("Velmora"))
                                  : QStringLiteral("Velmora");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("无法创建桌面快捷方式 %1：%2").arg(path, file.errorString()).toStdString());
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Velmora软件\nComment=%1\nExec=%2\nPath=%3\nIcon=%4\n"
                                        "Terminal=false\n")
                             .arg(company, ExecQuoted(programFile), QFileInfo(programFile).absolutePath(), programFile);
    file.write(text.toUtf8());
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

QString TWindApi::GetComputerName()
{
    return QHostInfo::localHostName();
}

QString TWindApi::GetComputerIp()
{
    return TVlmHelper::GetCurrent().GetLocalIp();
}
