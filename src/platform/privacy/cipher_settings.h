// cipher_settings.h — the keys, initialisation vectors and signing texts that the program shares with
// files it wrote before and with the vendor's servers: one keys file reader for all of them. The values
// ship in the program's own keys file (":/keys/keys.ini", [Keys] <Name>=...) and the adapters' (":/keys/
// <adapter>.ini"); a deployment overrides them
// with a "keys.ini" of the same form in the program folder, and one PC with the environment
// (VELMORA_<NAME>) or a "keys.ini" in its data folder.
#pragma once

#include <QByteArray>
#include <QString>

class TCipherSettings {
public:
    // Key text of the cipher of sensitive values in "setup.ini" (10 printable ASCII characters).
    static QString SetupIniKey();
    // The 16-byte initialisation vector shared by every stored-value cipher (setting: 32 hex digits). It
    // is the same on every PC of a database, so it takes the deployment's value only: a per-PC value is
    // ignored, with an error line.
    static QByteArray StoredValueIv();
    // Key (16 ASCII letters and digits) and IV (16 ASCII digits) of the static string cipher that the
    // vendor's web pages share; the IV is also the fixed IV of the marketplace field decryption.
    static QString StaticAesKey();
    static QString StaticAesIv();

    // The named value: the PC's override, else the deployment's, else the shipped one; empty when no
    // level holds it.
    static QString Value(const QString &name);
    // The same with a default of the caller's for settings the keys file does not ship.
    static QString Value(const QString &name, const QString &defaultValue);
    // The deployment's value (program folder keys file, else the shipped one), ignoring the PC's.
    static QString DeploymentValue(const QString &name);
    // The value the program ships with (its own keys file, then the adapters').
    static QString ShippedValue(const QString &name);
    // Where the deployment's keys file is; empty puts back "keys.ini" in the program folder (tests).
    static void SetDeploymentKeysFile(const QString &fileName);
};
