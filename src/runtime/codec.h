// codec.h — Base64, upper-case hex and URL percent-encoding (UTF-8 and GBK bytes).
#pragma once

#include <QByteArray>
#include <QString>

// Standard alphabet with "=" padding; lines76 breaks the text into lines of 76 characters joined by CRLF
// (the MIME form).
QByteArray Base64Encode(const QByteArray &data, bool lines76 = false);
// Lenient: line breaks and other characters outside the alphabet are skipped.
QByteArray Base64Decode(const QByteArray &text);
// Strict: white space is skipped, anything else outside the alphabet or a wrong padding answers false.
bool Base64DecodeStrict(const QByteArray &text, QByteArray &data);

// Two upper-case hex digits per byte.
QString HexUpper(const QByteArray &data);
// Hex digits of either case; characters that are not hex digits are skipped.
QByteArray FromHex(const QString &hex);

// Percent-encoding of the text's UTF-8 bytes: the unreserved characters of RFC 3986 (A–Z a–z 0–9 - . _ ~)
// stay, every other byte becomes "%" and two upper-case hex digits (a blank is "%20").
QString UrlEncode(const QString &text);
// The same over the text's GBK bytes.
QString UrlEncodeGbk(const QString &text);
// The general form: bytes listed in keep (besides A–Z a–z 0–9) stay, a blank becomes "+" when
// spaceAsPlus, every other byte "%XX" in upper case.
QByteArray PercentEncode(const QByteArray &bytes, const QByteArray &keep, bool spaceAsPlus);
// Decodes "%XX" sequences (and "+" as a blank when plusAsSpace) back into bytes.
QByteArray PercentDecode(const QByteArray &text, bool plusAsSpace = false);
