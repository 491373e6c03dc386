/*
 * Digests, URL and Base64 encodings, replacement and search helpers and some number arithmetic, as
 * static functions without changeable state. The digests turn text into UTF-8 and pass the bytes
 * to the runtime's crypto and codec routines, while the GBK URL encoder takes bytes that are
 * already encoded. GetSpaceLength builds on CheckStrIsEn, which judges a character by its byte
 * length in GBK. Random text and numbers both draw from RandomBelow.
 */
#include "platform/helpers/str_api.h"

#include "runtime/codec.h"
#include "runtime/crypto.h"
#include "runtime/gbk.h"

#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <stdexcept>

namespace {

// 62 characters plus the closing NUL. SuiJiString draws below 62, so a change here must change
// that bound as well.
const char kAlphaNum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QString Base64Text(const QByteArray &bytes)
{
    return QString::fromLatin1(Base64Encode(bytes));
}

} // namespace

QString TStrApi::StrToMd5Hex(const QString &text) { return HexUpper(Md5(text.toUtf8())); }
QByteArray TStrApi::StrToMd5Binary(const QString &text) { return Md5(text.toUtf8()); }
QString TStrApi::StrToMd5BinaryBase64(const QString &text) { return Base64Text(Md5(text.toUtf8())); }
QString TStrApi::StrToSha1Hex(const QString &text) { return HexUpper(Sha1(text.toUtf8())); }
QString TStrApi::StrToSha1BinaryBase64(const QString &text) { return Base64Text(Sha1(text.toUtf8())); }

QString TStrApi::StrToHmacSha1Hex(const QString &text, const QString &key)
{
    // HmacSha1 takes the key first, the reverse of this function's parameters. Both are byte
    // arrays, so a swap would compile and just give another digest.
    return HexUpper(HmacSha1(key.toUtf8(), text.toUtf8()));
}

QString TStrApi::StrToHmacSha1BinaryBase64(const QString &text, const QString &key)
{
    return Base64Text(HmacSha1(key.toUtf8(), text.toUtf8()));
}

QString TStrApi::StrToUtf8UrlEncode(const QString &text)
{
    // Percent-encoded output is ASCII, so fromLatin1 loses nothing. "*" becomes "%2A" here but
    // stays in the GBK form, so the two kept sets cannot be merged.
    return QString::fromLatin1(PercentEncode(text.toUtf8(), QByteArrayLiteral("!$'()-.@_"), false));
}

QByteArray TStrApi::StrToGbkUrlEncode(const QByteArray &ansi)
{
    return PercentEncode(ansi, QByteArrayLiteral("!$'()*-.@_"), true);
}

QString TStrApi::StrToUtf8Base64(const QString &text)
{
    return Base64Text(text.toUtf8());
}

QString TStrApi::Base64ToUtf8Str(const QString &text, bool *ok)
{
    QByteArray bytes;
    const bool valid = Base64DecodeStrict(text.toLatin1(), bytes);
    if (ok)
        *ok = valid;
    else if (!valid)
        throw std::invalid_argument("Invalid Base64 text");
    // ok speaks for the Base64 alone: decoded bytes that are not valid UTF-8 turn into replacement
    // characters and still count as valid.
    return valid ? QString::fromUtf8(bytes) : QString();
}

QString TStrApi::MyBatchStrRep(const QString &source, const QString &rules)
{
    QString result = source;
    // Later rules see earlier results: "a=b,b=c" turns "a" into "c". Empty parts are kept by
    // split, so empty rules or a trailing comma reach the exception below. In "a=b=c" the text
    // after the second "=" is ignored.
    for (const QString &pair : rules.split(u',')) {
        const QStringList parts = pair.split(u'=');
        // A rule without "=" is the caller's fault and says so.
        if (parts.size() < 2)
            throw std::out_of_range("List index out of bounds (1)");
        // An empty old text would put the new one between every two characters.
        if (parts.at(0).isEmpty())
            continue;
        result.replace(parts.at(0), parts.at(1), Qt::CaseSensitive);
    }
    return result;
}

QString TStrApi::MyStrListReplace(const QString &source, const TStrDicApi &replacements)
{
    QString result = source;
    // The order of SortKeyList matters, as a replacement that contains a later key is replaced
    // again.
    for (const QString &key : replacements.SortKeyList()) {
        if (!key.isEmpty())
            result.replace(key, replacements.Value(key), Qt::CaseSensitive);
    }
    return result;
}

QString TStrApi::RemoveXmlChar(const QString &text)
{
    QString result = text;
    // The characters are removed, not escaped: "a<b" becomes "ab".
    result.remove(QRegularExpression(QStringLiteral("[&<>'\"]")));
    return result;
}

QString TStrApi::RemoveJsonChar(const QString &text)
{
    QString result;
    result.reserve(text.size());
    static const QString removed = QStringLiteral("#:*,\"{}/\\[]");
    for (QChar c : text) {
        if (!removed.contains(c))
            result += c;
    }
    return result;
}

QString TStrApi::LogGuiFan(const QString &sign, const QString &shown, int lineLength)
{
    // Each shown character counts as two columns, as a wide one takes. With lineLength 20 and 4
    // characters, (20 - 8) / 2 = 6 signs go on each side; a text too long for the line gets no
    // pad.
    const int n = int((lineLength - 2 * shown.size()) / 2);
    const QString pad = n > 0 ? sign.repeated(n) : QString();
    return pad + shown + pad;
}

bool TStrApi::CheckStrIsEn(const QString &text)
{
    if (text.isEmpty())
        return false;
    return ToGbk(text.left(1)).size() == 1;
}

int TStrApi::GetSpaceLength(const QString &text)
{
    int width = 0;
    // "a中" gives 2 + 4 = 6.
    for (QChar c : text)
        width += CheckStrIsEn(QString(c)) ? 2 : 4;
    return width;
}

int TStrApi::InStrTimes(const QString &sub, const QString &source)
{
    // indexOf finds an empty text at every position, which would count as matches.
    if (sub.isEmpty())
        return 0;
    int count = 0;
    // Moving on by one character instead of by the length of sub counts overlaps: "aa" occurs
    // twice in "aaa".
    for (qsizetype at = source.indexOf(sub); at >= 0; at = source.indexOf(sub, at + 1))
        ++count;
    return count;
}

int TStrApi::InStrLastWeiZhi(const QString &chars, const QString &source)
{
    for (qsizetype i = source.size() - 1; i >= 0; --i) {
        // chars is a set, not a substring: "./" in "a.b/c" finds the slash at index 3 and answers
        // 4.
        if (chars.contains(source.at(i)))
            return int(i + 1);
    }
    return 0;
}

QString TStrApi::CopyStrByLastCharWeiZhi(QChar c, const QString &source)
{
    const qsizetype at = source.lastIndexOf(c);
    return at < 0 ? QString() : source.left(at);
}

QString TStrApi::MyBoolToStr(bool value, bool useWords)
{
    if (useWords)
        return value ? QStringLiteral("True") : QStringLiteral("False");
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString TStrApi::SuiJiString(int length)
{
    QString text;
    // reserve gets no negative size; the loop then adds nothing and the result is empty.
    text.reserve(qMax(length, 0));
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(kAlphaNum[RandomBelow(62)]);
    return text;
}

QString TStrApi::GetGuid()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QString TStrApi::MaskPrivacy(const QString &text)
{
    if (text.size() <= 1)
        return text.isEmpty() ? text : QStringLiteral("*");
    if (text.size() == 2)
        return text.left(1) + u'*';
    // The length is kept: "ABCD" gives "A**D". Shorter texts are handled above, since a single
    // character would otherwise be shown in full.
    return text.left(1) + QString(text.size() - 2, u'*') + text.right(1);
}

qint64 TMathApi::RoundSuanShu(double value)
{
    const double whole = std::trunc(value);
    // 2.5 has whole 2 and fraction 0.5 and gives 3; for -2.7 the fraction is -0.7, so it stays -2.
    // The value must fit in qint64.
    return qint64(whole) + (value - whole >= 0.5 ? 1 : 0);
}

int TMathApi::SuiJiInt(int range)
{
    // Tested before the cast, as a negative range would become a huge unsigned one.
    return range <= 1 ? 0 : int(RandomBelow(quint32(range)));
}

qint64 TMathApi::GetPageSum(qint64 count, qint64 pageSize)
{
    // Integer division by zero is undefined in C++ and raises no exception by itself.
    if (pageSize == 0)
        throw std::domain_error("Division by zero");
    // 101 records at 20 a page give 5 + 1 = 6. Adding the remainder's page afterwards avoids the
    // overflow that count + pageSize - 1 could cause.
    return count / pageSize + (count % pageSize != 0 ? 1 : 0);
}

QStringView TStrApi::TrimLow(QStringView text)
{
    // The result is a view into the caller's characters and must not outlive them. U+00A0 and
    // U+3000 lie above the blank and stay, unlike in TrimSpaceAndNul.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= u' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= u' ')
        --e;
    return text.mid(b, e - b);
}
