/*
 * Looks each deployment value up in the cipher settings at the moment of the call and keeps no
 * copy. Host lists are cut from one comma-separated setting, and the certificate setting names a
 * file read from disk.
 */
#include "adapters/jd/jd_keys.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QStringList JdKeysList(const char *name)
{
    // An entry of blanks alone passes SkipEmptyParts, hence the trim test: "a, ,b," gives a and b.
    QStringList list;
    for (const QString &entry : TCipherSettings::Value(QString::fromLatin1(name)).split(u',', Qt::SkipEmptyParts))
        if (!entry.trimmed().isEmpty())
            list << entry.trimmed();
    return list;
}

} // namespace

namespace JdKeys {

QString AppKey() { return TCipherSettings::Value(QStringLiteral("JdAppKey")); }
QString AppSecret() { return TCipherSettings::Value(QStringLiteral("JdAppSecret")); }
QStringList RelayHosts() { return JdKeysList("JdRelayHosts"); }
QStringList ImageHosts() { return JdKeysList("JdImageHosts"); }
QString MallHost() { return TCipherSettings::Value(QStringLiteral("JdMallHost")); }
QString RouterUrl() { return TCipherSettings::Value(QStringLiteral("JdRouterUrl")); }
QString SplitSystemId() { return TCipherSettings::Value(QStringLiteral("JdSplitSystemId")); }

QByteArray VoucherCertificates()
{
    const QString name = TCipherSettings::Value(QStringLiteral("JdVoucherCertFile"));
    if (name.isEmpty())
        return {};
    // A relative name counts from the program's directory, so the working directory doesn't
    // matter.
    const QString path = QFileInfo(name).isAbsolute() ? name : QDir(TAppPaths::ProgramDir()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The caller gets the same empty result as for an unset name; only the log tells the two
        // apart.
        TLog::Error(QStringLiteral("京东"), QStringLiteral("读取京东密钥凭证证书失败：%1").arg(path));
        return {};
    }
    return file.readAll();
}

char LocalKeyFill()
{
    const QByteArray text = TCipherSettings::Value(QStringLiteral("JdLocalKeyFill")).toLatin1();
    // A broken setting would make every stored value unreadable: the shipped byte stands then.
    if (text.size() == 1 && text[0] > ' ' && text[0] < 127)
        return text[0];
    const QByteArray shipped = TCipherSettings::ShippedValue(QStringLiteral("JdLocalKeyFill")).toLatin1();
    // '#' is the last resort, when no shipped value exists either.
    return shipped.isEmpty() ? '#' : shipped[0];
}

} // namespace JdKeys
