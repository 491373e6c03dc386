/*
 * Orders the remembered user ids and turns the saved password into its stored text and back.
 * EncryptPassword and DecryptPassword take the key and IV from InstallKey, which reads the key
 * file or makes it on first use, and pass them to the local Encrypt and Decrypt. ReadSavedPassword
 * tells by the presence of the key file which key a stored value belongs to. Failures come back as
 * an empty string or false, so a caller cannot tell a missing password from an unreadable one.
 */
#include "accounts/login_user_info.h"

#include "platform/helpers/ini_api.h"
#include "platform/privacy/cipher_settings.h"
#include "runtime/app_paths.h"
#include "runtime/crypto.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

bool TLoginUserInfo::IsValidUid(const QString &uid)
{
    if (uid.isEmpty())
        return false;
    if (uid.size() <= 30)
        return true;
    // Above 30 characters, one character beyond "z" is enough: 31 Latin letters are refused, 30 of
    // them plus a Chinese character pass.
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
    // An empty setting splits into one empty part, which is dropped here, so the result is then an
    // empty list.
    for (const QString &uid : stored)
        if (IsValidUid(uid))
            list << uid;
    return list;
}

// [a, b, c] with c gives [c, b, a]: the former first entry takes the place of c and the others
// stay. A uid already in front changes nothing.
QStringList TLoginUserInfo::Rotated(QStringList list, const QString &uid)
{
    const qsizetype at = list.indexOf(uid);
    if (at < 0)
        list.prepend(uid);
    else if (at > 0)
        list.swapItemsAt(0, at);
    return list;
}

namespace {

const QString CipherTag = QStringLiteral("加密");

// 16 cipher bytes become 32 hex digits and then 44 Base64 characters.
QString Encrypt(const QByteArray &key, const QByteArray &iv, const QString &password)
{
    const QByteArray cipher = AesCbcEncrypt(key, iv, password.toUtf8());
    return QString::fromLatin1(cipher.toHex().toUpper().toBase64());
}

// Empty when stored is not the form, the key does not open it or the bytes are no UTF-8 text.
QString Decrypt(const QByteArray &key, const QByteArray &iv, const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    const QByteArray hex = QByteArray::fromBase64(stored.toLatin1());
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return QString();
    // fromBase64 and fromHex skip characters they do not know instead of failing, so the digits
    // are checked between the two; otherwise a damaged value would reach the cipher with bytes
    // missing.
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QString();
    QByteArray plain;
    if (!AesCbcDecrypt(key, iv, QByteArray::fromHex(hex), plain))
        return QString();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder converts when its result becomes a QString, so hasError() means something only
    // after this assignment.
    const QString text = utf8.decode(plain);
    return utf8.hasError() ? QString() : text;
}

// "Key=<64 hex digits>" and "Iv=<32 hex digits>".
bool ParseKeyFile(const QByteArray &content, QByteArray &key, QByteArray &iv)
{
    key.clear();
    iv.clear();
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Key="))
            key = QByteArray::fromHex(line.mid(4));
        else if (line.startsWith("Iv="))
            iv = QByteArray::fromHex(line.mid(3));
    }
    // 64 hex digits give 32 bytes and 32 give 16. On false, key and iv may hold partial values and
    // must not be used.
    return key.size() == 32 && iv.size() == 16;
}

bool ReadKeyFile(const QString &path, QByteArray &key, QByteArray &iv)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the user may read it; a copy that others could read is closed again.
    const QFileDevice::Permissions open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (file.permissions() & open) {
        TLog::Warning(CipherTag, QStringLiteral("登录密钥文件 %1 可被其他用户读取，已改为仅本用户可读").arg(path));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A damaged file stays in place: InstallKey makes a key only when no file exists.
    if (ParseKeyFile(file.readAll(), key, iv))
        return true;
    TLog::Error(CipherTag, QStringLiteral("登录密钥文件 %1 已损坏，保存的密码无法读取").arg(path));
    return false;
}

// Written to a file of the user's alone, then linked in under the name: a second process making it at the
// same moment finds the first one's whole file, never a half-written one.
bool MakeKeyFile(const QString &path, QByteArray &key, QByteArray &iv)
{
    const QByteArray newKey = RandomBytes(32), newIv = RandomBytes(16);
    if (newKey.size() != 32 || newIv.size() != 16)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // mkstemp replaces the six X in place, so temp then holds the real name. The file lies beside
    // path because a hard link cannot cross file systems.
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());  // made 0600
    if (fd < 0)
        return false;
    const QByteArray content = "; Velmora 本机保存登录密码所用的密钥。请勿复制给他人。\nKey=" + newKey.toHex() +
                               "\nIv=" + newIv.toHex() + "\n";
    bool written = ::fchmod(fd, 0600) == 0;
    // write may take fewer bytes than asked, so done moves on by what it took; 0 or -1 ends the
    // loop with written false.
    for (qsizetype done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    // Flushed before the link, so that the final name does not lead to content still waiting to be
    // written.
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the name exists, where rename would replace it, so a key installed meanwhile
    // by another process is kept.
    const bool linked = written && ::link(temp.constData(), QFile::encodeName(path).constData()) == 0;
    ::unlink(temp.constData());
    if (linked) {
        key = newKey;
        iv = newIv;
        TLog::Info(CipherTag, QStringLiteral("已生成本机登录密钥 %1").arg(path));
        return true;
    }
    return written && errno == EEXIST && ReadKeyFile(path, key, iv);
}

} // namespace

QString TLoginUserInfo::KeyFilePath()
{
    return TAppPaths::DataFile(QString::fromLatin1(KeyFileName));
}

bool TLoginUserInfo::InstallKey(QByteArray &key, QByteArray &iv)
{
    const QString path = KeyFilePath();
    if (QFileInfo::exists(path))
        return ReadKeyFile(path, key, iv);
    if (MakeKeyFile(path, key, iv))
        return true;
    TLog::Error(CipherTag, QStringLiteral("无法生成登录密钥文件 %1，密码不会被保存").arg(path));
    return false;
}

QByteArray TLoginUserInfo::LegacyKey()
{
    QByteArray key = TCipherSettings::Value(QStringLiteral("LoginPkKey")).toUtf8();
    // Fitted to exactly 32 bytes: a text of 20 bytes gets 12 zero bytes behind it, one of 40 is
    // cut.
    key = key.left(32);
    key.append(QByteArray(32 - key.size(), '\0'));
    return key;
}

QByteArray TLoginUserInfo::LegacyIv()
{
    const QByteArray iv = QByteArray::fromHex(TCipherSettings::Value(QStringLiteral("LoginPkIv")).toLatin1());
    if (iv.size() != 16) {
        TLog::Error(CipherTag, QStringLiteral("LoginPkIv 不是 32 位十六进制数"));
        return QByteArray(16, '\0');
    }
    return iv;
}

QString TLoginUserInfo::EncryptPasswordWith(const QByteArray &key, const QByteArray &iv, const QString &password)
{
    return Encrypt(key, iv, password);
}

QString TLoginUserInfo::DecryptPasswordWith(const QByteArray &key, const QByteArray &iv, const QString &stored)
{
    return Decrypt(key, iv, stored);
}

QString TLoginUserInfo::EncryptPassword(const QString &password)
{
    QByteArray key, iv;
    if (!InstallKey(key, iv))
        return QString();
    return Encrypt(key, iv, password);
}

QString TLoginUserInfo::DecryptPassword(const QString &stored)
{
    QByteArray key, iv;
    // Reading does not make a key file: a key made now could not open a value written earlier.
    if (stored.isEmpty() || !QFileInfo::exists(KeyFilePath()) || !InstallKey(key, iv))
        return QString();
    return Decrypt(key, iv, stored);
}

QString TLoginUserInfo::ReadSavedPassword(TIniApi &ini)
{
    const QString section = QString::fromLatin1(Section);
    const QString stored = ini.ReadString(section, QStringLiteral("LoginPk"));
    if (stored.isEmpty())
        return QString();
    if (QFileInfo::exists(KeyFilePath()))
        return DecryptPassword(stored);
    // Saved before this installation had a key of its own: readable by anyone with the shipped key, so
    // it is moved under the own key at once (or dropped when even the shipped key does not open it).
    const QString password = Decrypt(LegacyKey(), LegacyIv(), stored);
    // EncryptPassword makes the key file, so later calls take the branch above. If no key can be
    // made, resaved is empty and the entry is cleared.
    const QString resaved = password.isEmpty() ? QString() : EncryptPassword(password);
    ini.WriteString(section, QStringLiteral("LoginPk"), resaved);
    TLog::Info(CipherTag, password.isEmpty() ? QStringLiteral("旧的已保存登录密码无法读取，已清除")
                                             : QStringLiteral("已保存的登录密码已改用本机密钥保存"));
    return resaved.isEmpty() ? QString() : password;
}
