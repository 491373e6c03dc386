// account_text.h — the text rules the account windows share: full-width characters in their ASCII forms,
// what counts as a mobile number, masked mobiles, web links, and the password strength score.
#pragma once

#include <QColor>
#include <QString>

class TAccountText {
public:
    // U+3000 becomes a space, U+FF01..U+FF5E become U+0021..U+007E.
    static QString ToAsciiForm(const QString &text);
    // Every tab, line feed, carriage return and space removed.
    static QString RemoveBlanks(const QString &text);
    // More than 10 characters: an optional "+86", then exactly 11 digits with spaces or hyphens between.
    static bool IsMobileNumber(const QString &text);
    // The first keepLeft and last keepRight characters kept, every one between replaced by "*".
    static QString MaskMobile(const QString &mobile, int keepLeft = 3, int keepRight = 4);

    // An http or https address with a host: the only server-supplied links the program opens.
    static bool IsWebUrl(const QString &text);

    // The strength score of a password (0 and up) and its level 0..4.
    static int PasswordScore(const QString &password);
    static int PasswordLevel(const QString &password);
    // Account passwords need this level or more.
    static constexpr int AcceptedLevel = 2;
    // "弱", "低", "正常", "高", "非常高".
    static QString LevelName(int level);
    // "密码强度:" and the level's name, with its colours.
    struct TLevelLook {
        QString text;
        QColor background;
        QColor font;
    };
    static TLevelLook LevelLook(int level);
};
