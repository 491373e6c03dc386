/*
 * Encrypts receiver values for local storage, reads them back, and builds search keys that can be
 * matched by fragment. A stored value passes through UTF-8, AES, hex, Base64 and the "@" frame,
 * and decryption undoes these in reverse before guessing the text encoding. The search key is a
 * separate encoding that uses neither key nor IV.
 */
#include "platform/privacy/simple_complex_search.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/codec.h"
#include "runtime/crypto.h"
#include "runtime/gbk.h"

#include <QStringDecoder>

#include <cctype>

namespace {

// 68 characters that mean nothing to LIKE in SQLite, PostgreSQL or SQL Server (no % _ [ ] ^ \ ' "), and
// with few letters in both cases, since SQLite and SQL Server compare without case.
const QString kSearchAlphabet = QStringLiteral("AU1;CTOMt|+Gf0&XbBdK=.:LSkV/Hq{I8`*$P,-~w(E7!}hZ?F4QR52DW3#NmY>96<J)");
// 68 * 68 is 4624, so even code unit 0 plus 19003 needs a third digit; the largest sum, 84538,
// stays below 314432, where a fourth would start. The fixed width keeps fragments aligned with
// whole keys.
static_assert(TSimpleComplexSearch::SearchOffset >= 68 * 68, "three digits for every character");
static_assert(TSimpleComplexSearch::SearchOffset + 65535 < 68 * 68 * 68, "never four digits");

bool HasMultiByteUtf8(const QByteArray &bytes)
{
    bool high = false;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    }
    // Pure ASCII is not accepted as UTF-8 here, so that ASCII stored as UTF-16 can still reach the
    // zero-byte test.
    if (!high)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder runs when its result is converted to QString, so text must be built before
    // hasError() is asked.
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

bool LooksLikeUtf16(const QByteArray &bytes)
{
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return false;
    return bytes.contains('\0');
}

} // namespace

TSimpleComplexSearch::TSimpleComplexSearch(const QString &key)
    : TSimpleComplexSearch(key, TCipherSettings::StoredValueIv())
{
}

TSimpleComplexSearch::TSimpleComplexSearch(const QString &key, const QByteArray &iv) : FIv(iv)
{
    // Cutting to 32 first keeps the fill length from going negative.
    FKey = key.toUtf8().left(32);
    FKey.append(QByteArray(32 - FKey.size(), '\0'));
}

bool TSimpleComplexSearch::IsEncrypted(const QString &text)
{
    // A single character (the marker included) is never a stored form.
    return text.size() > 1 && text.startsWith(u'@') && text.endsWith(u'@');
}

QString TSimpleComplexSearch::EncryptText(const QString &text, const QString &unchangedText) const
{
    if (IsUnchanged(text))
        return unchangedText;
    if (text.isEmpty())
        return QString();
    const QByteArray cipher = AesCbcEncrypt(FKey, FIv, text.toUtf8());
    return u'@' + QString::fromLatin1(Base64Encode(HexUpper(cipher).toLatin1())) + u'@';
}

QString TSimpleComplexSearch::DecryptText(const QString &text) const
{
    if (!IsEncrypted(text))
        return text;
    const QByteArray hex = Base64Decode(text.mid(1, text.size() - 2).toLatin1());
    // "@@" passes IsEncrypted and ends here with no content.
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return QString();
    // QByteArray::fromHex skips characters that are not hex, so they must be rejected before it is
    // called.
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QString();
    }
    QByteArray plain;
    if (!AesCbcDecrypt(FKey, FIv, QByteArray::fromHex(hex), plain))
        return QString();
    return DecodeText(plain);
}

// Tests run from the surest sign to the weakest: byte order marks, valid multi-byte UTF-8, zero
// bytes, then GBK as the fallback. Plain "abc" ends up at GBK, which reads ASCII unchanged.
QString TSimpleComplexSearch::DecodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (HasMultiByteUtf8(bytes))
        return QString::fromUtf8(bytes);
    if (LooksLikeUtf16(bytes))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes);
    return FromGbk(bytes);
}

QString TSimpleComplexSearch::GetSearchKey(const QString &text, quint16 offset)
{
    QString key;
    key.reserve(text.size() * 3);
    for (QChar c : text) {
        // Widened to 32 bits so that a high code unit plus offset cannot wrap.
        quint32 value = quint32(c.unicode()) + offset;
        QChar digits[4];
        int count = 0;
        do {
            digits[count++] = kSearchAlphabet.at(int(value % 68));
            value /= 68;
        } while (value > 0 && count < 4);
        // Digits come out lowest first and are written in reverse: "A" is 65 + 19003 = 19068,
        // digits 4, 8, 28, key "CtH".
        while (count > 0)
            key += digits[--count];
    }
    return key;
}

const QString &TSimpleComplexSearch::SearchAlphabet()
{
    return kSearchAlphabet;
}
