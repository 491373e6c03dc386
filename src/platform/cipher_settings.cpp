/*
 * Looks a setting up by name in up to three places and takes the first that is not empty. The
 * getters pass Value their own name and built-in text; StoredValueIv also decodes the result from
 * hex and checks it. Nothing is cached here, so each call searches again.
 */
#include "platform/cipher_settings.h"

#include "platform/ini_file.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QDir>

namespace {

// Built-in defaults: files and peers written with these values must keep reading.
const char kSetupIniKey[] = "Vm7#qR2!xK";
const char kStoredValueIv[] = "3A91C4E05B7D28F61E0C9A4B7D53E2F8";
const char kStaticAesKey[] = "Q7kQ2lI6vM0cI3fT";
const char kStaticAesIv[] = "5820419736028415";

} // namespace

// An empty override counts as absent and the search goes on. The name is upper-cased for the
// environment only: "StaticAesIv" is read from VELMORA_STATICAESIV, but under its own spelling
// from the file.
QString TCipherSettings::Value(const QString &name, const QString &defaultValue)
{
    const QByteArray env = qgetenv(("VELMORA_" + name.toUpper()).toUtf8().constData());
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    const QString file = QDir(TAppPaths::DataDir()).filePath(QStringLiteral("keys.ini"));
    if (QFile::exists(file)) {
        const QString value = TIniFile(file).ReadString(QStringLiteral("Keys"), name);
        if (!value.isEmpty())
            return value;
    }
    return defaultValue;
}

QString TCipherSettings::SetupIniKey()
{
    return Value(QStringLiteral("SetupIniKey"), QString::fromLatin1(kSetupIniKey));
}

QByteArray TCipherSettings::StoredValueIv()
{
    const QString text = Value(QStringLiteral("StoredValueIv"), QString::fromLatin1(kStoredValueIv));
    QByteArray iv = QByteArray::fromHex(text.toLatin1());
    // fromHex skips characters that are not hex digits, so a bad setting shows up only as a wrong
    // length: 30 digits give 15 bytes.
    if (iv.size() != 16) {
        TLog::Error(QStringLiteral("加密"), QStringLiteral("StoredValueIv 不是 32 位十六进制数，使用内置值"));
        iv = QByteArray::fromHex(kStoredValueIv);
    }
    return iv;
}

QString TCipherSettings::StaticAesKey()
{
    return Value(QStringLiteral("StaticAesKey"), QString::fromLatin1(kStaticAesKey));
}

QString TCipherSettings::StaticAesIv()
{
    return Value(QStringLiteral("StaticAesIv"), QString::fromLatin1(kStaticAesIv));
}
