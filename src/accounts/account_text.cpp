/*
 * Holds the text rules of the account windows as static functions without shared state. Some
 * normalise or mask input, others test mobile numbers and links. The password functions build on
 * each other: the score is sorted into a level, and the level picks the name and colours.
 */
#include "accounts/account_text.h"

#include <QRegularExpression>
#include <QUrl>

QString TAccountText::ToAsciiForm(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        const char16_t code = c.unicode();
        // The full-width forms lie at a fixed distance from ASCII: U+FF21 becomes 0xFF21 - 0xFF01
        // + 0x21 = 0x41, "A".
        if (code == 0x3000)
            c = QChar(u' ');
        else if (code >= 0xFF01 && code <= 0xFF5E)
            c = QChar(char16_t(code - 0xFF01 + 0x21));
    }
    return result;
}

QString TAccountText::RemoveBlanks(const QString &text)
{
    // The full-width space U+3000 is kept; it goes only if ToAsciiForm has run first.
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ')
            result.append(c);
    return result;
}

bool TAccountText::IsMobileNumber(const QString &text)
{
    // Separators may stand only between digits, so "+86 13812345678" fails on the space after the
    // prefix.
    static const QRegularExpression pattern(QStringLiteral("^(?:\\+86)?[0-9](?:[ -]*[0-9]){10}$"));
    return text.size() > 10 && pattern.match(text).hasMatch();
}

QString TAccountText::MaskMobile(const QString &mobile, int keepLeft, int keepRight)
{
    // Too short to hide anything: returned unmasked. Otherwise 13812345678 becomes 138****5678
    // with the default widths.
    if (mobile.size() <= keepLeft + keepRight)
        return mobile;
    return mobile.left(keepLeft) + QString(mobile.size() - keepLeft - keepRight, u'*') + mobile.right(keepRight);
}

bool TAccountText::IsWebUrl(const QString &text)
{
    const QUrl url(text.trimmed());
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

int TAccountText::PasswordScore(const QString &password)
{
    if (password.toLower() == QLatin1String("password"))
        return 0;
    const int n = int(password.size());
    bool digit = false, lower = false, upper = false, other = false, high = false;
    for (const QChar c : password) {
        const char16_t code = c.unicode();
        if (code >= u'0' && code <= u'9')
            digit = true;
        else if (code >= u'a' && code <= u'z')
            lower = true;
        else if (code >= u'A' && code <= u'Z')
            upper = true;
        else if (code < 0x80)
            other = true;
        else
            high = true;
    }
    // The end of the text counts as one more character of code 0.
    auto code = [&password, n](int i) { return i < n ? int(password[i].unicode()) : 0; };
    // Both count the steps between characters, not the characters: "aaaa" has repeat 3 and "abcd"
    // step 3. Equal characters are also a sequence with difference 0, so they raise both.
    int repeat = 0, step = 0;
    for (int i = 0; i < n; ++i) {
        int same = 0;
        while (i + same + 1 < n && password[i + same + 1] == password[i])
            ++same;
        repeat = qMax(repeat, same);
        const int difference = code(i + 1) - code(i);
        int steps = 1;
        while (i + steps < n && code(i + steps + 1) - code(i + steps) == difference)
            ++steps;
        step = qMax(step, steps);
    }
    int score = 10 * n;
    // Deductions start at four characters in a row. "aaaa" scores 40 - 27 - 15 = -2, which ends as
    // 0.
    if (step > 2)
        score -= 9 * step;
    if (repeat > 2)
        score -= 5 * repeat;
    if (other)
        score += 20;
    if (high)
        score += 40;
    // The first class earns nothing unless a non-ASCII character is present. "abc123" scores 60 +
    // 20 * (2 - 1) = 80.
    int classes = int(digit) + int(lower) + int(upper) + int(other);
    if (!high)
        --classes;
    score += 20 * classes;
    // An empty password reaches -20 here, as its class count drops to -1.
    return qMax(score, 0);
}

int TAccountText::PasswordLevel(const QString &password)
{
    // Each limit belongs to the level above it: 99 is level 1, 100 is level 2, the lowest
    // AcceptedLevel allows.
    const int score = PasswordScore(password);
    if (score < 60)
        return 0;
    if (score < 100)
        return 1;
    if (score < 150)
        return 2;
    if (score < 200)
        return 3;
    return 4;
}

QString TAccountText::LevelName(int level)
{
    switch (level) {
    case 0: return QStringLiteral("弱");
    case 1: return QStringLiteral("低");
    case 2: return QStringLiteral("正常");
    case 3: return QStringLiteral("高");
    default: return QStringLiteral("非常高");
    }
}

TAccountText::TLevelLook TAccountText::LevelLook(int level)
{
    TLevelLook look;
    look.text = QStringLiteral("密码强度:") + LevelName(level);
    if (level <= 0) {
        look.background = Qt::red;
        look.font = Qt::white;
    } else if (level == 1) {
        look.background = Qt::yellow;
        look.font = Qt::black;
    } else {
        // Green starts at level 2, the same value as AcceptedLevel; a change to one needs the
        // other checked.
        look.background = Qt::green;
        look.font = Qt::white;
    }
    return look;
}
