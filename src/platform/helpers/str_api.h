// str_api.h — digests in hex and Base64 (signatures of the vendor's legacy server and of marketplace
// clients), the two URL encodings those signatures need, and small text helpers.
#pragma once

#include "platform/helpers/dic_api.h"

#include <QByteArray>
#include <QString>

class TStrApi {
public:
    TStrApi() = delete;

    // Digests of the text's UTF-8 bytes; hex in upper case, standard Base64 without line breaks.
    static QString StrToMd5Hex(const QString &text);
    static QByteArray StrToMd5Binary(const QString &text);
    static QString StrToMd5BinaryBase64(const QString &text);
    static QString StrToSha1Hex(const QString &text);
    static QString StrToSha1BinaryBase64(const QString &text);
    static QString StrToHmacSha1Hex(const QString &text, const QString &key);
    static QString StrToHmacSha1BinaryBase64(const QString &text, const QString &key);

    // A–Z a–z 0–9 ! $ ' ( ) - . @ _ stay, a blank is "%20", everything else "%XX" of its UTF-8 bytes.
    static QString StrToUtf8UrlEncode(const QString &text);
    // Over GBK bytes: A–Z a–z 0–9 ! $ ' ( ) * - . @ _ stay, a blank is "+", every other byte "%XX".
    static QByteArray StrToGbkUrlEncode(const QByteArray &ansi);
    static QString StrToUtf8Base64(const QString &text);
    // Text that is not Base64 raises std::invalid_argument, or, when ok is given, gives empty with ok false.
    static QString Base64ToUtf8Str(const QString &text, bool *ok = nullptr);

    // rules: "old=new,old2=new2"; applied in order, each on the result of the ones before. A pair
    // without "=" raises std::out_of_range; one with an empty old text is skipped.
    static QString MyBatchStrRep(const QString &source, const QString &rules);
    static QString MyStrListReplace(const QString &source, const TStrDicApi &replacements);
    static QString RemoveXmlChar(const QString &text);
    static QString RemoveJsonChar(const QString &text);
    // pad + shown + pad, the pad being sign repeated (lineLength − 2 × length of shown) / 2 times.
    static QString LogGuiFan(const QString &sign, const QString &shown, int lineLength);
    // The run time's Trim: every character up to the blank goes from both ends.
    static QStringView TrimLow(QStringView text);
    // True when the first character is one byte in GBK (false for the empty text).
    static bool CheckStrIsEn(const QString &text);
    // Display width in half-units: 2 per single-byte character, 4 per other character.
    static int GetSpaceLength(const QString &text);
    // Occurrences of sub in source, overlapping ones counted.
    static int InStrTimes(const QString &sub, const QString &source);
    // 1-based position of the last character of source that is one of chars; 0 when none.
    static int InStrLastWeiZhi(const QString &chars, const QString &source);
    // The part of source before the last c; empty when c does not occur.
    static QString CopyStrByLastCharWeiZhi(QChar c, const QString &source);
    static QString MyBoolToStr(bool value, bool useWords);
    // length characters drawn uniformly from A–Z a–z 0–9 (from the CSPRNG).
    static QString SuiJiString(int length);
    // A new GUID as 32 upper-case hex digits.
    static QString GetGuid();

    // A receiver value for a log line: the first and last character kept, the rest "*".
    static QString MaskPrivacy(const QString &text);
};

class TMathApi {
public:
    TMathApi() = delete;
    // Truncated toward zero, plus 1 when the fraction is at least 0.5 (negative values are only
    // truncated: −2.5 gives −2).
    static qint64 RoundSuanShu(double value);
    // 0 .. range − 1 (from the CSPRNG); 0 when range <= 1.
    static int SuiJiInt(int range);
    // Pages needed for count records; a page size of 0 raises std::domain_error.
    static qint64 GetPageSum(qint64 count, qint64 pageSize);
};
