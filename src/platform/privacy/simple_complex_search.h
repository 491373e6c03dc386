// simple_complex_search.h — the local stored-value cipher ("@" + Base64 of the upper-case hex of the
// AES-256-CBC cipher + "@", U+FEFF for a value that is not set) and the search-key encoding of the
// receiver search columns.
#pragma once

#include <QByteArray>
#include <QString>

class TSimpleComplexSearch {
public:
    // The marker of a value that is not set / that the user left unchanged.
    static constexpr char16_t UnchangedMarker = u'\uFEFF';
    // Every caller of GetSearchKey passes this offset: with it each character becomes three characters.
    static constexpr quint16 SearchOffset = 19003;

    // AES-256-CBC with the key text's UTF-8 bytes cut or zero-filled to 32 bytes and the shared IV.
    // Stored receiver values are keyed by the shop's seller nick, which is public: that keeps them out of
    // casual sight (obfuscation), it does not protect them from anyone who can read the database.
    explicit TSimpleComplexSearch(const QString &key);
    TSimpleComplexSearch(const QString &key, const QByteArray &iv);

    // Exactly the marker: a value not set, or left unchanged by the user.
    static bool IsUnchanged(const QString &text) { return text.size() == 1 && text.at(0) == QChar(UnchangedMarker); }
    // Not the marker, at least two characters, "@" first and last.
    static bool IsEncrypted(const QString &text);
    // The marker gives unchangedText back (the value already stored), an empty text stays empty.
    QString EncryptText(const QString &text, const QString &unchangedText = QString()) const;
    // The plain value of an "@...@" text; any other text comes back as it is. Content that is not
    // hex, or that does not decrypt with this key, gives the empty text.
    QString DecryptText(const QString &text) const;

    // Each UTF-16 code unit plus offset written in base 68 with the search alphabet; so the key of any
    // fragment of a value is a substring of the value's key, and LIKE '%key%' finds it.
    static QString GetSearchKey(const QString &text, quint16 offset = SearchOffset);
    static const QString &SearchAlphabet();

    // Reads decrypted bytes as text: UTF-8 (BOM or valid multi-byte UTF-8), UTF-16 (BOM or zero bytes
    // of ASCII in UTF-16), otherwise GBK.
    static QString DecodeText(const QByteArray &bytes);

private:
    QByteArray FKey;
    QByteArray FIv;
};
