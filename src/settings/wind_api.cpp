/*
 * Writes a freedesktop entry that starts the program with a fixed data folder, and answers the
 * computer's host name and local IP address. CreateLinkFile fills empty arguments with the running
 * defaults, passes both command paths through ExecQuoted and returns the path of the file written.
 */
#include "settings/wind_api.h"

#include "platform/helpers/local_settings.h"
#include "runtime/app_paths.h"
#include "server/vlm_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStandardPaths>

namespace {

// One argument of a desktop entry's Exec value: quoted, with the characters quoting reserves escaped, then
// with the backslashes doubled again for the entry file's own string escapes (so a literal backslash is
// written as four).
QString ExecQuoted(const QString &path)
{
    QString escaped = path;
    // The backslash has to come first; otherwise the backslashes put before the other characters
    // would be escaped again.
    for (const QString &c : {QStringLiteral("\\"), QStringLiteral("\""), QStringLiteral("`"), QStringLiteral("$")})
        escaped.replace(c, QStringLiteral("\\") + c);
    // A single percent sign starts a field code in an Exec value, so a literal one is written
    // twice.
    escaped.replace(QStringLiteral("%"), QStringLiteral("%%"));
    // With both passes, a$b becomes a\$b and then a\\$b.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + escaped + u'"';
}

} // namespace

QString TWindApi::CreateLinkFile(const QString &programFile, const QString &desktopFolder, const QString &dataFolder)
{
    // Made absolute because the entry is launched from a different working folder than the running
    // program's.
    const QString data = QFileInfo(dataFolder.isEmpty() ? TAppPaths::DataDir() : dataFolder).absoluteFilePath();
    const QString folder =
        desktopFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : desktopFolder;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("Velmora软件.desktop"));
    const TLocalSettings *local = TLocalSettings::Current();
    const QString company = local ? local->ValueByPath(QStringLiteral("Help.CompanyName"), QStringLiteral("Velmora"))
                                  : QStringLiteral("Velmora");
    QFile file(path);
    // Truncate replaces an entry left by an earlier call; failure to open it throws instead of
    // returning an empty path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("无法创建桌面快捷方式 %1：%2").arg(path, file.errorString()).toStdString());
    // One arg() call fills all the places at once, so a "%2" inside a path is not taken for a
    // placeholder.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Velmora软件\nComment=%1\n"
                                        "Exec=%2 --data-dir %3\nPath=%4\nIcon=%5\nTerminal=false\n")
                             .arg(company, ExecQuoted(programFile), ExecQuoted(data), QFileInfo(programFile).absolutePath(),
                                  programFile);
    file.write(text.toUtf8());
    // Adds the owner's execute bit to the existing permissions, since desktops may refuse to
    // launch an entry without it.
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
