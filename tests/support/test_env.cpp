/*
 * Points the application's data folder and log at a temporary folder while a TTestEnv lives, and
 * resolves fixtures below the source folder. The path is also kept at file level, so the static
 * DataDir needs no instance.
 */
#include "support/test_env.h"

#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QFile>

namespace {
QString CurrentDataDir;
}

TTestEnv::TTestEnv()
{
    FDir.setAutoRemove(qEnvironmentVariableIsEmpty("VELMORA_KEEP_TEST_DIR"));
    CurrentDataDir = FDir.path();
    TAppPaths::SetDataDir(CurrentDataDir);
    TLog::Init(CurrentDataDir + QStringLiteral("/Logs"));
    TLog::SetLevel(TLogLevel::Debug);
}

TTestEnv::~TTestEnv()
{
    // Runs before the member FDir is destroyed, which is what removes the folder holding the log.
    TLog::Shutdown();
}

QString TTestEnv::DataDir()
{
    return CurrentDataDir;
}

QString SourceDir()
{
    const QString env = qEnvironmentVariable("VELMORA_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(VELMORA_SOURCE_DIR_DEFAULT) : env;
}

QString BuildDir()
{
    const QString env = qEnvironmentVariable("VELMORA_BUILD_DIR");
    return env.isEmpty() ? QStringLiteral(VELMORA_BUILD_DIR_DEFAULT) : env;
}

QString FixturePath(const QString &name)
{
    return SourceDir() + QStringLiteral("/tests/fixtures/") + name;
}

QByteArray ReadFixture(const QString &name)
{
    QFile file(FixturePath(name));
    // An unreadable fixture looks the same to the caller as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
