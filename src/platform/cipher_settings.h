// cipher_settings.h — the keys and initialisation vectors that the program's ciphers use, as deployment
// settings: each has the built-in value as its default, and a deployment overrides it in the environment
// (VELMORA_<NAME>) or in "keys.ini" ([Keys] <Name>=...) in the data folder.
#pragma once

#include <QByteArray>
#include <QString>

class TCipherSettings {
public:
    // Key text of the cipher of sensitive values in "setup.ini" (10 printable ASCII characters).
    static QString SetupIniKey();
    // The 16-byte initialisation vector shared by every stored-value cipher (setting: 32 hex digits).
    static QByteArray StoredValueIv();
    // Key (16 ASCII letters and digits) and IV (16 ASCII digits) of the static string cipher that the
    // vendor's web pages share; the IV is also the fixed IV of the marketplace field decryption.
    static QString StaticAesKey();
    static QString StaticAesIv();

    // The named setting, or defaultValue when no override is present.
    static QString Value(const QString &name, const QString &defaultValue);
};
