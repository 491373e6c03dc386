/*
 * Resolves a named setting through levels of keys files, where an empty value counts as missing
 * and passes the search on. The order is the environment, the data folder's file, the deployment's
 * file and then the shipped resources. The initialisation vector of stored values leaves out the
 * first two levels, because data written on one PC has to be read on others. The only shared state
 * is the path of the deployment's file, guarded by a mutex.
 */
#include "platform/privacy/cipher_settings.h"

#include "platform/helpers/ini_file.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <mutex>

namespace {

const QString KeysSection = QStringLiteral("Keys");
const QString ShippedKeysFile = QStringLiteral(":/keys/keys.ini");
const QString StoredValueIvName = QStringLiteral("StoredValueIv");
std::mutex DeploymentFileLock;
QString DeploymentFile;

QString FromFile(const QString &file, const QString &name)
{
    // A missing file gives the same empty text as a missing name, so callers simply go on to the
    // next level.
    if (!QFile::exists(file))
        return QString();
    return TIniFile(file).ReadString(KeysSection, name);
}

// This PC's own value: the environment, else the data folder's keys file.
QString PcValue(const QString &name)
{
    // The name is upper-cased whole: "SetupIniKey" is looked up as VELMORA_SETUPINIKEY. A variable
    // set to nothing counts as unset.
    const QByteArray env = qgetenv(("VELMORA_" + name.toUpper()).toUtf8().constData());
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return FromFile(QDir(TAppPaths::DataDir()).filePath(QStringLiteral("keys.ini")), name);
}

} // namespace

QString TCipherSettings::ShippedValue(const QString &name)
{
    // The program's own file first, then the adapters' (":/keys/<adapter>.ini"), each name in one of them.
    static const QStringList files = [] {
        // The list is built once, on the first call. The program's own file stands first and the
        // rest follow by name, so the earliest file with a non-empty value wins.
        QStringList list{ShippedKeysFile};
        for (const QString &file : QDir(QStringLiteral(":/keys")).entryList({QStringLiteral("*.ini")}, QDir::Files,
                                                                          QDir::Name))
            if (file != QStringLiteral("keys.ini"))
                list << QStringLiteral(":/keys/") + file;
        return list;
    }();
    for (const QString &file : files) {
        const QString value = FromFile(file, name);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

void TCipherSettings::SetDeploymentKeysFile(const QString &fileName)
{
    std::lock_guard lock(DeploymentFileLock);
    DeploymentFile = fileName;
}

QString TCipherSettings::DeploymentValue(const QString &name)
{
    QString file;
    {
        // Only the path is copied under the lock; the file is read after its release.
        std::lock_guard lock(DeploymentFileLock);
        file = DeploymentFile;
    }
    if (file.isEmpty())
        file = QDir(TAppPaths::ProgramDir()).filePath(QStringLiteral("keys.ini"));
    const QString value = FromFile(file, name);
    return value.isEmpty() ? ShippedValue(name) : value;
}

QString TCipherSettings::Value(const QString &name)
{
    const QString value = PcValue(name);
    return value.isEmpty() ? DeploymentValue(name) : value;
}

QString TCipherSettings::Value(const QString &name, const QString &defaultValue)
{
    const QString value = Value(name);
    return value.isEmpty() ? defaultValue : value;
}

QString TCipherSettings::SetupIniKey()
{
    return Value(QStringLiteral("SetupIniKey"));
}

QByteArray TCipherSettings::StoredValueIv()
{
    const QString text = DeploymentValue(StoredValueIvName);
    QByteArray iv = QByteArray::fromHex(text.toLatin1());
    // The check counts decoded bytes: 32 hex digits give the 16 bytes of one AES block. Otherwise
    // the shipped value replaces the deployment's.
    if (iv.size() != 16) {
        TLog::Error(QStringLiteral("加密"), QStringLiteral("StoredValueIv 不是 32 位十六进制数，使用内置值"));
        iv = QByteArray::fromHex(ShippedValue(StoredValueIvName).toLatin1());
    }
    // Receivers one PC stores must stay readable on every other PC of the database.
    const QString pcValue = PcValue(StoredValueIvName);
    static std::atomic<bool> told{false};
    // Compares decoded bytes, so a PC value that differs only in letter case raises no error.
    // told.exchange stands last in the condition, so the flag is spent only on a real mismatch and
    // the line is logged once per run.
    if (!pcValue.isEmpty() && QByteArray::fromHex(pcValue.toLatin1()) != iv && !told.exchange(true))
        TLog::Error(QStringLiteral("加密"),
                    QStringLiteral("本机设置的 StoredValueIv 被忽略：同一数据库的每台电脑必须使用同一个值，"
                                   "请在程序目录的 keys.ini 中为整个部署设置"));
    return iv;
}

QString TCipherSettings::StaticAesKey()
{
    return Value(QStringLiteral("StaticAesKey"));
}

QString TCipherSettings::StaticAesIv()
{
    return Value(QStringLiteral("StaticAesIv"));
}
