#include "accounts/login_user_info.h"

#include "platform/privacy/cipher_settings.h"
#include "platform/helpers/ini_api.h"
#include "runtime/crypto.h"
#include "runtime/log.h"

#include <cctype>

bool TLoginUserInfo::IsValidUid(const QString &uid)
{
    if (uid.isEmpty())
        return false;
    if (uid.size() <= 30)
        return true;
    for (const QChar c : uid)
        if (c.unicode() > u'z')
            return true;
    return false;
}

QStringList TLoginUserInfo::ReadUidList(const TIniApi &ini)
{
    QStringList list;
    const QStringList stored =
        ini.ReadString(QString::fromLatin1(Section), QStringLiteral("LoginUidList")).split(u'#', Qt::KeepEmptyParts);
    for (const QString &uid : stored)
        if (IsValidUid(uid))
            list << uid;
    return list;
}

QStringList TLoginUserInfo::Rotated(QStringList list, const QString &uid)
{
    const qsizetype at = list.indexOf(uid);
    if (at < 0)
        list.prepend(uid);
    else if (at > 0)
        list.swapItemsAt(0, at);
    return list;
}

QByteArray TLoginUserInfo::Key()
{
    QByteArray key = TCipherSettings::Value(QStringLiteral("LoginPkKey")).toUtf8();
    key = key.left(32);
    key.append(QByteArray(32 - key.size(), '\0'));
    return key;
}

QByteArray TLoginUserInfo::Iv()
{
    const QByteArray iv = QByteArray::fromHex(
        TCipherSettings::Value(QStringLiteral("LoginPkIv")).toLatin1());
    if (iv.size() != 16) {
        TLog::Error(QStringLiteral("加密"), QStringLiteral("LoginPkIv 不是 32 位十六进制数"));
        return QByteArray(16, '\0');
    }
    return iv;
}

QString TLoginUserInfo::EncryptPassword(const QString &password)
{
    const QByteArray cipher = AesCbcEncrypt(Key(), Iv(), password.toUtf8());
    return QString::fromLatin1(cipher.toHex().toUpper().toBase64());
}

QString TLoginUserInfo::DecryptPassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    const QByteArray hex = QByteArray::fromBase64(stored.toLatin1());
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return QString();
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QString();
    QByteArray plain;
    if (!AesCbcDecrypt(Key(), Iv(), QByteArray::fromHex(hex), plain))
        return QString();
    return QString::fromUtf8(plain);
}
