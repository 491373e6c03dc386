// login_user_info.h — what the sign-in remembers in "setup.ini" [UserInfo]: the user ids signed in on this
// computer (latest first), the last one, the auto-login flag and the saved password in its own cipher.
#pragma once

#include <QString>
#include <QStringList>

class TIniApi;

class TLoginUserInfo {
public:
    static constexpr const char *Section = "UserInfo";

    // Empty, or longer than 30 characters with none above "z": not a user id anybody typed.
    static bool IsValidUid(const QString &uid);
    // "LoginUidList" split at "#", invalid ids dropped.
    static QStringList ReadUidList(const TIniApi &ini);
    // uid put in front: inserted when new, else swapped with the first entry.
    static QStringList Rotated(QStringList list, const QString &uid);

    // The saved-password form: AES-256-CBC, cipher bytes as upper-case hex, that text in Base64. Reading
    // anything else gives an empty password. The key and IV are this installation's own (KeyFileName in
    // the data folder, made on first use, readable by the user alone), so setup.ini copied elsewhere
    // reveals nothing.
    static QString EncryptPassword(const QString &password);
    static QString DecryptPassword(const QString &stored);
    // The same form with a key and IV given.
    static QString EncryptPasswordWith(const QByteArray &key, const QByteArray &iv, const QString &password);
    static QString DecryptPasswordWith(const QByteArray &key, const QByteArray &iv, const QString &stored);
    // The saved password of setup.ini. One written before this installation had its own key (with the
    // key shipped in resources/keys/login.ini) is read once with that key and saved again with the own.
    static QString ReadSavedPassword(TIniApi &ini);

    static constexpr const char *KeyFileName = "login.key";
    static QString KeyFilePath();

    // The key and IV in use: the installation's key file, made when missing (false when it cannot be read
    // or made; the password is then neither saved nor read).
    static bool InstallKey(QByteArray &key, QByteArray &iv);
    // The shipped key text and IV ("LoginPkKey", "LoginPkIv") of the passwords saved before.
    static QByteArray LegacyKey();
    static QByteArray LegacyIv();
};
