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

    // The saved-password form: AES-256-CBC (key text cut or zero-filled to 32 bytes, the IV a setting),
    // cipher bytes as upper-case hex, that text in Base64. Reading anything else gives an empty password.
    static QString EncryptPassword(const QString &password);
    static QString DecryptPassword(const QString &stored);

    // The key text and IV ("LoginPkKey", "LoginPkIv" of the keys files, shipped in resources/keys/login.ini).
    static QByteArray Key();
    static QByteArray Iv();
};
