/*
 * Resolves one data folder for the process and hands out paths below it. Init picks the folder
 * from the arguments or the defaults; if DataDir is called first, it settles on the default
 * itself. The result sits in one static string guarded by PathsLock, and the folder getters build
 * on DataDir, creating their folder on each call.
 */
#include "runtime/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex PathsLock;
QString DataFolder;

QString DefaultDataDir()
{
    const QString env = qEnvironmentVariable("VELMORA_DATA_DIR");
    if (!env.isEmpty())
        return env;
    // The generic location carries no application or organisation name, so the result does not
    // depend on whether those are set yet.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Velmora");
}

} // namespace

void TAppPaths::Init(const QStringList &arguments)
{
    QString folder;
    // The last switch wins. "--data-dir=" is 11 characters, hence mid(11); the two-part form also
    // consumes the next argument, and is ignored when nothing follows it.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg.startsWith(QStringLiteral("--data-dir=")))
            folder = arg.mid(11);
        else if ((arg == QStringLiteral("--data-dir") || arg.compare(QStringLiteral("-DataDir"), Qt::CaseInsensitive) == 0)
                 && i + 1 < arguments.size())
            folder = arguments[++i];
    }
    SetDataDir(folder.isEmpty() ? DefaultDataDir() : folder);
}

void TAppPaths::SetDataDir(const QString &path)
{
    // Made absolute now, so a later change of the current folder does not move the data.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDir().mkpath(absolute);
    std::lock_guard lock(PathsLock);
    DataFolder = absolute;
}

QString TAppPaths::DataDir()
{
    {
        // This inner scope must end before SetDataDir, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard lock(PathsLock);
        if (!DataFolder.isEmpty())
            return DataFolder;
    }
    SetDataDir(DefaultDataDir());
    std::lock_guard lock(PathsLock);
    return DataFolder;
}

QString TAppPaths::ProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists, Linux's link to the running executable is used;
    // section drops the last part, so "/opt/app/x" gives "/opt/app".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString TAppPaths::SubDir(const QString &name)
{
    const QString path = DataDir() + u'/' + name;
    QDir().mkpath(path);
    return path;
}

QString TAppPaths::LogDir() { return SubDir(QStringLiteral("Logs")); }
QString TAppPaths::DatabaseDir() { return SubDir(QStringLiteral("Data")); }
QString TAppPaths::CacheDir() { return SubDir(QStringLiteral("Caches")); }
QString TAppPaths::TemplateDir() { return SubDir(QStringLiteral("Template")); }
QString TAppPaths::IniDir() { return SubDir(QStringLiteral("Ini")); }

QString TAppPaths::DataFile(const QString &name)
{
    const QString path = DataDir() + u'/' + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}
