#include "runtime/single_instance.h"

#include "runtime/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLockFile>

TSingleInstanceLock::TSingleInstanceLock() : TSingleInstanceLock(DefaultFileName())
{
}

TSingleInstanceLock::TSingleInstanceLock(const QString &fileName)
    : FFileName(fileName), FLock(std::make_unique<QLockFile>(fileName))
{
    // Never stale by age: a copy that runs for weeks keeps its lock. A holder that no longer runs is
    // recognised by its process id all the same.
    FLock->setStaleLockTime(0);
}

TSingleInstanceLock::~TSingleInstanceLock() = default;

QString TSingleInstanceLock::DefaultFileName()
{
    return QDir(TAppPaths::DataDir()).filePath(QStringLiteral("MyVelmora.lock"));
}

bool TSingleInstanceLock::TryLock()
{
    if (FLock->isLocked())
        return true;
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    return FLock->tryLock(0);
}

bool TSingleInstanceLock::IsLocked() const
{
    return FLock->isLocked();
}

qint64 TSingleInstanceLock::OwnerPid() const
{
    qint64 pid = 0;
    QString host, application;
    if (FLock->isLocked())
        return QCoreApplication::applicationPid();
    return FLock->getLockInfo(&pid, &host, &application) ? pid : 0;
}
