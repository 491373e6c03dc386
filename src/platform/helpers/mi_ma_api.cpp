/*
 * Scrambles short texts into hex pairs and back by chaining each character with the byte before it
 * and a repeating key. Both directions must step through the key and the previous byte in the same
 * way, or stored values no longer read back.
 */
#include "platform/helpers/mi_ma_api.h"

#include "platform/model/shop_exception.h"
#include "platform/privacy/cipher_settings.h"
#include "runtime/crypto.h"

namespace {

QByteArray MiMaKey()
{
    const QByteArray key = TCipherSettings::Value(QStringLiteral("MiMaKey")).toLatin1();
    // The key index is taken modulo the key's length, so an empty key has to stop here.
    if (key.isEmpty())
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("密钥 MiMaKey 未设置，无法处理加密字段"));
    return key;
}

QString HexPair(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')).toUpper();
}

int HexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

int PairValue(const QString &scrambled, qsizetype at)
{
    const int high = HexDigit(scrambled.at(at));
    const int low = HexDigit(scrambled.at(at + 1));
    if (high < 0 || low < 0)
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("'%1' 不是有效的十六进制数").arg(scrambled.mid(at, 2)));
    return high * 16 + low;
}

} // namespace

QString TMiMaApi::JiaMiByMiYao(const QString &text) const
{
    const QByteArray key = MiMaKey();
    int previous = int(RandomBelow(256));
    QString result = HexPair(previous);
    result.reserve(2 + 2 * text.size());
    qsizetype k = 0;
    for (const QChar c : text) {
        // With previous 200, "A" (65) and a key byte of 49, the sum 265 becomes 10 and the XOR
        // gives 59, written as "3B".
        const int value = ((previous + c.unicode()) % 255) ^ quint8(key.at(k));
        result += HexPair(value);
        previous = value;
        k = (k + 1) % key.size();
    }
    return result;
}

QString TMiMaApi::JieMiByMiYao(const QString &scrambled) const
{
    if (scrambled.size() <= 2)
        return QString();
    const QByteArray key = MiMaKey();
    int previous = PairValue(scrambled, 0);
    QString result;
    qsizetype k = 0;
    for (qsizetype at = 2; at + 1 < scrambled.size(); at += 2) {
        const int value = PairValue(scrambled, at);
        const int sum = value ^ quint8(key.at(k));
        // Undoes the modulo: 59 XOR 49 is 10, which is not above 200, so 10 - 200 + 255 gives 65
        // again.
        result += QChar(char16_t(previous < sum ? sum - previous : sum - previous + 255));
        previous = value;
        k = (k + 1) % key.size();
    }
    return result;
}
