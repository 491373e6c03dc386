/*
 * Converts bytes to and from Base64, hex and percent-encoded text. The two URL encoders differ
 * only in the bytes they make from the text, and both pass them to PercentEncode with the same
 * unreserved set. The functions keep no state between calls.
 */
#include "runtime/codec.h"

#include "runtime/gbk.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const QByteArray kUnreserved = QByteArrayLiteral("-._~");

bool IsAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The value 0 to 15, or -1 for any other character, which PercentDecode uses as its validity test.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray Base64Encode(const QByteArray &data, bool lines76)
{
    const QByteArray plain = data.toBase64();
    if (!lines76 || plain.size() <= 76)
        return plain;
    QByteArray out;
    // Room for the two-byte breaks: 100 bytes encode to 136 characters, split as 76 and 60 with
    // one CRLF, 138 in all. The last line gets no break.
    out.reserve(plain.size() + plain.size() / 76 * 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        if (i > 0)
            out += "\r\n";
        out += plain.mid(i, 76);
    }
    return out;
}

QByteArray Base64Decode(const QByteArray &text)
{
    return QByteArray::fromBase64(text);
}

bool Base64DecodeStrict(const QByteArray &text, QByteArray &data)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            compact += c;
    }
    // Cleared before the checks, so every false return leaves data empty. Empty input passes and
    // gives empty data.
    data.clear();
    // Checked here because Qt's decoder accepts text without its padding: "TQ==" decodes to "M",
    // but "TQ" is refused.
    if (compact.size() % 4 != 0)
        return false;
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    data = *result;
    return true;
}

QString HexUpper(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex().toUpper());
}

QByteArray FromHex(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

QByteArray PercentEncode(const QByteArray &bytes, const QByteArray &keep, bool spaceAsPlus)
{
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        // The keep list is tested before the blank, so a blank listed there stays a blank even
        // with spaceAsPlus. A zero byte is always encoded.
        if (IsAlnum(c) || (c != 0 && keep.contains(c))) {
            out += c;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            // Plain char may be signed, and a byte above 127 would then give a negative table
            // index. 0xE4 becomes "%E4".
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
        }
    }
    return out;
}

QByteArray PercentDecode(const QByteArray &text, bool plusAsSpace)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // An incomplete or malformed sequence is copied as it stands, so "100%" is unchanged.
        // Decoded output is not scanned again: "%2541" gives "%41", not "A".
        if (c == '%' && i + 2 < text.size() && HexValue(text.at(i + 1)) >= 0 && HexValue(text.at(i + 2)) >= 0) {
            out += char(HexValue(text.at(i + 1)) * 16 + HexValue(text.at(i + 2)));
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

QString UrlEncode(const QString &text)
{
    return QString::fromLatin1(PercentEncode(text.toUtf8(), kUnreserved, false));
}

QString UrlEncodeGbk(const QString &text)
{
    return QString::fromLatin1(PercentEncode(ToGbk(text), kUnreserved, false));
}
